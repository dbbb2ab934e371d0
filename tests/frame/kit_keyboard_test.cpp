#include "frame/kit/app_bar.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/ui/navigator.h"
#include "support/async.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// A pushed page as the screens build it: the kit's bar, then its own content.
QWidget *pageWithBar(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new ZarnAppBar(page, QStringLiteral("Sayfa")));
    layout->addWidget(new QLabel(QStringLiteral("içerik"), page));
    return page;
}

class KitKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZarnKeyboardRules::install();
        navigator = new ZarnNavigator;
        navigator->resize(640, 480);
        navigator->push(new QWidget); // the first route
        navigator->show();
        QApplication::setActiveWindow(navigator);
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator));
    }
    void TearDown() override
    {
        delete navigator;
        flush();
    }
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ZarnNavigator *navigator = nullptr;
};

// A pushed page had no way out but the idle lock: its bar leaves it with the back
// button, Escape and Alt+Left, and only the page on top answers the keys.
TEST_F(KitKeyboardTest, EveryWayBackLeavesThePageOnTopOnly)
{
    struct Way {
        const char *name;
        std::function<void(QWidget *page)> leave;
    };
    const std::vector<Way> ways = {
        {"back button", [](QWidget *page) { QTest::mouseClick(ZarnAppBar::of(page)->backButton(), Qt::LeftButton); }},
        {"Escape", [](QWidget *page) { QTest::keyClick(page, Qt::Key_Escape); }},
        {"Alt+Left", [](QWidget *page) { QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        QPointer<QWidget> below = pageWithBar(QStringLiteral("below"));
        QPointer<QWidget> top = pageWithBar(QStringLiteral("top"));
        navigator->push(below);
        navigator->push(top);
        flush();
        way.leave(top);
        flush();
        EXPECT_TRUE(top.isNull()) << "the page on top left";
        ASSERT_FALSE(below.isNull()) << "the page below stays: a hidden bar has no keys";
        EXPECT_EQ(navigator->top(), below.data());
        way.leave(below);
        flush();
        EXPECT_EQ(navigator->depth(), 1);
    }
}

// A page in the middle of a step holds its bar: no way back works and the reason is
// shown, until the page lets go.
TEST_F(KitKeyboardTest, AHeldPageStaysAndSaysWhy)
{
    QPointer<QWidget> page = pageWithBar(QStringLiteral("held"));
    navigator->push(page);
    flush();
    ZarnAppBar *bar = ZarnAppBar::of(page);
    bar->hold(QStringLiteral("İmzalı transfer gönderiliyor; bitene kadar bu sayfadan çıkılamaz."));
    auto *reason = page->findChild<QLabel *>(QStringLiteral("page-leave-held-reason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_FALSE(reason->text().isEmpty());
    EXPECT_FALSE(bar->backButton()->isEnabled());
    QTest::keyClick(page, Qt::Key_Escape);
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    bar->goBack();
    flush();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(navigator->top(), page.data());

    bar->release();
    EXPECT_FALSE(reason->isVisible());
    QTest::keyClick(page, Qt::Key_Escape);
    flush();
    EXPECT_TRUE(page.isNull());
}

// When a page comes up, the first field of its form has the focus: not a read-only
// or hidden one, not the back button Qt's stack hands the focus to.
TEST_F(KitKeyboardTest, TheFirstFieldOfAPushedPageHasTheFocus)
{
    QWidget *page = pageWithBar(QStringLiteral("form-page"));
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *readOnly = new QLineEdit(QStringLiteral("okunur"));
    readOnly->setReadOnly(true);
    auto *hidden = new QLineEdit;
    hidden->hide();
    auto *first = new QLineEdit;
    first->setObjectName(QStringLiteral("form-first-field"));
    auto *second = new QLineEdit;
    for (QWidget *w : {static_cast<QWidget *>(readOnly), static_cast<QWidget *>(hidden), static_cast<QWidget *>(first),
                       static_cast<QWidget *>(second)})
        layout->addWidget(w);
    navigator->widget(0)->setFocus(); // the focus was on the route below
    navigator->push(page);
    ASSERT_TRUE(processEventsUntil([&] { return first->hasFocus(); }));

    // Back from a page above it, the field the user was in keeps the focus.
    second->setFocus();
    navigator->push(pageWithBar(QStringLiteral("above")));
    flush();
    navigator->pop();
    flush();
    flush();
    EXPECT_TRUE(second->hasFocus());
}

} // namespace
} // namespace zarn::test
