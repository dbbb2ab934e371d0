#include "fakes/fake_clock.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/transient_notice.h"
#include "platform/platform.h"
#include "support/async.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

class KitNoticeSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>();
        Platform::setClock(clock);
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override { Platform::reset(); }
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::shared_ptr<FakeClock> clock;
    QWidget window;
};

TEST_F(KitNoticeSheetTest, ANewNoticeReplacesTheShownOneAndOnlyTheTransientOneTimesOut)
{
    auto *child = new QWidget(&window);
    ZarnTransientNotice::show(child, QStringLiteral("bir"));
    ZarnTransientNotice::show(&window, QStringLiteral("iki"));
    flush();
    ASSERT_NE(ZarnTransientNotice::current(&window), nullptr);
    EXPECT_EQ(ZarnTransientNotice::current(&window)->text(), QStringLiteral("iki")) << "one notice per window";
    EXPECT_EQ(window.findChildren<ZarnTransientNotice *>().size(), 1);
    clock->advance(std::chrono::milliseconds(ZarnTransientNotice::kDefaultDisplayMs - 1));
    EXPECT_NE(ZarnTransientNotice::current(&window), nullptr);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ZarnTransientNotice::current(&window), nullptr) << "gone after its display time";

    int acted = 0;
    ZarnTransientNotice::Options persistent;
    persistent.persistent = true;
    persistent.actionLabel = QStringLiteral("İncele");
    persistent.action = [&] { ++acted; };
    auto *notice = ZarnTransientNotice::show(&window, QStringLiteral("kalıcı"), persistent);
    clock->advance(std::chrono::seconds(60));
    ASSERT_EQ(ZarnTransientNotice::current(&window), notice) << "a persistent notice stays";
    auto *action = notice->findChild<QWidget *>(QStringLiteral("zarn-transient-notice-action"));
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(ZarnTransientNotice::current(&window), nullptr) << "acting on it dismisses it";
    flush();
}

TEST_F(KitNoticeSheetTest, BottomSheetSitsAtTheFootAndEscapeClosesItWithoutAResult)
{
    auto *content = new QLabel(QStringLiteral("içerik"));
    content->setObjectName(QStringLiteral("sheet-content"));
    std::optional<int> result;
    auto run = [&]() -> QCoro::Task<void> {
        auto sheet = ZarnBottomSheet::showModal(&window, content);
        result = co_await std::move(sheet);
    };
    auto task = run();
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    auto *sheet = qobject_cast<ZarnBottomSheet *>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->content(), content);
    const QRect shown(sheet->mapToGlobal(QPoint(0, 0)), sheet->size());
    const QRect host(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_EQ(shown.bottom(), host.bottom()) << "rises from the foot of its window";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, int(QDialog::Rejected));
    flush();
}

} // namespace
} // namespace zarn::test
