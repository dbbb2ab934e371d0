// What a tooltip says comes in words; a machine code stands only after them, as the
// "(code: …)" detail, in the source language, in English and right to left in Arabic.
#include "chain/node/live_testnet_snapshot.h"
#include "chain/node/node_configuration.h"
#include "chain/node/rpc_service.h"
#include "chain/ui/live_transfer_page.h"
#include "fakes/fake_clipboard.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"
#include "records/demo_records.h"
#include "records/history_page_controller.h"
#include "records/ui/history_page.h"
#include "security/mobile_ai_client_controller.h"
#include "security/ui/mobile_ai_screen.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/qt_printers.h"
#include "support/shown_codes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zarn::test {
namespace {

ZarnTestnetTxReceipt receipt(const QString &id, ZarnTestnetTxStatus status, const QString &phase)
{
    ZarnTestnetTxReceipt r;
    r.txId = id;
    r.status = status;
    r.amountUnits = 150'000'000;
    r.feeUnits = 1000;
    r.blockHeight = 12;
    r.blockHash = QString(64, QLatin1Char('b'));
    r.feePhase = phase;
    return r;
}

ZarnTestnetHistoryReport everyStatus()
{
    ZarnTestnetHistoryReport report;
    report.connected = true;
    report.chainId = QStringLiteral("zarn-testnet-lab-1");
    report.reconciled = true;
    report.completed.push_back(receipt(QStringLiteral("tx1"), ZarnTestnetTxStatus::completed, QStringLiteral("PHASE_1")));
    report.unfinalized.push_back(receipt(QStringLiteral("tx2"), ZarnTestnetTxStatus::unfinalized, QStringLiteral("PHASE_2")));
    report.pending.push_back(receipt(QStringLiteral("tx3"), ZarnTestnetTxStatus::pending, QStringLiteral("PHASE_7")));
    ZarnTestnetTxReceipt failed = receipt(QStringLiteral("tx4"), ZarnTestnetTxStatus::failed, QStringLiteral("PHASE_1"));
    failed.failureReason = QStringLiteral("nonce too low");
    report.failed.push_back(failed);
    return report;
}

class ShownCodes : public testing::Test {
protected:
    void SetUp() override
    {
        ZarnRpcService::resetSharedStateForTests();
        NodeConfiguration::reset();
        Platform::setClipboard(std::make_shared<FakeClipboard>());
    }
    void TearDown() override
    {
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    std::unique_ptr<QWidget> history(bool live)
    {
        auto page = std::make_unique<DemoHistoryPage>(activities, [] { return reportOnce(); });
        auto *state = page->state();
        page->show();
        EXPECT_TRUE(processEventsUntil([state] { return state->report().has_value(); }));
        state->setLiveMode(live);
        QCoreApplication::processEvents();
        return page;
    }
    static QCoro::Task<ZarnTestnetHistoryReport> reportOnce()
    {
        ZarnTestnetHistoryReport report = everyStatus();
        co_return report;
    }

    static std::vector<DemoActivity> chainRecord()
    {
        DemoActivity a;
        a.time = DemoTime::fromUs(1772368496789000LL, false);
        a.kind = QStringLiteral("Gönder");
        a.coin = QStringLiteral("ZARN");
        a.network = QStringLiteral("zarn-testnet-lab-1");
        a.details = QStringLiteral("KW6 Blockchain · Blok #7 · Alıcı: ZARN1x · Tx: kw6tx_0123abcd · Explorer: /v1/rpc/explorer/search?tx_id=kw6tx_0123abcd");
        a.status = QStringLiteral("Zincirde kesinleşti");
        a.quantity = 1.5;
        return {a};
    }

    std::vector<DemoActivity> activities = chainRecord();
};

// A widget whose tooltip carries a code, and the code after its words.
struct Coded {
    const char *objectName;
    QString code;
};

TEST_F(ShownCodes, NoTooltipOfTheseScreensIsABareCode)
{
    const TurkishAgainAfterwards reset;
    struct Screen {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> open;
        std::vector<Coded> coded;
    };
    const auto transfer = [](bool phase2) {
        auto page = std::make_unique<ZarnLiveTransferPage>(250.0);
        page->findChild<QCheckBox *>(QStringLiteral("transfer-phase2-switch"))->setChecked(phase2);
        return std::unique_ptr<QWidget>(std::move(page));
    };
    const std::vector<Screen> screens = {
        {"history, chain receipts", [this] { return history(true); },
         {{"history-receipt-title", QStringLiteral("SNAPSHOT_FINALITY_VERIFIED")},
          {"history-receipt-title", QStringLiteral("unfinalized")},
          {"history-receipt-title", QStringLiteral("pending")},
          {"history-receipt-title", QStringLiteral("failed")},
          {"history-receipt-subtitle", QStringLiteral("PHASE_1")},
          {"history-receipt-subtitle", QStringLiteral("PHASE_2")},
          {"history-receipt-subtitle", QStringLiteral("PHASE_7")}}},
        {"history, records of this device", [this] { return history(false); }, {}},
        {"transfer, fee phase 1", [transfer] { return transfer(false); }, {{"transfer-phase2-subtitle", QStringLiteral("PHASE_1")}}},
        {"transfer, fee phase 2", [transfer] { return transfer(true); }, {{"transfer-phase2-subtitle", QStringLiteral("PHASE_2")}}},
        {"assistant",
         [] {
             auto controller = std::make_shared<ZarnMobileAiClientController>(QStringLiteral("acc-1"), QStringLiteral("en"));
             return std::unique_ptr<QWidget>(std::make_unique<Zarn0796MobileAiScreen>(controller));
         },
         {{"ai_security_boundary_badge", QStringLiteral("AI_NO_WALLET_SIGNING_ACCESS · SEED_READ_FORBIDDEN")}}},
    };
    for (const QString &language : {QStringLiteral("tr"), QStringLiteral("en"), QStringLiteral("ar")}) {
        useMergedBundles(language);
        for (const Screen &screen : screens) {
            SCOPED_TRACE(language.toStdString() + ": " + screen.name);
            std::unique_ptr<QWidget> page = screen.open();
            page->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(bareCodeTooltips(page.get()).join(QLatin1Char('\n')).toStdString(), std::string());
            for (const Coded &c : screen.coded) {
                SCOPED_TRACE(c.objectName);
                // The detail as this language writes it, after words of their own.
                const QString form = zarnWithCode(QStringLiteral("\x01"), c.code);
                const QString detail = form.mid(form.indexOf(QLatin1Char('\x01')) + 1);
                bool found = false;
                for (QWidget *w : page->findChildren<QWidget *>(QString::fromLatin1(c.objectName))) {
                    const QString tip = w->toolTip();
                    found = found || (tip.endsWith(detail) && tip.size() > detail.size() + 2);
                }
                EXPECT_TRUE(found) << "no tooltip ends with " << detail.toStdString();
            }
        }
    }
}

// The explorer button copies, and says so: no tooltip promises a page it does not open.
TEST_F(ShownCodes, TheExplorerButtonsSayTheyCopyTheLink)
{
    const TurkishAgainAfterwards reset;
    useMergedBundles(QStringLiteral("en"));
    std::unique_ptr<QWidget> page = history(false);
    auto *button = page->findChild<QAbstractButton *>(QStringLiteral("history-explorer-link-btn"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copy the explorer link"));
    EXPECT_EQ(button->accessibleName(), button->toolTip());
}

} // namespace
} // namespace zarn::test
