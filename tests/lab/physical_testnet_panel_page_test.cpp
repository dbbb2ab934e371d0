/*
 * Drives the lab page as a user would, by pressing buttons and filling fields found through their
 * object names, and compares the texts it then shows with the expected ones and with the state of
 * the page's controller. The fixture installs a fake clock and a console sink before it builds the
 * page and removes them once the page is gone. Work that finishes later, such as a faucet grant or
 * a signed envelope, is waited for with settle, which turns the clock and the event loop until a
 * condition holds. Widgets replaced by a rebuild can linger until deferred deletes are sent, so
 * tests send these before looking again.
 */
#include "markets/ui/permissionless_catalog_and_listing_page.h"
#include "lab/ui/physical_testnet_panel_page.h"

#include "fakes/fake_clock.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/keyed_translations.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "lab/physical_testnet_panel_controller.h"
#include "frame/ui/navigator.h"
#include "platform/platform.h"
#include "signin/ui/vault_gate.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"
#include "wallet/assets/testnet_receive_qr.h"
#include "wallet/ui/qr_code_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using namespace std::chrono_literals;

// The literals hold Turkish letters and signs such as the bullet, so they are decoded as UTF-8;
// read as Latin-1, each of these would become several wrong characters and the comparisons would
// fail.
QString s(const char *text) { return QString::fromUtf8(text); }

const QString kSender = QString::fromLatin1(ZarnPhysicalTestnetPanelPage::kLabSenderAddress);
const QString kRecipient = QStringLiteral("zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq");
const QString kFirstGrantHash = QStringLiteral("9015d76350c20b3c1b808b4e74ba20648031d0eca7bda9af85e47068da37bc8c");

// Owns one shown page per test, plus the clock and the console lines that go with it. GoogleTest
// builds a new fixture object for each test, so counters and receipts are not handed on through
// it.
class PhysicalTestnetPanelPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>();
        Platform::setClock(clock);
        // The sink captures this, so it has to be cleared before the fixture dies, which TearDown
        // does. Tests read console to learn whether a background run reported an error.
        setZarnConsoleSink([this](const QString &line) { console << line; });
        page = std::make_unique<ZarnPhysicalTestnetPanelPage>(QStringLiteral("acct-1"));
        page->resize(520, 1400);
        page->show();
    }
    void TearDown() override
    {
        // The order matters: the page goes first, while its clock is still installed, then the
        // widgets waiting for a deferred delete are destroyed, and after that the sink and the
        // platform are reset. A test may have reset the page already; a second reset does nothing.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setZarnConsoleSink({});
        Platform::reset();
    }

    // Needs a living page: a test that resets page must not use this, find or label afterwards.
    ZarnPhysicalTestnetPanelController &c() { return *page->controller(); }
    // Searches the whole tree below the page and gives nullptr when no child has both the name and
    // the type, so absence is tested by comparing with nullptr. A hidden widget is still found.
    template<typename T = QWidget>
    T *find(const QString &name) { return page->findChild<T *>(name); }
    // A missing label yields a text such as <missing page-title>, so the comparison fails with the
    // widget's name in the message instead of crashing on a null pointer.
    QString label(const char *name)
    {
        auto *l = find<QLabel>(s(name));
        return l ? l->text() : QStringLiteral("<missing %1>").arg(s(name));
    }
    // The ASSERT macros return from this helper and not from the calling test: a missing or
    // disabled button is recorded as a failure, no click happens, and the test goes on with its
    // next line.
    void press(const char *name)
    {
        auto *b = find<QAbstractButton>(s(name));
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    // setText emits textChanged but not textEdited, so a page listening to the latter alone would
    // not notice text entered here. The field must be on the page, as the pointer is used
    // directly.
    void type(const char *name, const QString &value) { find<QLineEdit>(s(name))->setText(value); }
    void approve(bool on) { find<QCheckBox>(s("pt-confirm-checkbox"))->setChecked(on); }
    // Collects the texts of the labels under the named widget, at any depth. A missing widget
    // gives an empty list, just like one without labels, so isEmpty also holds when the list was
    // not built at all.
    QStringList lines(const char *list)
    {
        QStringList out;
        if (auto *w = find(s(list)))
            for (QLabel *l : w->findChildren<QLabel *>())
                out << l->text();
        return out;
    }
    QString balanceLine(const char *amount)
    {
        return zarnTrf(s("Kullanılabilir: {0} · 8 Ondalık Kanonik · BLOCKED_EXTERNAL"), {s(amount)});
    }
    // Lets the fixture's answers arrive: they come on a later turn of the zero-length sleep.
    bool settle(const std::function<bool()> &done)
    {
        // Advancing by zero leaves the time as it is but lets sleeps that are already due finish,
        // after which done is asked again. The result tells whether the condition came true, so
        // callers wrap it in ASSERT_TRUE.
        return processEventsUntil([&] {
            clock->advance(0ms);
            return done();
        });
    }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<ZarnPhysicalTestnetPanelPage> page;
    QStringList console;
};

TEST_F(PhysicalTestnetPanelPageTest, OpensWithTheSeedsTheCardsInOrderAndNeutralTexts)
{
    // The lab's own fixture, labelled as such: not the wallet, not the network.
    EXPECT_EQ(label("page-title"), zarnTr(s("Test ağı laboratuvarı")));
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("250.00000000 tZARN"));
    for (const char *absent : {"pt-tx-receipt-card", "pt-synthetic-error", "pt-tx-history-list", "pt-preview-result"})
        EXPECT_EQ(find(s(absent)), nullptr) << absent;
    EXPECT_EQ(label("live-testnet-chain-id-text"), zarnTrf(s("Ağ: {0}"), {s("zarn-testnet-lab-1")}));
    EXPECT_EQ(label("live-testnet-block-height-text"), zarnTrf(s("Blok Yüksekliği: #{0}"), {s("100")}));
    EXPECT_EQ(label("live-testnet-title"), zarnTr(s("LABORATUVARIN DENEME ZİNCİRİ")));
    EXPECT_EQ(label("live-testnet-fresh-vs-offline-badge"), zarnTr(s("Sabit örnek · canlı değil")));
    EXPECT_EQ(label("pt-data-freshness-label"),
              zarnTrf(s("Laboratuvarın kendi sabit örneği (blok #{0}); test ağından okunmaz ve değişmez."), {s("100")}));
    EXPECT_EQ(label("pt-balance-row-ZARN"), zarnCoinNumber(250, s("ZARN")));
    EXPECT_EQ(label("pt-balance-row-USDT"), zarnCoinNumber(1200, s("USDT")));
    EXPECT_EQ(label("pt-receive-address"), kSender);
    EXPECT_EQ(find<QLineEdit>(s("pt-send-amount-input"))->text(), s("25.0"));
    EXPECT_EQ(label("pt-durable-balances-text"),
              zarnTrf(s("tZARN Kullanılabilir: {0} | tUSDT Rezerv: {1} atomik"), {s("100.00000000 tZARN"), s("0")}));
    EXPECT_EQ(label("pt-c49-balance-label"), zarnTrf(s("İzole Test ZARN Bakiyesi: {0} tZARN"), {s("0.0")}));
    EXPECT_TRUE(label("pt-multichain-balance").endsWith(s("2.0 SepoliaETH"))) << label("pt-multichain-balance").toStdString();

    // Eleven cards, top to bottom.
    const char *order[] = {"live-testnet-card",        "pt-balance-history-card",       "pt-receive-card",
                           "pt-send-preview-card",     "pt-synthetic-tx-lab-card",      "pt-durable-dex-ui-card",
                           "pt-allowance-and-update-card", "pt-multichain-testnet-card", "pt-c49-integration-card",
                           "pt-desktop-qr-native-dex-card", "pt-external-blockers-card"};
    // Starts below zero so that a first card at y 0 would pass. mapTo turns each card's corner
    // into page coordinates, which keeps the values comparable whatever the card's direct parent
    // is.
    int lastY = -1;
    for (const char *key : order) {
        QWidget *card = find(s(key));
        ASSERT_NE(card, nullptr) << key;
        const int y = card->mapTo(page.get(), QPoint()).y();
        EXPECT_GT(y, lastY) << key;
        lastY = y;
    }

    // Shown texts carry no internal codes or build tags.
    QStringList shown;
    for (QLabel *l : page->findChildren<QLabel *>())
        shown << l->text();
    for (ZarnKitButton *b : page->findChildren<ZarnKitButton *>())
        shown << b->displayedLabel();
    for (const QString &t : shown)
        for (const char *code : {"C49", "C43", "KW1", "KW2", "KW5", "v0.7.35", "Apple", "Xcode", "8549"})
            EXPECT_FALSE(t.contains(s(code))) << t.toStdString();
    EXPECT_EQ(lines("pt-external-blockers-card").size(), 4); // title and three entries
}

// Read in English: what the page and its first two cards are, in the active language.
TEST_F(PhysicalTestnetPanelPageTest, TheFixtureSaysWhatItIsInTheActiveLanguage)
{
    // The bundles are switched first and the signal is sent after, because the page rebuilds its
    // cards on changed with the texts active at that moment. The old cards must be destroyed
    // before the lookups below, or findChild could return one that still has its Turkish text.
    useMergedBundles(s("en"));
    // Runs however the test body ends, so English or German does not stay active for the tests
    // that follow.
    const auto turkishAgain = qScopeGuard([] { useMergedBundles(s("tr")); });
    emit ZarnLocale::instance().changed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(label("page-title"), s("Test-network lab"));
    EXPECT_EQ(label("live-testnet-title"), s("THE LAB'S TRIAL CHAIN"));
    EXPECT_EQ(label("live-testnet-fresh-vs-offline-badge"), s("Fixed sample · not live"));
    EXPECT_EQ(label("pt-data-freshness-label"), s("The lab's own fixed sample (block #100); it is not read from the test network and does not change."));
    EXPECT_EQ(label("pt-balance-row-ZARN"), s("250.0000"));
    EXPECT_EQ(label("pt-balance-row-USDT"), s("1200.00"));
    for (const char *key : {"pt-balance-history-card", "live-testnet-card"})
        for (QLabel *l : find(s(key))->findChildren<QLabel *>())
            for (const char *word : {"Offline", "Cache", "Wallet", "Çevrimdışı", "Önbellek"})
                EXPECT_FALSE(l->text().contains(s(word))) << l->text().toStdString();
    // ZARN_RENDER_DIR set: the top of the page in English and German.
    for (const char *language : {"en", "de"}) {
        useMergedBundles(s(language));
        emit ZarnLocale::instance().changed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        page->resize(560, 900);
        settleScreen(page.get());
        saveScreenWhenAsked(page.get(), s("lab_fixture_") + s(language));
    }
}

TEST_F(PhysicalTestnetPanelPageTest, ApprovalBoxDecidesThenConfirmOrRejectSettlesTheReceipt)
{
    type("pt-send-recipient-input", kRecipient);
    press("pt-submit-synthetic-button");
    EXPECT_EQ(label("pt-synthetic-error"), zarnTrf(s("Hata: {0}"), {s("USER_APPROVAL_REQUIRED")}));
    // The refused attempt still used up number 1, so the approved one below gets the key
    // ui_synth_2. It leaves no history entry and no reservation.
    EXPECT_EQ(c().syntheticCounter(), 1);
    EXPECT_TRUE(c().syntheticEngine().history().isEmpty());
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("250.00000000 tZARN"));

    approve(true);
    press("pt-submit-synthetic-button");
    EXPECT_EQ(find(s("pt-synthetic-error")), nullptr);
    ASSERT_TRUE(c().lastReceipt());
    EXPECT_EQ(c().lastReceipt()->idempotencyKey, s("ui_synth_2"));
    const QString txId = c().lastReceipt()->txId;
    EXPECT_EQ(label("pt-tx-receipt-status"),
              zarnTrf(s("Yerel Sentetik Makbuz (Canlı Başarı Değil): {0} · Durum: {1}"), {txId, zarnTr(s("Bekliyor"))}));
    EXPECT_EQ(label("pt-explorer-link"), s("Explorer: Doğrulanmadı (Yerel Sentetik · BLOCKED_EXTERNAL)"));
    // Amount and fee leave the available balance at submission: 250 - 25 - 0.000125 = 224.999875.
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("224.99987500 tZARN"));
    // The row shows the first 14 characters of the id, the amount without the fee, and the state.
    // Comparing with a one-element list also shows that the refused attempt left no row.
    EXPECT_EQ(lines("pt-tx-history-list"), QStringList{s("• ") + txId.left(14) + s("… | 25.00000000 tZARN | Bekliyor")});
    EXPECT_TRUE(find<QCheckBox>(s("pt-confirm-checkbox"))->isChecked()); // survives the rebuild

    press("pt-confirm-tx-button");
    EXPECT_TRUE(label("pt-tx-receipt-status").endsWith(zarnTr(s("Onaylandı"))));
    EXPECT_EQ(find(s("pt-confirm-tx-button")), nullptr);
    EXPECT_EQ(find(s("pt-reject-tx-button")), nullptr);
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("224.99987500 tZARN"));
    EXPECT_TRUE(lines("pt-tx-history-list").at(0).endsWith(s("| Onaylandı")));

    // A second transfer, rejected: the reservation comes back.
    press("pt-submit-synthetic-button");
    // The approval box is still ticked, so no approve call is needed: 224.999875 - 25.000125 =
    // 199.99975. The rejection then gives back amount and fee, while the confirmed first transfer
    // stays paid.
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("199.99975000 tZARN"));
    press("pt-reject-tx-button");
    EXPECT_TRUE(label("pt-tx-receipt-status").endsWith(zarnTr(s("Reddedildi"))));
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("224.99987500 tZARN"));
    EXPECT_TRUE(c().syntheticEngine().verifyBalanceConservationInvariant());
}

TEST_F(PhysicalTestnetPanelPageTest, RejectRestoresTheSeedAndTheTenthTwentyFiveRunsOut)
{
    type("pt-send-recipient-input", kRecipient);
    approve(true);
    press("pt-submit-synthetic-button");
    press("pt-reject-tx-button");
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("250.00000000 tZARN"));

    // Nine transfers cost 9 x 25.000125 = 225.001125 and leave 24.998875, a little less than the
    // 25.000125 a tenth needs. Without the fee, ten would fit exactly.
    for (int i = 0; i < 9; ++i)
        press("pt-submit-synthetic-button");
    EXPECT_EQ(find(s("pt-synthetic-error")), nullptr);
    const QString ninth = c().lastReceipt()->txId;
    press("pt-submit-synthetic-button");
    EXPECT_EQ(label("pt-synthetic-error"), zarnTrf(s("Hata: {0}"), {s("INSUFFICIENT_TESTNET_BALANCE")}));
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("24.99887500 tZARN"));
    EXPECT_EQ(c().lastReceipt()->txId, ninth); // the last receipt stays on screen
    const QStringList history = lines("pt-tx-history-list");
    // Ten transfers have gone through by now, one rejected and nine pending, but the list shows
    // five rows.
    ASSERT_EQ(history.size(), 5);
    EXPECT_TRUE(history.at(0).startsWith(s("• ") + ninth.left(14))); // newest first

    const qint64 counter = c().syntheticCounter();
    // Nine decimals are refused before a number is drawn, so the counter stays where it is, unlike
    // a submission without approval, which uses one up.
    type("pt-send-amount-input", s("1.123456789"));
    press("pt-submit-synthetic-button");
    EXPECT_EQ(label("pt-synthetic-error"), zarnTrf(s("Hata: {0}"), {s("EXCESS_DECIMAL_PRECISION")}));
    EXPECT_EQ(c().syntheticCounter(), counter);

    type("pt-send-amount-input", s("1"));
    type("pt-send-recipient-input", kSender);
    press("pt-submit-synthetic-button");
    EXPECT_EQ(label("pt-synthetic-error"), zarnTrf(s("Hata: {0}"), {s("SENDER_EQUALS_RECIPIENT")}));
}

TEST_F(PhysicalTestnetPanelPageTest, DryRunPreviewIsIndependentOfTheEngine)
{
    // No recipient has been entered yet. The preview is built all the same, but with the level
    // blocked, at least one message and no recipient line.
    press("pt-preview-button");
    ASSERT_NE(find(s("pt-preview-result")), nullptr);
    EXPECT_EQ(label("pt-preview-risk-level"), zarnTrf(s("Risk Seviyesi: {0} · Gerçek İmzalama: KAPALI"), {s("blocked")}));
    EXPECT_EQ(find(s("pt-preview-recipient")), nullptr);
    EXPECT_FALSE(c().lastPreview()->messages.isEmpty());

    type("pt-send-recipient-input", kRecipient);
    // A decimal comma is accepted here. The level expected below is read from the controller, so
    // that check proves the label shows it and not which level it is.
    type("pt-send-amount-input", s("2,5"));
    press("pt-preview-button");
    EXPECT_EQ(label("pt-preview-risk-level"), zarnTrf(s("Risk Seviyesi: {0} · Gerçek İmzalama: KAPALI"),
                                                      {memberName(c().lastPreview()->level)}));
    EXPECT_EQ(label("pt-preview-recipient"), zarnTrf(s("Alıcı: {0} ({1})"), {kRecipient, s("zarnNative")}));
    EXPECT_EQ(find(s("pt-poisoning-warning-banner")), nullptr);
    // Two previews have been made by now, yet no number was drawn for an idempotency key and
    // nothing was recorded.
    EXPECT_EQ(c().syntheticCounter(), 0);
    EXPECT_TRUE(c().syntheticEngine().history().isEmpty());
    // The typed text stays in the field across rebuilds.
    EXPECT_EQ(find<QLineEdit>(s("pt-send-amount-input"))->text(), s("2,5"));
}

TEST_F(PhysicalTestnetPanelPageTest, ReceiveQrCarriesTheTestnetUri)
{
    auto *qr = find<ZarnQrCodeView>(s("pt-receive-qr"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->text(), ZarnTestnetReceiveQr::buildUri(kSender));
    EXPECT_EQ(qr->size(), QSize(130, 130));
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The checks above need no outside program, but reading the picture back does. Without zbarimg
    // the test ends here and is reported as skipped.
    if (zbarimg.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(qr->renderImage(260).save(path));
    QProcess process;
    // With --raw, zbarimg leaves out the symbology name it otherwise puts before the data, and
    // trimmed removes the closing line break, so the bare URI remains for the comparison.
    process.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), ZarnTestnetReceiveQr::buildUri(kSender));
}

TEST_F(PhysicalTestnetPanelPageTest, OrderJournalPlacesFillsRefusesAndFilters)
{
    const auto summary = [](int pending, int final) {
        return zarnTrf(s("Bekleyen Emir: {0} · Kesinleşen/İptal: {1}"), {QString::number(pending), QString::number(final)});
    };
    // Nothing to fill or cancel yet.
    press("pt-dex-fill-order-button");
    press("pt-dex-cancel-order-button");
    // With an empty journal both buttons do nothing: no entry is written and no error appears.
    // Cancelling after a fill is different and is answered with ORDER_ALREADY_FINAL further down.
    EXPECT_EQ(c().journal().sequence(), 0);
    EXPECT_EQ(find(s("pt-dex-error")), nullptr);

    press("pt-dex-place-order-button");
    EXPECT_EQ(label("pt-dex-pending-vs-final-summary"), summary(1, 0));
    ASSERT_EQ(lines("pt-dex-orders-list").size(), 1);
    EXPECT_TRUE(lines("pt-dex-orders-list").at(0).contains(zarnTr(s("Bekliyor"))));
    press("pt-dex-fill-order-button");
    EXPECT_EQ(label("pt-dex-pending-vs-final-summary"), summary(0, 1));
    EXPECT_TRUE(lines("pt-dex-orders-list").at(0).contains(zarnTr(s("Onaylandı"))));
    const qint64 sequence = c().journal().sequence();
    press("pt-dex-fill-order-button"); // nothing left to fill
    // The unchanged sequence shows that the second fill wrote nothing to the journal.
    EXPECT_EQ(c().journal().sequence(), sequence);
    press("pt-dex-cancel-order-button");
    EXPECT_EQ(label("pt-dex-error"), zarnTrf(s("Hata: {0}"), {s("ORDER_ALREADY_FINAL")}));
    EXPECT_TRUE(lines("pt-dex-orders-list").at(0).contains(zarnTr(s("Onaylandı"))));
    EXPECT_TRUE(label("pt-durable-status-badge").startsWith(s("Durum: Kalıcı WAL Aktif · Kayıt #")));
    EXPECT_EQ(label("pt-network-adapter-status"), s("Ağ Adaptörü: BLOCKED_EXTERNAL (Gerçek Bağlantı Yok · Sentetik Veri Ayrı)"));

    press("pt-dex-filter-cancelled");
    EXPECT_TRUE(find<QAbstractButton>(s("pt-dex-filter-cancelled"))->isChecked());
    EXPECT_FALSE(find<QAbstractButton>(s("pt-dex-filter-all"))->isChecked());
    EXPECT_TRUE(lines("pt-dex-orders-list").isEmpty());
    // Six more make seven orders in the journal, of which the unfiltered list shows five.
    for (int i = 0; i < 6; ++i)
        press("pt-dex-place-order-button");
    press("pt-dex-filter-all");
    EXPECT_EQ(lines("pt-dex-orders-list").size(), 5);
    press("pt-dex-filter-filled");
    // The filled order is the oldest of the seven. Had the list been cut to the newest five before
    // filtering, it would be missing here.
    EXPECT_EQ(lines("pt-dex-orders-list").size(), 1);
}

TEST_F(PhysicalTestnetPanelPageTest, AllowanceRevokeAndRiskSimulationAlwaysBlocked)
{
    // Expects a critical and blocked verdict but takes the score from the report itself, so it
    // fits different scores. Without a report it gives false, because the optional is tested
    // before it is read.
    const auto blocked = [this] {
        const auto &r = c().riskReport();
        return r && label("pt-multichain-sim-result")
            == zarnTrf(s("Risk: {0} ({1}/100) · İzin: {2}"), {s("CRITICAL"), QString::number(r->score), s("ENGELLENDİ")});
    };
    EXPECT_TRUE(label("pt-multichain-status").endsWith(s("Ethereum Sepolia: Bağlı (Testnet)")));
    EXPECT_EQ(label("pt-multichain-header"), zarnTrf(s("{0} (BTC · ETH · BNB · SOL · TRON · ZARN)"), 
                                                        {ZarnMultiChainProductL10n68::t(ZarnLocale::instance().active(),
                                                                                        s("multichain_testnet"))
                                                             .toUpper()}));
    EXPECT_TRUE(label("pt-multichain-fee").contains(s("0.00042 SepoliaETH")));
    press("pt-multichain-simulate-risk-btn");
    EXPECT_TRUE(blocked());
    // Kept as the mark for the last check of this test, which simulates the same chain once more
    // with the allowance gone.
    const int withAllowance = c().riskReport()->score;

    press("pt-chain-chip-bitcoin-testnet4");
    // Choosing another chain drops the earlier result, so a verdict cannot be taken for one on the
    // newly chosen chain.
    EXPECT_EQ(find(s("pt-multichain-sim-result")), nullptr);
    EXPECT_EQ(c().selectedChain(), ZarnSupportedTestChain::bitcoinTestnet);
    EXPECT_TRUE(find<QAbstractButton>(s("pt-chain-chip-bitcoin-testnet4"))->isChecked());
    EXPECT_EQ(ZarnPhysicalTestnetPanelController::riskRecipientFor(c().selectedChain()),
              s("0x71C7656EC7ab88b098defB751B7401B5f6d8976F"));
    press("pt-multichain-simulate-risk-btn");
    EXPECT_TRUE(blocked());

    ASSERT_NE(find(s("pt-revoke-allowance-button")), nullptr);
    EXPECT_EQ(find(s("pt-allowance-empty-label")), nullptr);
    press("pt-revoke-allowance-button");
    EXPECT_EQ(find(s("pt-revoke-allowance-button")), nullptr);
    EXPECT_EQ(label("pt-allowance-empty-label"), zarnTr(s("Aktif yüksek riskli token harcama izni yok (İptal edildi).")));
    // Back to the chain of the first score, so that the revoked allowance is what differs between
    // the two runs. The score falls, yet the verdict stays critical and blocked.
    press("pt-chain-chip-ethereum-sepolia");
    press("pt-multichain-simulate-risk-btn");
    EXPECT_TRUE(blocked());
    EXPECT_LT(c().riskReport()->score, withAllowance); // the unlimited allowance no longer counts
}

TEST_F(PhysicalTestnetPanelPageTest, FaucetShowsTheGrantAndItsHash)
{
    press("pt-c49-faucet-button");
    // The grant arrives after the press has returned, so the label is read once the hash is set.
    ASSERT_TRUE(settle([this] { return c().lastFaucetTxHash().has_value(); }));
    EXPECT_EQ(label("pt-c49-balance-label"),
              zarnTrf(s("İzole Test ZARN Bakiyesi: {0} tZARN · Son Faucet: {1}..."), {s("25.0"), s("9015d76350c2")}));
    EXPECT_EQ(*c().lastFaucetTxHash(), kFirstGrantHash);

    press("pt-c49-faucet-button");
    // The hash of the first grant is still there, so waiting for has_value would end at once; a
    // different hash marks the second grant.
    ASSERT_TRUE(settle([this] { return c().lastFaucetTxHash() != kFirstGrantHash; }));
    EXPECT_TRUE(label("pt-c49-balance-label").startsWith(
        zarnTrf(s("İzole Test ZARN Bakiyesi: {0} tZARN · Son Faucet: {1}..."), {s("50.0"), c().lastFaucetTxHash()->left(12)})));
    EXPECT_TRUE(console.isEmpty()) << console.join('\n').toStdString();
}

TEST_F(PhysicalTestnetPanelPageTest, TwoFaucetPressesAtOnceRunIndependently)
{
    press("pt-c49-faucet-button");
    press("pt-c49-faucet-button");
    // Both runs start before either is answered, yet both grants must count: 25 + 25 = 50 tZARN,
    // or 5,000,000,000 atomic units. Had each run added to the balance seen at its start, 25 would
    // be left.
    ASSERT_TRUE(settle([this] { return c().c49BalanceAtomic() == 50 * boost::multiprecision::cpp_int(100'000'000); }));
    // The balance reaching 50 does not prove that the last hash is stored too, so it is waited for
    // separately. The test for a value is needed because an empty optional also compares unequal
    // to the hash.
    ASSERT_TRUE(settle([this] { return c().lastFaucetTxHash() && *c().lastFaucetTxHash() != kFirstGrantHash; }));
    EXPECT_TRUE(label("pt-c49-balance-label").startsWith(
        zarnTrf(s("İzole Test ZARN Bakiyesi: {0} tZARN · Son Faucet: {1}..."), {s("50.0"), c().lastFaucetTxHash()->left(12)})));
    EXPECT_TRUE(console.isEmpty()) << console.join('\n').toStdString();
}

TEST_F(PhysicalTestnetPanelPageTest, FaucetAndSigningRunsOutliveAClosedPage)
{
    // Three actions are started and the page is destroyed before the clock is turned, so their
    // remaining steps must not touch the dead page. Pairing comes before signing because it
    // enables the sign button.
    press("pt-c49-faucet-button");
    press("pt-desktop-qr-pair-button");
    press("pt-desktop-sign-swap-button");
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Twenty turns give waiting steps the chance to go on. A fixed number is used because, with
    // the page gone, there is no controller to ask for a condition.
    for (int i = 0; i < 20; ++i) {
        clock->advance(0ms);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(console.isEmpty()) << console.join('\n').toStdString();
}

TEST_F(PhysicalTestnetPanelPageTest, PairingSigningRevokingAndExpiry)
{
    EXPECT_EQ(label("pt-desktop-qr-status"),
              s("Durum: Masaüstü DEX bağlı değil · Özel anahtar & 24 kelime web sitesine ASLA aktarılmaz."));
    EXPECT_FALSE(find<QAbstractButton>(s("pt-desktop-sign-swap-button"))->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>(s("pt-desktop-qr-revoke-button"))->isEnabled());
    EXPECT_EQ(label("pt-desktop-envelope-preview"), ZarnPhysicalTestnetPanelController::initialEnvelopePreview());

    press("pt-desktop-qr-pair-button");
    const ZarnPairedDesktopSession *session = c().pairedSession();
    ASSERT_NE(session, nullptr);
    const QString first = session->sessionId;
    EXPECT_EQ(label("pt-desktop-qr-status"),
              s("Durum: Eşleşti (") + first + s(") · Tip: SİMÜLE TEST · Site: http://127.0.0.1:8549 · Yetki: ")
                  + session->scopes.join(s(", ")) + s(" · Süre: 30 dk · Cüzdan: zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq"));
    EXPECT_EQ(find(s("pt-desktop-qr-status"))->accessibleName(), s("Masaüstü DEX QR bağlantı durumu"));
    EXPECT_EQ(ZarnPhysicalTestnetPanelController::pairingLink(1),
              s("zarnwallet://exchange/connect?challenge=wc_lab_1&nonce=nonce_lab_1&pair=ZARN/USDT&side=BUY&feeBps=8"
                "&autoExecute=false&mode=TX_PER_APPROVAL"));

    QStringList txIds;
    for (int i = 0; i < 2; ++i) {
        press("pt-desktop-sign-swap-button");
        // Waits for an id that is not in txIds yet: in the second round the first id is still set
        // and would end the wait at once.
        ASSERT_TRUE(settle([&] { return c().sharedTxId() && !txIds.contains(*c().sharedTxId()); }));
        txIds << *c().sharedTxId();
    }
    EXPECT_NE(txIds.at(0), txIds.at(1));
    EXPECT_EQ(label("pt-desktop-signed-txid"),
              zarnTrf(s("Paylaşımlı Mobil/Masaüstü İşlem Kimliği: {0} · Havuzlar: {1}"), {txIds.at(1), s("2")}));
    EXPECT_TRUE(label("pt-desktop-envelope-preview").startsWith(s("İşlem: SWAP | Zincir: zarn-testnet-lab-1 | Cüzdan: ")));
    EXPECT_EQ(c().pairingCounter(), 3); // the pairing and two envelopes
    EXPECT_EQ(c().nativeDexBridge().history().size(), 2u);

    press("pt-desktop-qr-revoke-button");
    EXPECT_EQ(label("pt-desktop-qr-status"), s("Durum: Oturum İptal Edildi (") + first + s(")"));
    EXPECT_FALSE(find<QAbstractButton>(s("pt-desktop-sign-swap-button"))->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>(s("pt-desktop-qr-revoke-button"))->isEnabled());

    // A new pairing replaces the shown one; after its 30 minutes signing changes nothing.
    press("pt-desktop-qr-pair-button");
    ASSERT_NE(c().pairedSession(), nullptr);
    EXPECT_NE(c().pairedSession()->sessionId, first);
    // Thirty minutes are 1800 seconds, so 1801 is just past the end. The sign button is still
    // enabled then, as press asserts; the expiry shows when signing is tried and is reported on
    // the console.
    clock->advance(1801s);
    const QString before = label("pt-desktop-signed-txid");
    press("pt-desktop-sign-swap-button");
    ASSERT_TRUE(settle([this] { return !console.isEmpty(); }));
    EXPECT_TRUE(console.join('\n').contains(s("PAIRING_SESSION_EXPIRED"))) << console.join('\n').toStdString();
    EXPECT_EQ(label("pt-desktop-signed-txid"), before);
    EXPECT_EQ(*c().sharedTxId(), txIds.at(1));
}

TEST_F(PhysicalTestnetPanelPageTest, OnTheNavigatorCatalogueOpensAboveAndBackLeaves)
{
    // This test builds a second page beside the fixture's own, because opening the catalogue and
    // going back need a navigator underneath. The blank widget at the bottom is what the back
    // button returns to.
    ZarnNavigator navigator;
    VaultGate::navigationKey().attach(&navigator);
    navigator.push(new QWidget);
    auto *lab = new ZarnPhysicalTestnetPanelPage(QStringLiteral("acct-2"));
    navigator.push(lab);
    lab->findChild<QAbstractButton *>(s("pt-open-permissionless-catalog-btn"))->click();
    ASSERT_EQ(navigator.depth(), 3);
    EXPECT_EQ(navigator.top()->objectName(), s("permissionless-catalog-page"));
    auto *catalogue = qobject_cast<ZarnPermissionlessCatalogAndListingPage *>(navigator.top());
    ASSERT_NE(catalogue, nullptr);
    EXPECT_GT(catalogue->model()->rowCount(), 0); // the synthetic entries were loaded before the page
    navigator.pop();
    // QPointer turns null when its object is destroyed, which a plain pointer could not show. The
    // posted deletes are sent before it is checked, since the page may be deleted with a delay.
    QPointer<ZarnPhysicalTestnetPanelPage> watched(lab);
    lab->findChild<QAbstractButton *>(s("page-back"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_TRUE(watched.isNull()); // closing the page drops its engines
    // The key would otherwise keep pointing to the local navigator after it has gone out of scope.
    VaultGate::navigationKey().attach(nullptr);
}

TEST_F(PhysicalTestnetPanelPageTest, LanguageChangeRebuildsEveryCardAndKeepsTheFields)
{
    type("pt-send-recipient-input", kRecipient);
    type("pt-send-amount-input", s("3"));
    approve(true);
    press("pt-submit-synthetic-button");
    // Remembered for its address alone: once the deferred deletes have run, the pointer is
    // compared but must not be followed.
    QWidget *statusCard = find(s("live-testnet-card"));
    emit ZarnLocale::instance().changed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<QWidget *>(s("live-testnet-card")).size(), 1);
    EXPECT_NE(find(s("live-testnet-card")), statusCard);
    EXPECT_EQ(page->findChildren<QLineEdit *>(s("pt-send-recipient-input")).size(), 1);
    EXPECT_EQ(find<QLineEdit>(s("pt-send-recipient-input"))->text(), kRecipient);
    EXPECT_EQ(find<QLineEdit>(s("pt-send-amount-input"))->text(), s("3"));
    EXPECT_TRUE(find<QCheckBox>(s("pt-confirm-checkbox"))->isChecked());
    // 250 - 3 - 0.000125 = 246.999875: the rebuild replaces widgets and leaves the engine with its
    // pending transfer as it was.
    EXPECT_EQ(label("pt-synthetic-balance"), balanceLine("246.99987500 tZARN"));
    // The rebuilt fields still feed the controller.
    type("pt-send-amount-input", s("4"));
    EXPECT_EQ(c().amountText(), s("4"));
}

TEST_F(PhysicalTestnetPanelPageTest, RenderedPageLooksRight)
{
    type("pt-send-recipient-input", kRecipient);
    approve(true);
    press("pt-preview-button");
    press("pt-submit-synthetic-button");
    press("pt-dex-place-order-button");
    press("pt-multichain-simulate-risk-btn");
    press("pt-desktop-qr-pair-button");
    press("pt-desktop-sign-swap-button");
    // Signing finishes later than the other steps here, so the picture has to wait for its id, or
    // the pairing card would be drawn without the result.
    ASSERT_TRUE(settle([this] { return c().sharedTxId().has_value(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Tall enough for the whole column, so one grab shows the bar and every card.
    QWidget *content = find(s("live-testnet-card"))->parentWidget();
    page->resize(560, content->sizeHint().height() + 120);
    QCoreApplication::processEvents();
    const QImage image = page->grab().toImage();
    EXPECT_GT(image.height(), 1500);
    // No card is wider than the page.
    EXPECT_LE(content->minimumSizeHint().width(), 520);
    const QString out = qEnvironmentVariable("ZARN_LAB_SCREENSHOT", s("/tmp/physical_testnet_panel_page.png"));
    EXPECT_TRUE(image.save(out));
}

} // namespace

// What each card answers after its actions reads in the user's language: the desktop
// envelope's summary and the network status line were Turkish put together.
TEST_F(PhysicalTestnetPanelPageTest, WhatEveryActionAnswersReadsInTheLanguage)
{
    // Puts Turkish back however the test ends, as the loop finishes with Arabic active and an
    // ASSERT may leave it early.
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useMergedBundles(QString::fromLatin1(language));
        // Made anew for each language, so findings of one round do not count in the next. It comes
        // before the page because the labels below have to be excused before the first check.
        MissedTexts missed;
        // The keyed table's own labels reach the kit buttons already in the language.
        for (const QString &key : ZarnMultiChainProductL10n68::keys())
            missed.ignore(ZarnMultiChainProductL10n68::t(QString::fromLatin1(language), key));
        page = std::make_unique<ZarnPhysicalTestnetPanelPage>(QStringLiteral("acct-1"));
        page->resize(520, 1400);
        page->show();
        QStringList turkish;
        // Checks the screen after one step. Findings pile up in missed, so those counted before
        // the check are cut off with mid and the rest are tagged with the step: with 3 before and
        // 5 after, the last two get the name. Replaced widgets are destroyed first, or their
        // earlier texts could be checked again.
        const auto look = [&](const char *after) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            const qsizetype before = missed.turkish().size();
            missed.checkScreen(page.get());
            for (const QString &finding : missed.turkish().mid(before))
                turkish << s(after) + s(": ") + finding;
        };
        look("open");
        type("pt-send-recipient-input", kRecipient);
        press("pt-preview-button");
        look("preview");
        // The approval box is still clear, so this submission puts the error text on the screen to
        // be checked; the approved one after it brings the receipt.
        press("pt-submit-synthetic-button");
        look("submit without approval");
        approve(true);
        press("pt-submit-synthetic-button");
        look("submit");
        press("pt-confirm-tx-button");
        look("confirm");
        press("pt-submit-synthetic-button");
        press("pt-reject-tx-button");
        look("reject");
        press("pt-dex-place-order-button");
        press("pt-dex-fill-order-button");
        // The order is already filled, so the cancel is refused and its error line is on the
        // screen for this check.
        press("pt-dex-cancel-order-button");
        look("orders");
        press("pt-multichain-simulate-risk-btn");
        look("risk simulation");
        press("pt-chain-chip-bitcoin-testnet4");
        look("another chain");
        press("pt-revoke-allowance-button");
        look("allowance revoked");
        press("pt-c49-faucet-button");
        ASSERT_TRUE(settle([this] { return c().lastFaucetTxHash().has_value(); }));
        look("faucet");
        press("pt-desktop-qr-pair-button");
        look("pairing");
        press("pt-desktop-sign-swap-button");
        ASSERT_TRUE(settle([this] { return c().sharedTxId().has_value(); }));
        look("signed envelope");
        press("pt-desktop-qr-revoke-button");
        look("pairing revoked");
        // Judged after the last step, so one run lists the findings of the whole round and not
        // just the first.
        EXPECT_TRUE(turkish.isEmpty()) << turkish.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
    }
}

} // namespace zarn::test
