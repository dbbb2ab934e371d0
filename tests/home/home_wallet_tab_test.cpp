#include "home/home_test_support.h"
#include "wallet/keys/address_engine.h"
#include "home/send_form_controller.h"

#include "fakes/fake_clipboard.h"

#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "home/home_transfers.h"
#include "support/l10n_support.h"

#include "frame/kit/glass_row.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/theme.h"
#include "security/runtime/live_security_runtime.h"
#include "frame/ui/navigator.h"
#include "home/send_flow.h"
#include "home/swap_controller.h"
#include "markets/ui/coin_picker.h"
#include "home/ui/wallet_tab.h"
#include "home/home_records.h"
#include "home/wallet_controller.h"
#include "markets/demo_asset.h"
#include "records/asset_vault_engine.h"
#include "records/ui/secure_vault_page.h"
#include "records/history_page_controller.h"
#include "wallet/assets/receive_controller.h"
#include "mining/ui/mining_qr_connect_page.h"
#include "wallet/ui/receive_page.h"
#include "wallet/ui/six_wallet_creation_page.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

namespace zarn::test {
namespace {

// A receipt of the chain's account list, booked in block 7.
ZarnTestnetTxReceipt chainReceipt(const QString &id, const QString &from, const QString &to, qint64 units, std::optional<QDateTime> at,
                                  ZarnTestnetTxStatus status = ZarnTestnetTxStatus::completed)
{
    ZarnTestnetTxReceipt r;
    r.txId = id;
    r.sender = from;
    r.recipient = to;
    r.amountUnits = units;
    r.status = status;
    r.blockHeight = 7;
    r.time = at;
    return r;
}

const QString kPinned = QStringLiteral("e573ebf40e4c5060acee9ba093b25d9bb008fe003afa89173532037c1ab90932");

ZarnWalletInputs connectedInputs()
{
    ZarnWalletInputs in;
    in.balances = {{QStringLiteral("ZARN"), 12.5}, {QStringLiteral("BTC"), 0.01}, {QStringLiteral("ETH"), 0},
                   {QStringLiteral("BNB"), 0},     {QStringLiteral("SOL"), 0},    {QStringLiteral("USDT"), 25.5}};
    in.chainConnected = true;
    in.onChainBalance = 1000;
    in.chainHeight = 321;
    in.genesisVerified = true;
    in.addressRegistered = true;
    in.lockedUsdt = 1.25;
    in.vaultValue = 40;
    in.pinnedGenesis = kPinned;
    return in;
}

QStringList symbols(const std::vector<Coin> &coins)
{
    QStringList out;
    for (const Coin &c : coins)
        out << c.symbol;
    return out;
}

class HomeWalletTabTest : public HomeFixture {
protected:
    void TearDown() override
    {
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        navigator.reset();
        HomeFixture::TearDown();
    }
    // The wallet tab whose account list is whatever `report` holds when it is read,
    // counted in `reads` when given; back once the wallet's address is known.
    ZarnHome &openWalletReading(const ZarnTestnetHistoryReport &report, int *reads = nullptr)
    {
        ZarnHome &h = openWallet([&report, reads](ZarnHomeServices &services) {
            services.accountTransfers = [&report, reads](QString address) -> QCoro::Task<ZarnTestnetHistoryReport> {
                if (reads)
                    ++*reads;
                ZarnTestnetHistoryReport answer = report;
                answer.address = address;
                co_return answer;
            };
        });
        EXPECT_TRUE(waitUntil([&] { return h.state().walletAddress() != ZarnHomeState::placeholderAddress(); }));
        return h;
    }
    // The home on the wallet tab inside a navigator, records loaded and the first pull back.
    ZarnHome &openWallet(const std::function<void(ZarnHomeServices &)> &tweak = {})
    {
        navigator = std::make_unique<ZarnNavigator>();
        ZarnHomeServices s = services();
        if (tweak)
            tweak(s);
        auto *h = new ZarnHome(confirmer(), locker(), 0, std::move(s));
        track(*h);
        navigator->push(h);
        navigator->resize(1000, 1400);
        navigator->show();
        EXPECT_TRUE(waitUntil([&] { return h->state().recordsLoaded() && !h->state().pullRunning(); }));
        QObject::connect(&h->state(), &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        settle(h->state());
        m_home = h;
        return *h;
    }
    // The signing identity, a funded chain account and a status read that sees it.
    void fundAndRefresh(qint64 units)
    {
        ZarnHomeState &s = m_home->state();
        EXPECT_TRUE(waitUntil([&] { return s.walletAddress() != ZarnHomeState::placeholderAddress(); }));
        chain.balances[s.walletAddress().toLower()][QStringLiteral("ZARN")] = units;
        runTask(s.refreshKw6BlockchainConnectionStatus());
        settle(s);
    }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto *w = top->findChild<T *>(name); w && w->isVisibleTo(top))
                    return w;
        return nullptr;
    }
    QString text(const QString &name) const
    {
        auto *l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
    void click(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }
    // Taps a coin card and waits for its sheet.
    void openSheet(const QString &symbol)
    {
        click(QStringLiteral("wallet-coin-card-") + symbol);
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("coin-action-buy")) != nullptr; })) << symbol.toStdString();
    }
    // Drawn as the application draws it: its dark palette, put back afterwards.
    static void grabThemed(QWidget &w, const QString &file)
    {
        const QPalette before = QApplication::palette();
        QApplication::setPalette(theme::palette());
        flush();
        w.grab().save(QDir::tempPath() + QLatin1Char('/') + file);
        QApplication::setPalette(before);
        flush();
    }
    // Closes the open sheet without a choice and waits until its opener has resumed
    // (the sheet is deleted only then).
    void closeSheet()
    {
        QPointer<QDialog> dialog = qobject_cast<QDialog *>(sheet()->window());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    }
    QWidget *sheet() const { return find(QStringLiteral("coin-actions-sheet")); }
    int coinCards() const
    {
        int n = 0;
        for (QWidget *w : m_home->findChildren<QWidget *>())
            if (w->objectName().startsWith(QLatin1String("wallet-coin-card-")) && w->isVisibleTo(m_home))
                ++n;
        return n;
    }

    std::unique_ptr<ZarnNavigator> navigator;
    QStringList notices;
    ZarnHome *m_home = nullptr;
};

// ---- the tab's figures and lists, for any home state ----------------------

TEST_F(HomeWalletTabTest, SummaryTextsFollowTheChainTheRelayAndMasking)
{
    ZarnWalletInputs in = connectedInputs();
    ZarnWalletSummary s = ZarnWalletController::summary(in);
    // The ZARN of the total is the chain's, never the local entry; the vault's value counts too.
    EXPECT_EQ(s.total, QStringLiteral("$ ") + zarnNumber(1725.5 + 40, 2));
    // One coin, one way of writing it: the two USDT cells of the card alike; the vault
    // cell is the value of whatever the vault holds, as the vault page totals it.
    EXPECT_EQ(s.usable, zarnCoinAmount(25.5, QStringLiteral("USDT")));
    EXPECT_EQ(s.locked, zarnCoinAmount(1.25, QStringLiteral("USDT")));
    EXPECT_EQ(s.vault, QStringLiteral("≈ $") + zarnNumber(40, 2));
    EXPECT_TRUE(s.chainFrameGreen);
    EXPECT_EQ(s.chainLine, QStringLiteral("Yetkili Testnet: Bağlı"));
    EXPECT_EQ(s.chainLabel, QStringLiteral("Yetkili Testnet: {0}"));
    EXPECT_EQ(s.genesisCaption, QStringLiteral("zarn-testnet-lab-1 · Genesis e573ebf4... (#321)"));
    EXPECT_EQ(s.registration, QStringLiteral("Adres Kayıtlı"));
    EXPECT_EQ(s.syncedBalance, zarnTrf(QStringLiteral("Senkron defterdeki bakiye: {0}"), {zarnCoinAmount(12.5, QStringLiteral("ZARN"))}));
    EXPECT_EQ(s.chainBalance, zarnTrf(QStringLiteral("Zincirdeki bakiye: {0} (blok #{1})"), {zarnCoinAmount(1000, QStringLiteral("ZARN")), QStringLiteral("321")}));
    EXPECT_TRUE(s.offlineBanner.isEmpty());

    in.showBalances = false;
    s = ZarnWalletController::summary(in);
    EXPECT_EQ(s.total, QStringLiteral("••••••"));
    for (const QString &masked : {s.usable, s.locked, s.vault})
        EXPECT_EQ(masked, QStringLiteral("••••"));
    EXPECT_EQ(s.syncedBalance, zarnTrf(QStringLiteral("Senkron defterdeki bakiye: {0}"), {QStringLiteral("••••")}));
    EXPECT_EQ(s.chainBalance, zarnTrf(QStringLiteral("Zincirdeki bakiye: {0} (blok #{1})"), {QStringLiteral("••••"), QStringLiteral("321")}));

    // Not connected: ZARN counts 0 whatever the local entry holds; an offline relay
    // drops the green frame and shows its banner.
    in = connectedInputs();
    in.chainConnected = false;
    in.relayUnreachable = true;
    in.addressRegistered = false;
    s = ZarnWalletController::summary(in);
    EXPECT_EQ(s.total, QStringLiteral("$ ") + zarnNumber(725.5 + 40, 2));
    EXPECT_FALSE(s.chainFrameGreen);
    EXPECT_EQ(s.chainState, QStringLiteral("Bağlı Değil"));
    EXPECT_EQ(s.genesisCaption, QStringLiteral("zarn-testnet-lab-1 · Genesis e573ebf4... (Genesis Bekleniyor)"));
    EXPECT_EQ(s.registration, QStringLiteral("Adres Kayıt Bekliyor"));
    EXPECT_TRUE(s.registrationAmber);
    EXPECT_EQ(s.chainBalance, zarnTr(QStringLiteral("Zincirdeki bakiye: bağlı değil")));
    EXPECT_EQ(s.offlineBanner, QStringLiteral("Çevrimdışı Mod · Yerel Kayıtlar Korunuyor"));
    const ZarnWalletCoinCard zarn = ZarnWalletController::card(in, builtInCoin(QStringLiteral("ZARN")));
    EXPECT_EQ(zarn.amount, zarnCoinAmount(0, QStringLiteral("ZARN")));
    EXPECT_EQ(zarn.subtitle, QStringLiteral("Yetkili Testnet · Bağlı Değil"));

    // A configured genesis with a prefix still shows its first eight digits.
    EXPECT_EQ(ZarnWalletController::genesisCaption(QStringLiteral("0xABCDEF0123456789"), true, 7),
              QStringLiteral("zarn-testnet-lab-1 · Genesis ABCDEF01... (#7)"));
}

TEST_F(HomeWalletTabTest, CoinListFiltersSearchesAndCountsOnlyBuiltInCoins)
{
    ZarnWalletInputs zero;
    zero.balances = {{QStringLiteral("ZARN"), 0}, {QStringLiteral("BTC"), 0},  {QStringLiteral("ETH"), 0},
                     {QStringLiteral("BNB"), 0},  {QStringLiteral("SOL"), 0},  {QStringLiteral("USDT"), 0}};
    const std::vector<Coin> none;
    const QSet<QString> noneAdded;
    const auto shown = [&](const ZarnWalletInputs &in, bool only, const QString &search, const std::vector<Coin> &custom = {},
                           const QSet<QString> &added = {}) {
        return symbols(ZarnWalletController::filterCoins(ZarnWalletController::coinList(in, custom), in, added, only, search));
    };
    EXPECT_EQ(shown(zero, true, {}), QStringList());
    EXPECT_EQ(shown(zero, false, {}), (QStringList{"ZARN", "BTC", "ETH", "BNB", "SOL", "USDT"}));
    // "eth" is also in "Tether".
    EXPECT_EQ(shown(zero, false, QStringLiteral(" eth ")), (QStringList{"ETH", "USDT"}));
    EXPECT_EQ(shown(zero, false, QStringLiteral("tether")), QStringList{"USDT"});

    // A balance of a symbol nobody added: its own card, priced at 1, outside the total.
    ZarnWalletInputs stray = zero;
    stray.balances.append({QStringLiteral("PEPE"), 5});
    EXPECT_EQ(shown(stray, true, {}), QStringList{"PEPE"});
    const ZarnWalletCoinCard pepe = ZarnWalletController::card(stray, ZarnWalletController::balanceOnlyCoin(QStringLiteral("PEPE")));
    EXPECT_EQ(pepe.subtitle, QStringLiteral("PEPE (Testnet)"));
    EXPECT_EQ(pepe.amount, zarnNumber(5, 4) + QStringLiteral(" PEPE"));
    EXPECT_EQ(pepe.usd, QStringLiteral("≈ $") + zarnNumber(5, 2));
    EXPECT_DOUBLE_EQ(ZarnWalletController::portfolio(stray), 0.0);

    // A funded chain account shows ZARN under "Bakiyeli" even before its local entry is filled.
    ZarnWalletInputs chainOnly = zero;
    chainOnly.chainConnected = true;
    chainOnly.onChainBalance = 3;
    EXPECT_EQ(shown(chainOnly, true, {}), QStringList{"ZARN"});

    // An added coin with nothing on it stays under "Bakiyeli"; added coins come before stray ones.
    ZarnUniversalCoin doge;
    doge.symbol = QStringLiteral("doge");
    doge.name = QStringLiteral("Dogecoin");
    doge.selectedNetwork = QStringLiteral("Dogecoin");
    const Coin added = ZarnWalletController::catalogueCoin(doge);
    EXPECT_EQ(added.symbol, QStringLiteral("DOGE"));
    EXPECT_EQ(added.price, 0.0);
    EXPECT_EQ(added.decimals, 4);
    EXPECT_EQ(shown(stray, true, {}, {added}, {QStringLiteral("DOGE")}), (QStringList{"DOGE", "PEPE"}));

    // Expert rows: one per demo asset of a positive symbol, figures kept while masked.
    ZarnWalletInputs rich = connectedInputs();
    rich.showBalances = false;
    QStringList rows;
    for (const auto &r : ZarnWalletController::networkRows(rich, noneAdded))
        rows << r.asset.id + QLatin1Char('=') + r.amount;
    EXPECT_EQ(rows, (QStringList{QStringLiteral("zarn:native=") + zarnCoinAmount(12.5, QStringLiteral("ZARN")),
                                 QStringLiteral("bitcoin:native=") + zarnCoinAmount(0.01, QStringLiteral("BTC")), "eip155:1/usdt=Ayrıştırılmadı",
                                 "eip155:56/usdt=Ayrıştırılmadı", "solana:mainnet/usdt=Ayrıştırılmadı"}));
    const ZarnWalletGovernance g = ZarnWalletController::governance(rich);
    // The balance is not reported as earnings.
    EXPECT_FALSE(g.rewardLine.contains(zarnCoinAmount(1000, QStringLiteral("ZARN")))) << g.rewardLine.toStdString();
    EXPECT_TRUE(g.legacyLine.isEmpty());
    rich.legacyUsdtBalance = 3;
    rich.legacyAddress = QStringLiteral("ZARN_OLD_1");
    EXPECT_EQ(ZarnWalletController::governance(rich).legacyLine,
              zarnTrf(QStringLiteral("Eski adresinizde ({1}) {0} var. Bu adres hesabınıza kayıtlıdır ama bu cüzdan ondan harcayamaz; fonları "
                                     "taşımak için o adresin anahtarını tutan cüzdandan alma adresinize gönderin."),
                      {zarnCoinAmount(0, QStringLiteral("ZARN")) + QStringLiteral(" · ") + zarnCoinAmount(3, QStringLiteral("USDT")),
                       QStringLiteral("ZARN_OLD_1")}));

    // Only coins with a demo asset open a sheet.
    EXPECT_EQ(ZarnWalletController::sheetAsset(QStringLiteral("USDT"))->id, QStringLiteral("eip155:1/usdt"));
    EXPECT_FALSE(ZarnWalletController::sheetAsset(QStringLiteral("DOGE")).has_value());
}

// ---- the screen -------------------------------------------------------------

TEST(WalletHistoryRow, DrawsTheArrowShortensIdsAndFindsTheTransactionId)
{
    const QString address = QStringLiteral("ZARN_") + QString(40, QLatin1Char('a'));
    const QString tx = QString(30, QLatin1Char('0')) + QString(34, QLatin1Char('f'));
    const struct {
        QString line, text, id;
    } cases[] = {
        {QStringLiteral("ZİNCİR GÖNDER · 1.0000 ZARN -> ") + address + QStringLiteral(" (") + tx + QLatin1Char(')'),
         QStringLiteral("ZİNCİR GÖNDER · 1.0000 ZARN \u2192 ZARN_aaaaa\u2026aaaaaa (0000000000\u2026ffffff)"), tx},
        {QStringLiteral("GÖNDER · 2.0000 ZARN -> Ayşe (") + tx + QLatin1Char(')'),
         QStringLiteral("GÖNDER · 2.0000 ZARN \u2192 Ayşe (0000000000\u2026ffffff)"), tx},
        // A short reference in brackets is shown whole and is no id to copy.
        {QStringLiteral("SWAP · 5.00 ZARN (ref 42)"), QStringLiteral("SWAP · 5.00 ZARN (ref 42)"), QString()},
        {QStringLiteral("KATILIM · 1.0000 ZARN (Madencilik)"), QStringLiteral("KATILIM · 1.0000 ZARN (Madencilik)"), QString()},
        // A record's own line names its transfer inside its details; a receipt's arrow points in.
        {QStringLiteral("GÖNDER · 1.0000 ZARN (Blockchain · Sonuç bilinmiyor, zincirden kontrol ediliyor · Alıcı: Ayşe · Tx: ") + tx + QLatin1Char(')'),
         QStringLiteral("GÖNDER · 1.0000 ZARN (Blockchain · Sonuç bilinmiyor, zincirden kontrol ediliyor · Alıcı: Ayşe · Tx: 0000000000…ffffff)"), tx},
        {QStringLiteral("ZİNCİR AL · 1.0000 ZARN <- Ayşe (faucet_00000001)"), QStringLiteral("ZİNCİR AL · 1.0000 ZARN ← Ayşe (faucet_00000001)"),
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto row = ZarnWalletController::historyRow(c.line);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.id, c.id);
    }
}

TEST_F(HomeWalletTabTest, RecentRowsShowTheirTimeTheWholeLineOnHoverAndCopyTheTransactionId)
{
    auto clipboard = std::make_shared<FakeClipboard>();
    Platform::setClipboard(clipboard);
    ZarnHome &h = openWallet();
    ZarnHomeState &s = h.state();
    const QString tx = QString(64, QLatin1Char('b'));
    const QString line = QStringLiteral("GÖNDER · 2.0000 ZARN -> Ayşe (") + tx + QLatin1Char(')');
    s.prependHistoryLine(line);
    s.rebuild();
    flush();
    auto *text = find<QLabel>(QStringLiteral("wallet-recent-line-0"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("\u2192"))) << text->text().toStdString();
    // Named as a send, its figure written as Turkish writes numbers; the id whole on hover.
    EXPECT_EQ(text->text(), QStringLiteral("Gönderildi · 2,0000 ZARN \u2192 Ayşe"));
    EXPECT_EQ(text->toolTip(), QStringLiteral("Gönderildi · 2,0000 ZARN \u2192 Ayşe\nZincir işlemi · ") + tx);
    auto *time = find<QLabel>(QStringLiteral("wallet-recent-time-0"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->text(), s.historyTime(line)->toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    auto *copy = find<QAbstractButton>(QStringLiteral("wallet-recent-copy-0"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(clipboard->text(), tx);
}

// What the chain says of the account fills the recent list beside the local lines:
// receives and faucet grants (which no local record names), a send made on another
// device, a receive not final yet; newest first, translated, each id copyable. A
// transfer the list already names locally is not shown twice.
TEST_F(HomeWalletTabTest, TheRecentListShowsWhatTheChainSaysOfTheAccountReceivesAndGrantsIncluded)
{
    auto clipboard = std::make_shared<FakeClipboard>();
    Platform::setClipboard(clipboard);
    const QString genesis = QStringLiteral("ZARN1") + QString(40, QLatin1Char('9'));
    const QString friendAddress = QStringLiteral("ZARN1") + QString(40, QLatin1Char('7'));
    const QString elsewhere = QStringLiteral("ZARN1") + QString(40, QLatin1Char('5'));
    const QDateTime t0 = clock->nowUtc();
    ZarnTestnetHistoryReport report;
    report.connected = true;
    int reads = 0;
    ZarnHome &h = openWalletReading(report, &reads);
    ZarnHomeState &s = h.state();
    const QString own = s.walletAddress();
    const QString faucetId = QStringLiteral("faucet_00000001");
    const QString receiveId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('a'));
    const QString awayId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('b'));
    const QString openId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('c'));
    report.completed = {chainReceipt(receiveId, friendAddress, own, 1'250'000'000, t0.addSecs(-60)),
                        chainReceipt(awayId, own, elsewhere, 200'000'000, t0.addSecs(-120)),
                        chainReceipt(faucetId, genesis, own, 100'000'000'000, t0.addSecs(-600))};
    report.pending = {chainReceipt(openId, friendAddress, own, 100'000'000, std::nullopt, ZarnTestnetTxStatus::pending)};

    // A wallet whose only history is on the chain: the rows come from it, never the
    // "no transactions" line.
    fundAndRefresh(100'000'000'000 + 1'250'000'000 - 200'000'000);
    ASSERT_TRUE(waitUntil([&] { return s.accountTransfers().has_value(); }));
    flush();
    EXPECT_EQ(find(QStringLiteral("wallet-recent-empty")), nullptr);
    // An address shown by its ends.
    const auto ends = [](const QString &address) { return address.left(10) + QStringLiteral("\u2026") + address.right(6); };
    const QString received = QStringLiteral("Alındı · 12,5000 ZARN \u2190 ") + ends(friendAddress);
    const QString sentAway = QStringLiteral("Gönderildi · 2,0000 ZARN \u2192 ") + ends(elsewhere);
    const QString granted = QStringLiteral("Test ağı dağıtımı · 1000,0000 ZARN");
    const QString open = QStringLiteral("Alındı · 1,0000 ZARN \u2190 ") + ends(friendAddress) + QStringLiteral(" · Beklemede");
    const auto rows = [&] {
        QStringList out;
        for (int i = 0; i < ZarnWalletController::kRecentHistoryRows; ++i)
            if (auto *l = find<QLabel>(QStringLiteral("wallet-recent-line-%1").arg(i)))
                out << l->text();
        return out;
    };
    EXPECT_EQ(rows(), (QStringList{open, received, sentAway, granted}));

    // A local line of now comes before the chain's older rows; the chain's receipt of a
    // send this device recorded is not shown beside its own line.
    const QString localSend = QStringLiteral("ZİNCİR GÖNDER · 2.0000 ZARN -> ") + elsewhere + QStringLiteral(" (") + awayId + QLatin1Char(')');
    s.prependHistoryLine(localSend);
    s.prependHistoryLine(QStringLiteral("TAKAS · 5.00 ZARN"));
    s.rebuild();
    flush();
    const QStringList withLocal = rows();
    ASSERT_EQ(withLocal.size(), 5) << withLocal.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(withLocal[0], open) << "not final yet: newest";
    EXPECT_EQ(withLocal.mid(3), (QStringList{received, granted}));
    EXPECT_EQ(withLocal.count(sentAway), 1) << "once: the local line";
    // Each row's time and its transaction id to copy.
    EXPECT_EQ(text(QStringLiteral("wallet-recent-time-3")), t0.addSecs(-60).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    auto *copy = find<QAbstractButton>(QStringLiteral("wallet-recent-copy-4"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(clipboard->text(), faucetId);

    // In English, every row in English.
    runTask(ZarnLocale::instance().choose(QStringLiteral("en")));
    s.rebuild();
    flush();
    EXPECT_EQ(rows().value(4), QStringLiteral("Test-network grant · 1000.0000 ZARN"));
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));

    // The read follows what moves the balance (and a few refreshes after, until the
    // receipt is final), not every refresh.
    for (int i = 0; i < ZarnHomeState::kTransferReadsAfterAMove; ++i)
        tick(s);
    const int before = reads;
    tick(s);
    tick(s);
    EXPECT_EQ(reads, before) << "an unchanged balance reads nothing";
    chain.balances[own.toLower()][QStringLiteral("ZARN")] += 100'000'000;
    report.completed.insert(report.completed.begin(), chainReceipt(openId, friendAddress, own, 100'000'000, clock->nowUtc().addSecs(1)));
    report.pending.clear();
    tick(s);
    EXPECT_GT(reads, before);
    EXPECT_EQ(rows().value(0), QStringLiteral("Alındı · 1,0000 ZARN \u2190 ") + ends(friendAddress))
        << "final now, and the newest";
    EXPECT_FALSE(rows().contains(open));
}

// Every way a transfer reaches the recent list (this device's chain send, a relay send,
// a send's record as it settles, the chain's account of receives, grants and sends made
// elsewhere) names one kind of event one way in the active language; the ids stay out
// of the words, whole in the tooltip.
TEST_F(HomeWalletTabTest, RecentRowsNameEachKindOfTransferOneWayInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    const QString genesis = QStringLiteral("ZARN1") + QString(40, QLatin1Char('9'));
    const QString friendAddress = QStringLiteral("ZARN1") + QString(40, QLatin1Char('7'));
    const QString elsewhere = QStringLiteral("ZARN1") + QString(40, QLatin1Char('5'));
    const QString away = QStringLiteral("ZARN1") + QString(40, QLatin1Char('3'));
    const QString faucetId = QStringLiteral("faucet_00000002");
    const QString sentId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('a'));
    const QString settledId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('b'));
    const QString receiveId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('c'));
    const QString pendingId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('d'));
    const QString otherDeviceId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('e'));
    const QDateTime t0 = clock->nowUtc();
    ZarnTestnetHistoryReport report;
    report.connected = true;
    ZarnHome &h = openWalletReading(report);
    ZarnHomeState &s = h.state();
    const QString own = s.walletAddress();
    const auto receipt = [&](const QString &id, const QString &from, const QString &to, qint64 units, int secondsAgo,
                             ZarnTestnetTxStatus status = ZarnTestnetTxStatus::completed) {
        return chainReceipt(id, from, to, units, t0.addSecs(-secondsAgo), status);
    };
    report.completed = {receipt(receiveId, friendAddress, own, 1'250'000'000, 60), receipt(otherDeviceId, own, away, 50'000'000, 120),
                        receipt(faucetId, genesis, own, 100'000'000'000, 600)};
    report.pending = {receipt(pendingId, friendAddress, own, 100'000'000, 0, ZarnTestnetTxStatus::pending)};
    const auto record = [&](double quantity, const QString &details) {
        ZarnHomeActivity a;
        a.kind = QStringLiteral("Gönder");
        a.coin = QStringLiteral("ZARN");
        a.quantity = quantity;
        a.details = details;
        return activitySummaryLine(a);
    };
    s.prependHistoryLine(QStringLiteral("ZİNCİR GÖNDER · 2.0000 ZARN -> ") + elsewhere + QStringLiteral(" (") + sentId + QLatin1Char(')'));
    s.prependHistoryLine(QStringLiteral("GÖNDER · 3.0000 ZARN -> Ayşe (tx_acc_1_1767225600000000)"));
    s.prependHistoryLine(record(4, home_transfers::settledDetails(7, elsewhere, settledId)));
    s.prependHistoryLine(record(1, home_transfers::unsettledDetails(elsewhere, QString(), QStringLiteral("local-1767225600000"))));
    fundAndRefresh(100'000'000'000);
    ASSERT_TRUE(waitUntil([&] { return s.accountTransfers().has_value(); }));
    flush();

    const auto ends = [](const QString &address) { return address.left(10) + QStringLiteral("\u2026") + address.right(6); };
    struct Case {
        const char *what;
        QString en, de;
        QString id; // in the tooltip, never in the row's words
    };
    const std::vector<Case> cases = {
        {"this device's chain send", QStringLiteral("Sent · 2.0000 ZARN → ") + ends(elsewhere), QStringLiteral("Gesendet · 2,0000 ZARN → ") + ends(elsewhere), sentId},
        {"a relay send", QStringLiteral("Sent · 3.0000 ZARN → Ayşe"), QStringLiteral("Gesendet · 3,0000 ZARN → Ayşe"), QStringLiteral("tx_acc_1_1767225600000000")},
        {"a send's settled record", QStringLiteral("Sent · 4.0000 ZARN → ") + ends(elsewhere), QStringLiteral("Gesendet · 4,0000 ZARN → ") + ends(elsewhere), settledId},
        {"a send's open record", QStringLiteral("Sent · 1.0000 ZARN → ") + ends(elsewhere) + QStringLiteral(" · Outcome unknown, checking the chain"),
         QStringLiteral("Gesendet · 1,0000 ZARN → ") + ends(elsewhere) + QStringLiteral(" · Ergebnis unbekannt, Chain wird geprüft"), QString()},
        {"a receive", QStringLiteral("Received · 12.5000 ZARN ← ") + ends(friendAddress), QStringLiteral("Empfangen · 12,5000 ZARN ← ") + ends(friendAddress), receiveId},
        {"a receive on its way", QStringLiteral("Received · 1.0000 ZARN ← ") + ends(friendAddress) + QStringLiteral(" · Pending"),
         QStringLiteral("Empfangen · 1,0000 ZARN ← ") + ends(friendAddress) + QStringLiteral(" · Ausstehend"), pendingId},
        {"a send made on another device", QStringLiteral("Sent · 0.5000 ZARN → ") + ends(away), QStringLiteral("Gesendet · 0,5000 ZARN → ") + ends(away), otherDeviceId},
        {"the faucet's grant", QStringLiteral("Test-network grant · 1000.0000 ZARN"), QStringLiteral("Testnet-Zuteilung · 1000,0000 ZARN"), faucetId},
    };
    ASSERT_EQ(int(cases.size()), ZarnWalletController::kRecentHistoryRows);
    const QStringList names[] = {{QStringLiteral("Sent"), QStringLiteral("Received"), QStringLiteral("Test-network grant")},
                                 {QStringLiteral("Gesendet"), QStringLiteral("Empfangen"), QStringLiteral("Testnet-Zuteilung")}};
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const bool german = QByteArray(language) == "de";
        useMergedBundles(QString::fromLatin1(language));
        s.rebuild();
        flush();
        QMap<QString, QString> shown; // row text -> its tooltip
        for (int i = 0; i < ZarnWalletController::kRecentHistoryRows; ++i)
            if (auto *l = find<QLabel>(QStringLiteral("wallet-recent-line-%1").arg(i))) {
                shown.insert(l->text(), l->toolTip());
                EXPECT_TRUE(names[german].contains(l->text().section(QStringLiteral(" · "), 0, 0))) << l->text().toStdString();
                for (const char *foreign : {"faucet_", "kw6tx_", "SEND", "CHAIN", "SENDEN", "ZİNCİR", "GÖNDER", "(", "->", "<-"})
                    EXPECT_FALSE(l->text().contains(QString::fromUtf8(foreign))) << l->text().toStdString();
            }
        EXPECT_EQ(shown.size(), ZarnWalletController::kRecentHistoryRows);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const QString expected = german ? c.de : c.en;
            ASSERT_TRUE(shown.contains(expected)) << expected.toStdString() << "\nshown:\n" << QStringList(shown.keys()).join(QLatin1Char('\n')).toStdString();
            if (!c.id.isEmpty())
                EXPECT_EQ(shown.value(expected).section(QLatin1Char('\n'), 1),
                          (german ? QStringLiteral("Chain-Transaktion · ") : QStringLiteral("Chain transaction · ")) + c.id);
        }
    }
}

// A send cut before its answer (recorded "unknown, checking" with a local reference)
// that the chain books 40 seconds later, past a minute: the recent list shows it once,
// at the time it was made, as its card in the history does, while the chain has it on
// its way and after it made it final.
TEST_F(HomeWalletTabTest, ACutSendBookedLaterShowsOneRowAtTheTimeItWasMadeAsItsCard)
{
    clock->setWallClock(QDateTime(QDate(2026, 1, 1), QTime(10, 0, 40), Qt::UTC));
    const QString to = QStringLiteral("ZARN1") + QString(40, QLatin1Char('6'));
    ZarnHomeActivity cut;
    cut.time = DemoTime::nowLocal(*clock);
    cut.kind = QStringLiteral("Gönder");
    cut.coin = QStringLiteral("ZARN");
    cut.network = QStringLiteral("zarn-testnet-lab-1");
    cut.status = home_transfers::unsettledStatus();
    cut.quantity = 2;
    cut.reference = QStringLiteral("local-") + QString::number(clock->nowUtcMs());
    cut.recipient = to;
    cut.details = home_transfers::unsettledDetails(to, QString(), cut.reference);
    records->stored.activities = {cut};
    ZarnTestnetHistoryReport report;
    report.connected = true;
    ZarnHome &h = openWalletReading(report);
    ZarnHomeState &s = h.state();
    const QString made = cut.time.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    ZarnTestnetTxReceipt booked;
    booked.txId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('f'));
    booked.sender = s.walletAddress();
    booked.recipient = to;
    booked.amountUnits = 200'000'000;
    booked.blockHeight = 9;
    booked.time = clock->nowUtc().addSecs(40);
    ASSERT_NE(booked.time->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")), made) << "the booking is in the next minute";
    // The rows that tell of the send, with their times.
    const auto sendRows = [&] {
        QStringList out;
        for (int i = 0; i < ZarnWalletController::kRecentHistoryRows; ++i)
            if (auto *l = find<QLabel>(QStringLiteral("wallet-recent-line-%1").arg(i)); l && l->text().contains(to.right(6))) {
                auto *time = find<QLabel>(QStringLiteral("wallet-recent-time-%1").arg(i));
                out << l->text() + QStringLiteral(" @ ") + (time ? time->text() : QStringLiteral("-"));
            }
        return out;
    };
    const auto cardTime = [&]() -> QString {
        click(QStringLiteral("wallet-history-action"));
        if (!waitUntil([&] { return navigator->depth() == 2; }))
            return QStringLiteral("<no history page>");
        click(QStringLiteral("history-demo-chip"));
        auto *subtitle = find<QLabel>(QStringLiteral("history-demo-subtitle"));
        const QString when = subtitle ? subtitle->text().section(QLatin1Char('\n'), 0, 0) : QStringLiteral("<no card>");
        navigator->pop();
        settle(s);
        return when;
    };
    const QString shortTo = to.left(10) + QStringLiteral("\u2026") + to.right(6);
    struct Phase {
        const char *name;
        ZarnTestnetTxStatus status;
        QString row;
    };
    const std::vector<Phase> phases = {
        {"in a block, not final yet", ZarnTestnetTxStatus::unfinalized,
         QStringLiteral("Gönderildi · 2,0000 ZARN \u2192 ") + shortTo + QStringLiteral(" · Sonuç bilinmiyor, zincirden kontrol ediliyor")},
        {"final", ZarnTestnetTxStatus::completed, QStringLiteral("Gönderildi · 2,0000 ZARN \u2192 ") + shortTo},
    };
    qint64 units = 10'000'000'000;
    for (const Phase &p : phases) {
        SCOPED_TRACE(p.name);
        report.unfinalized.clear();
        report.completed.clear();
        booked.status = p.status;
        (p.status == ZarnTestnetTxStatus::completed ? report.completed : report.unfinalized).push_back(booked);
        // A move of the balance makes the home read the account's transfers again.
        units -= 100'000;
        fundAndRefresh(units);
        ASSERT_TRUE(waitUntil([&] { return s.accountTransfers() && !s.accountTransfers()->completed.empty() == (p.status == ZarnTestnetTxStatus::completed); }));
        settle(s);
        flush();
        EXPECT_EQ(sendRows(), QStringList{p.row + QStringLiteral(" @ ") + made});
        EXPECT_EQ(cardTime(), made);
    }
    EXPECT_EQ(s.activities().front().txId, booked.txId) << "the final booking settled the record";
    EXPECT_EQ(s.activities().front().time, cut.time);
}

// A send's record keeps its amount to the unit; its summary line rounds to four places.
// Read back on the next start, the recent row shows the amount sent, never 0.0000 for a
// send below 0.0001.
TEST_F(HomeWalletTabTest, ARecordedSendShowsItsWholeAmountAfterARestart)
{
    const QString to = QStringLiteral("ZARN1") + QString(40, QLatin1Char('4'));
    const QString shortTo = to.left(10) + QStringLiteral("\u2026") + to.right(6);
    struct Case {
        double quantity;
        const char *row;
    };
    const std::vector<Case> cases = {{0.00001234, "0,00001234"}, {2.12345678, "2,12345678"}, {1.5, "1,5000"}};
    char fill = 'a';
    for (const Case &c : cases) {
        ZarnHomeActivity a;
        a.time = DemoTime::nowLocal(*clock);
        a.kind = QStringLiteral("Gönder");
        a.coin = QStringLiteral("ZARN");
        a.network = QStringLiteral("zarn-testnet-lab-1");
        a.status = QStringLiteral("Zincirde kesinleşti");
        a.quantity = c.quantity;
        a.txId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char(fill++));
        a.recipient = to;
        a.details = home_transfers::settledDetails(3, to, a.txId);
        records->stored.activities.push_back(a);
    }
    ZarnTestnetHistoryReport report;
    report.connected = true;
    ZarnHome &h = openWalletReading(report);
    settle(h.state());
    QStringList rows;
    for (int i = 0; i < ZarnWalletController::kRecentHistoryRows; ++i)
        if (auto *l = find<QLabel>(QStringLiteral("wallet-recent-line-%1").arg(i)))
            rows << l->text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_TRUE(rows.contains(QStringLiteral("Gönderildi · ") + QString::fromLatin1(c.row) + QStringLiteral(" ZARN \u2192 ") + shortTo))
            << rows.join(QLatin1Char('\n')).toStdString();
    }
}

// A transfer on the test chain links to the explorer as history does; the path an
// older send stored in its record is never shown as text.
TEST_F(HomeWalletTabTest, ChainRowsLinkToTheExplorerInsteadOfShowingItsPath)
{
    auto clipboard = std::make_shared<FakeClipboard>();
    Platform::setClipboard(clipboard);
    ZarnHome &h = openWallet();
    ZarnHomeState &s = h.state();
    ZarnHomeActivity recorded;
    recorded.kind = QStringLiteral("Gönder");
    recorded.coin = QStringLiteral("ZARN");
    recorded.quantity = 1;
    recorded.details = QStringLiteral("Blockchain · Blok #7 · Alıcı: ZARN1x · Tx: kw6tx_0123abcd · Explorer: /v1/rpc/explorer/search?tx_id=kw6tx_0123abcd");
    const QString chainTx = QString(64, QLatin1Char('c'));
    struct Case {
        QString line;
        QString tx; // empty: no explorer link
    };
    const std::vector<Case> cases = {
        {activitySummaryLine(recorded), QStringLiteral("kw6tx_0123abcd")},
        {QStringLiteral("ZİNCİR GÖNDER · 1.0000 ZARN -> ZARN1x (") + chainTx + QLatin1Char(')'), chainTx},
        {QStringLiteral("GÖNDER · 2.0000 USDT -> Ayşe (") + chainTx + QLatin1Char(')'), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        s.prependHistoryLine(c.line);
        s.rebuild();
        flush();
        auto *text = find<QLabel>(QStringLiteral("wallet-recent-line-0"));
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->text().contains(QStringLiteral("Explorer:"))) << text->text().toStdString();
        EXPECT_FALSE(text->text().contains(QStringLiteral("/v1/rpc"))) << text->text().toStdString();
        auto *explorer = find<QAbstractButton>(QStringLiteral("wallet-recent-explorer-0"));
        ASSERT_EQ(explorer != nullptr, !c.tx.isEmpty());
        if (!explorer)
            continue;
        // It says what it does: it copies the link.
        EXPECT_EQ(explorer->toolTip(), zarnTr(QStringLiteral("Explorer bağlantısını kopyala")));
        explorer->click();
        const auto link = DemoHistoryPageState::explorerLinkForTx(c.tx);
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->startsWith(QStringLiteral("http"))) << link->toStdString();
        EXPECT_EQ(clipboard->text(), *link);
    }
}

TEST_F(HomeWalletTabTest, AFundedWalletShowsItsChainBalanceAndEveryKey)
{
    ZarnHome &h = openWallet();
    fundAndRefresh(1000LL * 100'000'000);
    ZarnHomeState &s = h.state();
    ASSERT_TRUE(s.chainConnected());
    EXPECT_EQ(text(QStringLiteral("wallet-zarn-onchain-balance")), zarnCoinAmount(1000, QStringLiteral("ZARN")));
    EXPECT_EQ(text(QStringLiteral("wallet-total-value")), QStringLiteral("$ ") + zarnNumber(1000, 2));
    EXPECT_EQ(find<QLabel>(QStringLiteral("wallet-chain-state"))->property("fullText").toString(), QStringLiteral("Yetkili Testnet: Bağlı"));
    EXPECT_EQ(text(QStringLiteral("wallet-genesis-caption")),
              QStringLiteral("zarn-testnet-lab-1 · Genesis ") + Kw6Config::current().pinnedGenesis.left(8) + QStringLiteral("... (#") +
                  QString::number(s.chainHeight()) + QLatin1Char(')'));
    EXPECT_EQ(text(QStringLiteral("wallet-coin-subtitle-ZARN")),
              QStringLiteral("Yetkili Testnet (zarn-testnet-lab-1 · #") + QString::number(s.chainHeight()) + QLatin1Char(')'));
    EXPECT_EQ(text(QStringLiteral("wallet-assets-header")), QStringLiteral("Varlıklarım (1)"));
    for (const char *key : {"wallet-unified-accounting-bar", "wallet-chain-connection-status-card", "wallet-vault-button",
                            "wallet-add-asset-button", "wallet-coin-search-field", "wallet-filter-positive-chip"})
        EXPECT_NE(find(QString::fromLatin1(key)), nullptr) << key;
    // One way to add coins and one way to the history.
    for (const char *absent : {"wallet-offline-status-banner", "v24-stale-balance-banner", "mobile-vault-approval-notification-banner",
                               "wallet-six-wallet-governance-panel", "wallet-add-coin-token-button"})
        EXPECT_EQ(find(QString::fromLatin1(absent)), nullptr) << absent;
    grabThemed(h, QStringLiteral("home_wallet.png"));

    // Expert mode adds the panels; their figures stay while the rest is masked.
    s.setEasyMode(false);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("wallet-six-wallet-governance-panel")) != nullptr; }));
    for (const char *key : {"wallet-pending-pow-pos-reward", "open-six-wallet-creation-btn", "open-mining-qr-connect-btn"})
        EXPECT_NE(find(QString::fromLatin1(key)), nullptr) << key;
    EXPECT_EQ(find<QPushButton>(QStringLiteral("open-mining-qr-connect-btn"))->text(), QStringLiteral("PoW && PoS Manager QR"))
        << "the ampersand is shown, not taken as a shortcut mark";
    click(QStringLiteral("wallet-balance-visibility-button"));
    EXPECT_FALSE(s.showBalances());
    EXPECT_EQ(text(QStringLiteral("wallet-total-value")), QStringLiteral("••••••"));
    EXPECT_EQ(text(QStringLiteral("wallet-zarn-onchain-balance")), QStringLiteral("••••"));
    EXPECT_EQ(text(QStringLiteral("wallet-coin-usd-ZARN")), QStringLiteral("••••"));
    EXPECT_EQ(text(QStringLiteral("wallet-usable-balance")), QStringLiteral("••••"));
    // The expert row shows the local entry, which this chain's answer leaves at 0.
    EXPECT_EQ(text(QStringLiteral("wallet-network-amount-zarn:native")), zarnCoinAmount(0, QStringLiteral("ZARN")));
    EXPECT_FALSE(text(QStringLiteral("wallet-pending-pow-pos-reward")).contains(zarnCoinAmount(1000, QStringLiteral("ZARN"))))
        << "the balance is no reward";
    grabThemed(h, QStringLiteral("home_wallet_expert_masked.png"));
    click(QStringLiteral("wallet-balance-visibility-button"));
    EXPECT_EQ(text(QStringLiteral("wallet-zarn-onchain-balance")), zarnCoinAmount(1000, QStringLiteral("ZARN")));
}

TEST_F(HomeWalletTabTest, FilterChipAndSearchRebuildTheListButKeepTheField)
{
    ZarnHome &h = openWallet();
    EXPECT_EQ(coinCards(), 0);
    EXPECT_EQ(text(QStringLiteral("wallet-assets-header")), QStringLiteral("Varlıklarım (0)"));
    auto *chip = find<QPushButton>(QStringLiteral("wallet-filter-positive-chip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isChecked());
    EXPECT_EQ(chip->text(), QStringLiteral("Bakiyeli"));
    click(QStringLiteral("wallet-filter-positive-chip"));
    EXPECT_EQ(chip->text(), QStringLiteral("Tümü"));
    EXPECT_EQ(coinCards(), 6);

    auto *search = find<QLineEdit>(QStringLiteral("wallet-coin-search-field"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("teth"));
    flush();
    EXPECT_EQ(coinCards(), 1);
    EXPECT_NE(find(QStringLiteral("wallet-coin-card-USDT")), nullptr);
    EXPECT_EQ(text(QStringLiteral("wallet-coin-subtitle-USDT")), QStringLiteral("Tether · Toplu örnek bakiye"));
    EXPECT_EQ(text(QStringLiteral("wallet-assets-header")), QStringLiteral("Varlıklarım (1)"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("wallet-coin-search-field")), search);
    EXPECT_TRUE(search->hasFocus());
    // A home update keeps what was typed.
    h.state().rebuild();
    flush();
    EXPECT_EQ(search->text(), QStringLiteral("teth"));
    EXPECT_EQ(coinCards(), 1);
}

TEST_F(HomeWalletTabTest, StaleBannerFollowsTheRuntimeAsALiveRegion)
{
    openWallet();
    ZarnV24LiveSecurityRuntime &runtime = ZarnV24LiveSecurityRuntime::shared();
    EXPECT_EQ(find(QStringLiteral("v24-stale-balance-banner")), nullptr);

    runtime.markBalanceStale(QStringLiteral("RPC_TIMEOUT"));
    flush();
    auto *banner = find<QLabel>(QStringLiteral("v24-stale-balance-banner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(), QStringLiteral("Bayat bakiye uyarısı: RPC bağlantısı kesildi (RPC_TIMEOUT)"));
    grabThemed(*m_home, QStringLiteral("home_wallet_stale.png"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(banner);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Bayat bakiye uyarısı"));
    EXPECT_EQ(iface->text(QAccessible::Description), banner->text());
    auto *tab = find<ZarnWalletTab>(QStringLiteral("wallet-tab"));
    ASSERT_NE(tab, nullptr);
    const auto alerts = [&] { return tab->staleAnnouncements(); };
    EXPECT_EQ(alerts(), 1);
    // Home updates do not announce it again; a new reason does.
    m_home->state().rebuild();
    flush();
    EXPECT_EQ(alerts(), 1);
    runtime.markBalanceStale(QString());
    flush();
    EXPECT_EQ(banner->text(), QStringLiteral("Bayat bakiye uyarısı: RPC bağlantısı kesildi (OFFLINE)"));
    EXPECT_EQ(alerts(), 2);

    runtime.markBalanceFresh();
    flush();
    EXPECT_EQ(find(QStringLiteral("v24-stale-balance-banner")), nullptr);
}

TEST_F(HomeWalletTabTest, UnlockRequestsShowTheirBannerAndOpenTheApprovals)
{
    ZarnHome &h = openWallet();
    ZarnHomeState &s = h.state();
    relay.routeJson("GET", QStringLiteral("/api/v51/vault/unlock/requests"),
                    {{"ok", true}, {"pending", {{{"requestId", "a"}}, {{"requestId", "b"}}}}});
    runTask(s.pullLiveCrossDevicePortfolio());
    settle(s);
    ASSERT_NE(find(QStringLiteral("mobile-vault-approval-notification-banner")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("mobile-vault-approval-notification-banner"))
                    ->findChild<QLabel *>()
                    ->text()
                    .startsWith(QStringLiteral("Yeni Güvenli Kasa açma isteği geldi (2)")));
    click(QStringLiteral("mobile-vault-approval-notification-banner"));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("trust-approvals-page"));
    navigator->pop();
    settle(s);
}

TEST_F(HomeWalletTabTest, CoinSheetBuysSellsAndSends)
{
    ZarnHome &h = openWallet();
    ZarnHomeState &s = h.state();
    click(QStringLiteral("wallet-filter-positive-chip"));

    openSheet(QStringLiteral("BTC"));
    EXPECT_EQ(text(QStringLiteral("coin-actions-title")), QStringLiteral("Bitcoin"));
    EXPECT_EQ(text(QStringLiteral("coin-actions-network")), QStringLiteral("BTC · Bitcoin"));
    // The deposit entry says it is where the coin is received.
    EXPECT_EQ(qobject_cast<ZarnGlassRow *>(find(QStringLiteral("coin-action-buy")))->displayedTitle(), QStringLiteral("Alma adresi"));
    EXPECT_EQ(qobject_cast<ZarnGlassRow *>(find(QStringLiteral("coin-action-buy")))->displayedSubtitle(),
              QStringLiteral("BTC almak için cüzdan adresiniz"));
    EXPECT_EQ(qobject_cast<ZarnGlassRow *>(find(QStringLiteral("coin-action-sell")))->displayedSubtitle(),
              QStringLiteral("BTC sat / takas et (ZARN X · %0,08)"));
    sheet()->window()->grab().save(QDir::tempPath() + QStringLiteral("/home_wallet_sheet.png"));
    // "Sat": the exchange tab opens, the swap's source is the coin's asset.
    click(QStringLiteral("coin-action-sell"));
    ASSERT_TRUE(waitUntil([&] { return s.tab() == 1; }));
    EXPECT_EQ(swapControllerFor(s).fromAssetId(), QStringLiteral("bitcoin:native"));
    EXPECT_EQ(sheet(), nullptr);

    // "Al": the choice is made, then the receive page for that coin.
    s.go(0);
    flush();
    openSheet(QStringLiteral("ETH"));
    click(QStringLiteral("coin-action-buy"));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    auto *receive = qobject_cast<ZarnReceivePage *>(navigator->top());
    ASSERT_NE(receive, nullptr);
    EXPECT_EQ(receive->controller()->selectedCoin(), QStringLiteral("ETH"));
    EXPECT_EQ(s.selectedAssetId(), QStringLiteral("eip155:1/native"));
    EXPECT_EQ(s.tab(), 0);
    navigator->pop();
    flush();

    // "Gönder": the coin is chosen on the send form, which opens.
    sendFlowFor(s).form().recipientText = QStringLiteral("stale recipient");
    openSheet(QStringLiteral("SOL"));
    click(QStringLiteral("coin-action-send"));
    ASSERT_TRUE(waitUntil([&] { return s.tab() == 2; }));
    EXPECT_EQ(s.selectedAssetId(), QStringLiteral("solana:mainnet/native"));

    // The send tab's own flow took it: the send form starts from that coin.
    EXPECT_EQ(sendFlowFor(s).form().recipientText, QString());
    auto *coin = m_home->findChild<QComboBox *>(QStringLiteral("send-coin-selector"));
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->currentData().toString(), QStringLiteral("SOL"));

    // Closing the sheet without a choice does nothing.
    s.go(0);
    flush();
    openSheet(QStringLiteral("BNB"));
    closeSheet();
    EXPECT_EQ(s.tab(), 0);
    EXPECT_EQ(s.selectedAssetId(), QStringLiteral("solana:mainnet/native"));
}

// A deposit into the custody vault, as the vault page makes it: the wallet card and the
// page show the same figures from the same state (the vault's value, the wallet's ZARN
// outside it), and the next chain read does not hand the deposited ZARN back.
TEST_F(HomeWalletTabTest, AVaultDepositShowsTheSameOnTheCardAndTheVaultPage)
{
    // A custody engine of the test's own, as the home hands it to the vault page.
    ZarnAssetVaultEngine engine(clock);
    ZarnHome &h = openWallet([&](ZarnHomeServices &s) { s.vault = std::make_shared<ZarnHomeCustodyVaultSync>(&engine); });
    ZarnHomeState &s = h.state();
    fundAndRefresh(98'750'000'000);
    ASSERT_EQ(text(QStringLiteral("wallet-zarn-onchain-balance")), zarnCoinAmount(987.5, QStringLiteral("ZARN")));

    click(QStringLiteral("wallet-vault-button"));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    auto *page = qobject_cast<ZarnSecureVaultPage *>(navigator->top());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->state()->syncing(); }));
    ASSERT_TRUE(runTask(page->state()->deposit(QStringLiteral("ZARN"), QStringLiteral("10"))));
    flush();
    const auto pageSays = [&] {
        return std::pair{text(QStringLiteral("vault-total-value")), text(QStringLiteral("vault-coin-wallet-ZARN"))};
    };
    const std::pair<QString, QString> expectedPage{QStringLiteral("$ ") + zarnNumber(10, 2),
                                                    zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"), {zarnNumber(977.5, 2), QStringLiteral("ZARN")})};
    EXPECT_EQ(pageSays(), expectedPage);
    navigator->pop();
    settle(s);

    // The card: the vault's value (not its USDT alone), the wallet's ZARN outside the
    // vault, and a total of both that the deposit leaves as it was.
    const auto cardSays = [&] {
        return std::vector<QString>{text(QStringLiteral("wallet-vault-balance")), text(QStringLiteral("wallet-zarn-onchain-balance")),
                                    text(QStringLiteral("wallet-total-value"))};
    };
    double others = 0; // the other coins of the balance map, which the deposit leaves alone
    for (const Coin &c : builtInCoins())
        others += c.symbol == QLatin1String("ZARN") ? 0.0 : s.balances().value(c.symbol) * c.price;
    const std::vector<QString> expectedCard{QStringLiteral("≈ $") + zarnNumber(10, 2), zarnCoinAmount(977.5, QStringLiteral("ZARN")),
                                            QStringLiteral("$ ") + zarnNumber(977.5 + 10 + others, 2)};
    EXPECT_EQ(cardSays(), expectedCard);
    EXPECT_EQ(text(QStringLiteral("wallet-blockchain-balance")),
              zarnTrf(QStringLiteral("Zincirdeki bakiye: {0} (blok #{1})"), {zarnCoinAmount(987.5, QStringLiteral("ZARN")), QString::number(s.chainHeight())}))
        << "the chain's own figure stays what the chain holds";
    EXPECT_EQ(sendFlowFor(s).formSpendable(), 977.5) << "vaulted ZARN is not spent by a send";
    // One figure under one name: the send tab and its approval name what may be sent as
    // the card does, and the difference to the chain's figure is explained where it shows
    // (never as ZARN "not on the chain").
    const QString explained = zarnTrf(QStringLiteral("Zincirde {0} ZARN; kasadaki {1} ZARN gönderilemez."),
                                      {zarnCoinNumber(987.5, QStringLiteral("ZARN")), zarnCoinNumber(10, QStringLiteral("ZARN"))});
    const QString available = zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), {QStringLiteral("977,5000"), QStringLiteral("ZARN")});
    EXPECT_EQ(text(QStringLiteral("wallet-balance-difference")), explained);
    ZarnSendFormController &form = sendFormControllerFor(s);
    EXPECT_EQ(form.spendableText(), available);
    EXPECT_EQ(form.localDemoCaption(), explained);
    {
        std::array<std::uint8_t, 32> key{};
        key.fill(0x5a);
        ZarnSendFlow &f = sendFlowFor(s);
        f.form().recipientText = ZarnAddressEngine::addressFromPublicKeyBytes(key);
        f.form().amountText = QStringLiteral("1");
        f.form().recipientConfirmed = true;
        approve = false;
        confirms.clear();
        runTask(f.send());
        ASSERT_FALSE(confirms.isEmpty());
        EXPECT_TRUE(confirms.front().contains(available)) << confirms.front().toStdString();
        approve = true;
        f.form().amountText.clear();
    }

    // The chain still holds 987.5 at the address: its next reads keep the deposit out.
    runTask(s.refreshKw6BlockchainConnectionStatus());
    tick(s);
    EXPECT_EQ(s.onChainBalance(), 987.5);
    EXPECT_EQ(cardSays(), expectedCard);
    click(QStringLiteral("wallet-vault-button"));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    page = qobject_cast<ZarnSecureVaultPage *>(navigator->top());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->state()->syncing(); }));
    EXPECT_EQ(pageSays(), expectedPage);
    EXPECT_EQ(&page->state()->engine(), &engine) << "the page moves the vault the home reads";
    navigator->pop();
    settle(s);
    EXPECT_EQ(engine.balanceOf(QStringLiteral("ZARN")), 10.0);
    m_home = nullptr;
    navigator.reset(); // the home goes before the engine does
}

TEST_F(HomeWalletTabTest, QuickActionsAndPanelButtonsOpenTheirPlaces)
{
    ZarnHome &h = openWallet();
    ZarnHomeState &s = h.state();
    // The page a control pushed, or null when none came.
    const auto pushedAndBack = [&](const QString &key) -> QWidget * {
        click(key);
        return waitUntil([&] { return navigator->depth() == 2; }) ? navigator->top() : nullptr;
    };
    QWidget *page = pushedAndBack(QStringLiteral("wallet-quick-receive"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(qobject_cast<ZarnReceivePage *>(page)->controller()->selectedCoin(), QStringLiteral("ZARN"));
    navigator->pop();
    flush();
    page = pushedAndBack(QStringLiteral("wallet-vault-button"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("secure-vault-page"));
    EXPECT_TRUE(confirms.last().startsWith(QStringLiteral("Güvenli Kasa Girişi|")));
    navigator->pop();
    flush();
    page = pushedAndBack(QStringLiteral("wallet-history-action"));
    ASSERT_NE(page, nullptr);
    navigator->pop();
    flush();

    s.setEasyMode(false);
    flush();
    page = pushedAndBack(QStringLiteral("open-six-wallet-creation-btn"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(qobject_cast<ZarnSixWalletCreationPage *>(page), nullptr);
    navigator->pop();
    flush();
    page = pushedAndBack(QStringLiteral("open-mining-qr-connect-btn"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(qobject_cast<ZarnMiningQrConnectPage *>(page), nullptr);
    navigator->pop();
    flush();

    click(QStringLiteral("wallet-quick-swap"));
    EXPECT_EQ(s.tab(), 3);
    s.go(0);
    flush();
    click(QStringLiteral("wallet-quick-send"));
    EXPECT_EQ(s.tab(), 2);
}

TEST_F(HomeWalletTabTest, AddedCoinsStayVisibleAndOpenNoSheet)
{
    ZarnHome &h = openWallet();
    ZarnWalletController &wallet = walletControllerFor(h.state());
    QStringList offered;
    std::optional<ZarnCoinPickerRequest> asked;
    setZarnCoinPickerStandIn([&](ZarnCoinPickerRequest request) -> QCoro::Task<std::vector<ZarnUniversalCoin>> {
        asked = request;
        offered = QStringList(request.heldSymbols.begin(), request.heldSymbols.end());
        offered.sort();
        ZarnUniversalCoin doge;
        doge.symbol = QStringLiteral("doge");
        doge.name = QStringLiteral("Dogecoin");
        doge.selectedNetwork = QStringLiteral("Dogecoin Mainnet");
        doge.priceUsd = 0.1;
        ZarnUniversalCoin eth;
        eth.symbol = QStringLiteral("ETH");
        eth.name = QStringLiteral("Ethereum");
        std::vector<ZarnUniversalCoin> out{doge, eth};
        co_return out;
    });
    click(QStringLiteral("wallet-add-asset-button"));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->mode, ZarnCatalogMode::addToWallet);
    EXPECT_TRUE(asked->multiSelect);
    EXPECT_EQ(offered, (QStringList{"BNB", "BTC", "ETH", "SOL", "USDT", "ZARN"}));
    EXPECT_EQ(notices.last(), QStringLiteral("2 coin cüzdan görünümünüze eklendi."));
    EXPECT_TRUE(h.state().balances().contains(QStringLiteral("DOGE")));
    // Under "Bakiyeli": the added built-in coin and the catalogue coin, both at zero.
    EXPECT_EQ(coinCards(), 2);
    EXPECT_EQ(text(QStringLiteral("wallet-coin-subtitle-DOGE")), QStringLiteral("Dogecoin Mainnet"));
    EXPECT_EQ(text(QStringLiteral("wallet-coin-amount-DOGE")), zarnNumber(0, 4) + QStringLiteral(" DOGE"));
    click(QStringLiteral("wallet-coin-card-DOGE"));
    flush();
    EXPECT_EQ(sheet(), nullptr);

    // Adding it again keeps one card; the held keys now name it.
    click(QStringLiteral("wallet-add-asset-button"));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_TRUE(offered.contains(QStringLiteral("DOGE")));
    EXPECT_EQ(wallet.customCoins().size(), 1u);
    EXPECT_EQ(coinCards(), 2);

    // A closed picker changes nothing.
    setZarnCoinPickerStandIn([](ZarnCoinPickerRequest) -> QCoro::Task<std::vector<ZarnUniversalCoin>> { co_return std::vector<ZarnUniversalCoin>{}; });
    click(QStringLiteral("wallet-add-asset-button"));
    settle(h.state());
    EXPECT_EQ(notices.size(), 2);
    setZarnCoinPickerStandIn({});
}

// Tab followed the order the sections were made in: the search field (made once)
// came before the summary, and every rebuilt section after the ones kept. Tab goes
// down the page as it is laid out, along each row from left to right, also after a
// rebuild.
TEST_F(HomeWalletTabTest, TabGoesDownThePageAsItIsLaidOutAlsoAfterARebuild)
{
    ZarnKeyboardRules::install();
    ZarnHome &h = makeHome(0, QSize(1000, 2600));
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
    h.state().setEasyMode(false); // the expert panels and their buttons too
    settle(h.state());
    QApplication::setActiveWindow(&h);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    QWidget *wallet = h.findChild<QWidget *>(QStringLiteral("wallet-tab"));
    ASSERT_NE(wallet, nullptr);
    const auto name = [](QWidget *w) {
        return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    };
    // The wallet tab's stops in the order Tab reaches them, from its first one.
    const auto walk = [&] {
        QList<QWidget *> stops;
        QWidget *first = nullptr;
        for (QWidget *w = wallet->nextInFocusChain(); w && w != wallet; w = w->nextInFocusChain())
            if (wallet->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                first = w;
                break;
            }
        EXPECT_NE(first, nullptr);
        if (!first)
            return stops;
        // The first stop in the page's own top-to-bottom order starts the walk.
        for (QWidget *w : wallet->findChildren<QWidget *>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
                && w->mapTo(wallet, QPoint(0, 0)).y() < first->mapTo(wallet, QPoint(0, 0)).y())
                first = w;
        first->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 200; ++i) {
            QWidget *w = QApplication::focusWidget();
            if (!w || !wallet->isAncestorOf(w) || stops.contains(w))
                break;
            stops << w;
            QTest::keyClick(w, Qt::Key_Tab);
        }
        return stops;
    };
    const auto checkOrder = [&](const QList<QWidget *> &stops) {
        QStringList names;
        for (QWidget *w : stops)
            names << name(w);
        const std::string walked = names.join(QLatin1Char(' ')).toStdString();
        for (const char *key : {"wallet-quick-receive", "wallet-coin-search-field", "wallet-filter-positive-chip", "wallet-add-asset-button",
                                "wallet-history-action"})
            EXPECT_TRUE(names.contains(QString::fromLatin1(key))) << key << " in " << walked;
        for (qsizetype i = 1; i < stops.size(); ++i) {
            const QRect a(stops[i - 1]->mapTo(wallet, QPoint(0, 0)), stops[i - 1]->size());
            const QRect b(stops[i]->mapTo(wallet, QPoint(0, 0)), stops[i]->size());
            const bool below = b.top() >= a.top() && b.top() >= a.center().y();
            const bool sameRowToTheRight = b.top() < a.bottom() && a.top() < b.bottom() && b.left() >= a.left();
            EXPECT_TRUE(below || sameRowToTheRight) << name(stops[i - 1]).toStdString() << " then " << name(stops[i]).toStdString()
                                                    << " in " << walked;
        }
        return names;
    };
    const QStringList before = checkOrder(walk());
    EXPECT_GE(before.size(), 8);
    h.state().rebuild();
    settle(h.state());
    const QStringList after = checkOrder(walk());
    EXPECT_EQ(after, before);
    home.reset();
    flush();
}

TEST_F(HomeWalletTabTest, EnglishLabelsComeFromTheLanguageService)
{
    openWallet();
    runTask(ZarnLocale::instance().choose(QStringLiteral("en")));
    flush();
    click(QStringLiteral("wallet-filter-positive-chip"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("wallet-filter-positive-chip"))->text(), QStringLiteral("All"));
    EXPECT_EQ(find(QStringLiteral("wallet-quick-receive"))->accessibleName(), QStringLiteral("Receive address"));
    openSheet(QStringLiteral("ZARN"));
    EXPECT_EQ(qobject_cast<ZarnGlassRow *>(find(QStringLiteral("coin-action-buy")))->displayedTitle(), QStringLiteral("Receive address"));
    EXPECT_EQ(qobject_cast<ZarnGlassRow *>(find(QStringLiteral("coin-action-send")))->displayedSubtitle(),
              QStringLiteral("Open the ZARN send screen"));
    closeSheet();
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

} // namespace
} // namespace zarn::test
