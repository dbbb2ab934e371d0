/*
 * Opens the history page without a loader of its own, so it reads receipts from a fake node, and
 * checks what the widgets then show. Each test prepares the node's accounts, genesis hash or
 * faults first, because open starts the read and waits until loading ends. One test follows the
 * good case from the first batch of cards through load-more to a refresh. The other checks that a
 * foreign chain, a failing node or a missing address leads to a blocked or offline card instead.
 */
#include "records/ui/history_page.h"

#include "chain/node_test_support.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "records_page_support.h"
#include "support/shown_codes.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"

#include <QLabel>

namespace zarn::test {
namespace {

// The signed-in account's own-chain address: its history is what the page reads.
const QString kMine = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('3')));

// The history page's default live read against the fake own node (no injected loader).
class HistoryLiveOverOwnNode : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        pinTimeZone();
        useDirect();
        node.height = 50;
    }
    void TearDown() override
    {
        // The page goes before the base fixture is torn down, so it cannot use the node while that
        // is being taken apart.
        page.reset();
        NodeFixture::TearDown();
    }
    void open(const QString &address = kMine)
    {
        page = std::make_unique<DemoHistoryPage>(activities, DemoHistoryPageState::Loader{}, address);
        page->resize(720, 1000);
        page->show();
        // A failed ASSERT here leaves only open, not the test that called it, so the first test
        // checks the report before using it.
        ASSERT_TRUE(processEventsUntil([&] { return !page->state()->loading(); }));
    }
    int count(const QString &name) const { return int(page->findChildren<QWidget *>(name).size()); }

    std::vector<DemoActivity> activities;
    std::unique_ptr<DemoHistoryPage> page;
};

TEST_F(HistoryLiveOverOwnNode, TheNodesReceiptsFillTheCardsFailedFirstThenPagedCompleted)
{
    const QString other = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('7')));
    // Another account's history, as the genesis account holds every grant: never shown.
    auto &stranger = node.accounts[kGenesisAccount];
    stranger.units = 2'099'600'000'000'000;
    stranger.recentTransactions.push_back(node.finalizedReceipt(QStringLiteral("tx_foreign"), kGenesisAccount, other, 99, 0, 19));
    // Held by reference: shrinking this account's list before the refresh changes what the node
    // serves.
    auto &account = node.accounts[kMine];
    account.units = 1'000'000'000;
    account.nonce = 32;
    // The node writes addresses in lower case, as the devnet's ledger keys them.
    for (int i = 0; i < 30; ++i)
        account.recentTransactions.push_back(
            node.finalizedReceipt(QStringLiteral("tx_c%1").arg(i), other.toLower(), kMine, 100'000'000LL * (i + 1), 10'000, 20));
    for (int i = 0; i < 2; ++i) {
        Json failed = node.finalizedReceipt(QStringLiteral("tx_f%1").arg(i), kMine, other.toLower(), 250'000'000, 0, 21);
        // finalizedReceipt builds a finalized receipt, so the status is overwritten. The 250000000
        // units are the 2.5 ZARN expected in the first title.
        failed["status"] = "FAILED";
        failed["failure_reason"] = "nonce too low";
        account.recentTransactions.push_back(failed);
    }

    open();
    const auto &report = page->state()->report();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->connected);
    EXPECT_EQ(report->completed.size(), 30u);
    EXPECT_EQ(report->failed.size(), 2u);
    EXPECT_EQ(count(QStringLiteral("history-summary")), 1);
    // 2 failed cards plus the first 25 of 30 completed ones; the other 5 wait behind the load-more
    // button.
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 27);
    const auto titles = page->findChildren<QLabel *>(QStringLiteral("history-receipt-title"));
    ASSERT_GE(titles.size(), 3);
    // One formatter for every ZARN figure of a card, the status in words, its proof in the tooltip.
    EXPECT_EQ(titles[0]->text(), zarnTrf(QStringLiteral("BAŞARISIZ · {0} ZARN"), QStringList{zarnNumber(2.5, 6)}));
    // Indexes 0 and 1 are the failed cards, so index 2 is the first completed receipt, tx_c0.
    EXPECT_EQ(titles[2]->text(), zarnTrf(QStringLiteral("KESİNLEŞTİ · {0} ZARN"), QStringList{zarnNumber(1, 6)}));
    EXPECT_EQ(titles[2]->toolTip(), zarnWithCode(zarnTr(QStringLiteral("Zincirde kesinleşti")), QStringLiteral("SNAPSHOT_FINALITY_VERIFIED")));
    // Every address in the one form the wallet shows, whatever case the node wrote.
    const auto parties = page->findChildren<QLabel *>(QStringLiteral("history-receipt-party"));
    ASSERT_GE(parties.size(), 3);
    EXPECT_EQ(parties[0]->text(), zarnTrf(QStringLiteral("Giden · Alıcı: {0}"), QStringList{other}));
    EXPECT_EQ(parties[2]->text(), zarnTrf(QStringLiteral("Gelen · Gönderen: {0}"), QStringList{other}));
    // Each card says when its block was sealed; the fee phase is only in the tooltip.
    const auto subtitles = page->findChildren<QLabel *>(QStringLiteral("history-receipt-subtitle"));
    ASSERT_GE(subtitles.size(), 3);
    // The seal time is midnight UTC shown in local time; the zone pinned in SetUp keeps the text
    // the same on every machine.
    const QString sealed = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    EXPECT_EQ(subtitles[2]->text(),
              zarnTrf(QStringLiteral("Blok zamanı: {0}\nTXID: {1}\nBlok: {2} · Komisyon: {3} ZARN\nMakbuz Hash: {4}"),
                      QStringList{sealed, QStringLiteral("tx_c0"), QStringLiteral("20"), zarnNumber(0.0001, 8),
                                  report->completed.front().blockHash->left(16) + QStringLiteral("...")}));
    EXPECT_EQ(subtitles[2]->toolTip(),
              zarnWithCode(zarnTrf(QStringLiteral("Ücret dağılımı, 1. aşama: tamamı dört kurucuya, eşit paylarla (kişi başı {0})"),
                                   {zarnPercent(25, 0)}),
                           QStringLiteral("PHASE_1")));
    EXPECT_EQ(bareCodeTooltips(page.get()).join(QLatin1Char('\n')).toStdString(), std::string());
    // ZARN_RENDER_DIR set: the cards drawn in English and German.
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        useMergedBundles(language);
        // Live mode goes off and on so the cards are built again with the new language's texts.
        page->state()->setLiveMode(false);
        page->state()->setLiveMode(true);
        settleScreen(page.get());
        saveScreenWhenAsked(page.get(), QStringLiteral("history_receipts_") + language);
    }
    useMergedBundles(QStringLiteral("tr"));
    page->state()->setLiveMode(false);
    page->state()->setLiveMode(true);
    QCoreApplication::processEvents();
    // The search is case sensitive: an address shown as ZARN1 passes, while the node's lower-case
    // form or a bare code word in a label fails.
    for (QLabel *l : page->findChildren<QLabel *>())
        for (const char *term : {"FINALITY", "PHASE_1", "zarn1"})
            EXPECT_FALSE(l->text().contains(QString::fromLatin1(term))) << l->text().toStdString();
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("history-address"))->text(), zarnTrf(QStringLiteral("Adres: {0}"), QStringList{kMine}));
    for (const auto &r : report->completed)
        EXPECT_NE(r.txId, QStringLiteral("tx_foreign"));
    for (const auto &request : node.received()) {
        if (request.rpcMethod == QLatin1String("zarn_getBalance")) {
            EXPECT_TRUE(request.body.contains(kMine.toUtf8())) << request.body.toStdString();
        }
    }
    auto *more = page->findChild<ZarnKitButton *>(QStringLiteral("history-more-live"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->displayedLabel(), zarnTrf(QStringLiteral("Daha fazla Testnet makbuzu yükle ({0} kaldı)"), QStringList{QStringLiteral("5")}));
    click(page.get(), QStringLiteral("history-more-live"));
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 32);

    // A refresh reads the node again and shows what it now holds.
    const auto before = node.received().size();
    // Keeps tx_c0 to tx_c2. The failed receipts were appended last and go too, so 3 cards remain
    // in all.
    account.recentTransactions.resize(3);
    clock->advance(std::chrono::minutes(1));
    click(page.get(), QStringLiteral("history-refresh"));
    ASSERT_TRUE(processEventsUntil([&] { return !page->state()->loading(); }));
    EXPECT_GT(node.received().size(), before);
    EXPECT_EQ(page->state()->report()->completed.size(), 3u);
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 3);
}

TEST_F(HistoryLiveOverOwnNode, AForeignGenesisBlocksAndAFailingNodeShowsOffline)
{
    node.accounts[kMine].units = 1000;
    // A genesis hash unlike the expected one means another chain, so receipts are withheld even
    // though the node answers.
    node.genesisHash = QString(64, QLatin1Char('e'));
    open();
    EXPECT_EQ(count(QStringLiteral("history-blocked-card")), 1);
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 0);
    page.reset();

    // Undoes the genesis change, so that only the HTTP 500 can cause the next result.
    node.genesisHash.clear();
    node.setFault(QStringLiteral("*"), {.status = 500});
    // The RPC service shares state between pages; without this reset, what it kept from the first
    // page could affect the next read.
    ZarnRpcService::resetSharedStateForTests();
    open();
    EXPECT_EQ(count(QStringLiteral("history-offline-card")), 1);
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 0);
    page.reset();

    // No own address known yet: nothing is read, and no other account stands in.
    node.clearFaults();
    // Counted with the node healthy again, so the offline card below can come only from the
    // missing address, and an unchanged count proves that no request was sent.
    const auto before = node.received().size();
    open(QString());
    EXPECT_EQ(node.received().size(), before);
    EXPECT_EQ(count(QStringLiteral("history-offline-card")), 1);
}

} // namespace
} // namespace zarn::test
