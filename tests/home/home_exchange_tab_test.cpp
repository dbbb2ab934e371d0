#include "frame/kit/kit_buttons.h"
#include "home/exchange_controller.h"
#include "frame/l10n/locale.h"
#include "home/home_test_support.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/ui/coin_picker.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

class HomeExchangeTabTest : public HomeFixture {
protected:
    ZarnHome &openExchange()
    {
        // The listing service is one shared instance, so a token listed by an earlier test would
        // otherwise show up as an extra row here.
        ZarnDynamicTokenListingService::shared().resetForTests();
        ZarnHome &h = makeHome(1);
        // The start-up market refresh too, so the refresh button is free again.
        EXPECT_TRUE(waitUntil([&] {
            return h.state().recordsLoaded() && !h.state().pullRunning() && !exchangeControllerFor(h.state()).loading();
        }));
        // Connected after the start-up waits, so the list holds just the notices raised from here
        // on and a test can compare it whole.
        QObject::connect(&h.state(), &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        flush();
        return h;
    }
    void click(const QString &name)
    {
        QWidget *w = home->findChild<QWidget *>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }
    QStringList notices;
};

TEST_F(HomeExchangeTabTest, RowsKeysStarsAndClosedTradeButtons)
{
    ZarnHome &h = openExchange();
    for (const char *key : {"exchange-search-field", "exchange-add-coin-button", "exchange-fixed-fee-card", "market-row-ZARN/USDT",
                            "market-coin-ZARN", "market-row-USDT/ZARN"})
        EXPECT_NE(h.findChild<QWidget *>(QString::fromLatin1(key)), nullptr) << key;
    h.grab().save(QDir::tempPath() + QStringLiteral("/home_exchange.png"));

    click(QStringLiteral("market-buy-ETH/USDT"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("ETH harici ağı henüz desteklenmiyor (Al/Sat kapalı).")});
    EXPECT_EQ(h.findChild<QPushButton *>(QStringLiteral("market-buy-ETH/USDT"))->text(), QStringLiteral("Al"));

    click(QStringLiteral("market-star-ETH/USDT"));
    EXPECT_TRUE(exchangeControllerFor(h.state()).isFavourite(QStringLiteral("ETH/USDT")));

    auto *search = h.findChild<QLineEdit *>(QStringLiteral("exchange-search-field"));
    QTest::keyClicks(search, QStringLiteral("zzz"));
    flush();
    EXPECT_NE(h.findChild<QWidget *>(QStringLiteral("exchange-empty-state")), nullptr);
    EXPECT_EQ(h.findChild<QWidget *>(QStringLiteral("market-row-ZARN/USDT")), nullptr);
    // Read through the pointer taken before typing: the field must survive the redraw that swapped
    // the rows for the empty state, and keep its text.
    EXPECT_EQ(search->text(), QStringLiteral("zzz"));
}

TEST_F(HomeExchangeTabTest, RefreshButtonIsDisabledWhileLoadingAndLoadMoreShowsCounts)
{
    ZarnHome &h = openExchange();
    ZarnExchangeController &exchange = exchangeControllerFor(h.state());
    bool releaseNow = false;
    QTimer gate;
    gate.setSingleShot(true);
    QList<int> limits;
    // The loader holds these locals by reference while the controller outlives them in the
    // fixture, so the test waits for loading to end before it returns.
    exchange.setLoader([&](int limit, QString) -> QCoro::Task<ZarnExchangeMarketPageResult> {
        limits << limit;
        ZarnExchangeMarketPageResult r;
        r.assets = zarnCoreMarketAssets();
        r.totalCount = 40;
        r.hasMore = true;
        r.loadState = ZarnMarketLoadState::online;
        r.statusLine = QStringLiteral("13 kayıtlı varlık listelendi");
        // Keeps the load open so that the button can be seen disabled. releaseNow has to be true
        // before the gate is started: a timeout that finds it false goes back to waiting, and the
        // single-shot timer does not fire again by itself. The later load-more call finds the flag
        // already true and answers without waiting.
        while (!releaseNow) {
            co_await test::nextTimeout(gate);
        }
        co_return r;
    });
    auto *refresh = h.findChild<QToolButton *>(QStringLiteral("exchange-refresh-button"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_GE(refresh->width(), 32) << "a finger-sized target";
    EXPECT_GE(refresh->height(), 32);
    EXPECT_EQ(refresh->accessibleName(), QStringLiteral("Piyasayı yenile"));
    click(QStringLiteral("exchange-refresh-button"));
    EXPECT_FALSE(h.findChild<QToolButton *>(QStringLiteral("exchange-refresh-button"))->isEnabled());
    releaseNow = true;
    gate.start(0);
    ASSERT_TRUE(waitUntil([&] { return !exchange.loading(); }));
    flush();
    EXPECT_TRUE(h.findChild<QToolButton *>(QStringLiteral("exchange-refresh-button"))->isEnabled());
    auto *more = h.findChild<ZarnKitButton *>(QStringLiteral("exchange-load-more-button"));
    ASSERT_NE(more, nullptr);
    // 13 is the number of core assets in the loader's answer and 40 is its totalCount.
    EXPECT_EQ(more->displayedLabel(), QStringLiteral("Daha Fazla Yükle (13 / 40)"));
    click(QStringLiteral("exchange-load-more-button"));
    ASSERT_TRUE(waitUntil([&] { return !exchange.loading(); }));
    // The refresh asks for the starting limit of 25, and loading more raises it by 25 to 50.
    EXPECT_EQ(limits, (QList<int>{25, 50}));
}

// The status line counts its assets in the language's plural forms: it was a Turkish
// line put together with the number and matched whole ("1 listed assets").
TEST_F(HomeExchangeTabTest, StatusLineCountsItsAssetsInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    ZarnHome &h = openExchange();
    ZarnExchangeController &exchange = exchangeControllerFor(h.state());
    ZarnMarketLoadState state = ZarnMarketLoadState::online;
    int total = 1;
    // state and total are read when a load runs, not when the loader is set, so this one loader
    // serves all the cases below.
    exchange.setLoader([&](int, QString) -> QCoro::Task<ZarnExchangeMarketPageResult> {
        ZarnExchangeMarketPageResult r;
        r.assets = zarnCoreMarketAssets();
        r.totalCount = total;
        r.loadState = state;
        co_return r;
    });
    // Cuts the last two parts off the status line. With four parts, "A · B · C · D", section 0 to
    // -3 leaves "A · B", which is the state and the asset count that the cases spell out. A
    // missing label gives an empty string, which then fails the count check.
    const auto line = [&] {
        flush();
        auto *l = h.findChild<QLabel *>(QStringLiteral("exchange-status-line"));
        return l ? l->text().section(QStringLiteral(" · "), 0, -3) : QString();
    };
    const auto load = [&](ZarnMarketLoadState s, int n) {
        state = s;
        total = n;
        runTask(exchange.refreshMarkets(false));
        return line();
    };
    // English needs two plural forms, seen with 1 against 500 or 13. Russian needs three, seen
    // with 1, 3 and 5. An empty expected text, as in the Arabic case, skips the exact comparison
    // and leaves the checks for Turkish and for the number.
    const struct {
        const char *language;
        ZarnMarketLoadState state;
        int count;
        QString shown;
    } cases[] = {
        {"en", ZarnMarketLoadState::online, 1, QStringLiteral("Market data up to date · 1 listed asset")},
        {"en", ZarnMarketLoadState::online, 500, QStringLiteral("Market data up to date · 500 listed assets")},
        {"en", ZarnMarketLoadState::offlineFallback, 1, QStringLiteral("Market data could not be reached · 1 listed asset shown")},
        {"en", ZarnMarketLoadState::offlineFallback, 13, QStringLiteral("Market data could not be reached · 13 listed assets shown")},
        {"ru", ZarnMarketLoadState::online, 1, QString::fromUtf8("Рыночные данные актуальны · 1 зарегистрированный актив")},
        {"ru", ZarnMarketLoadState::online, 3, QString::fromUtf8("Рыночные данные актуальны · 3 зарегистрированных актива")},
        {"ru", ZarnMarketLoadState::online, 5, QString::fromUtf8("Рыночные данные актуальны · 5 зарегистрированных активов")},
        {"ar", ZarnMarketLoadState::online, 3, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        useMergedBundles(QString::fromLatin1(c.language));
        const QString shown = load(c.state, c.count);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_FALSE(readsTurkish(shown)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::number(c.count))) << shown.toStdString();
    }
}

TEST_F(HomeExchangeTabTest, AddCoinOpensTheCatalogueAndListsTheChosenCoins)
{
    std::vector<ZarnCoinPickerRequest> asked;
    setZarnCoinPickerStandIn([&asked](ZarnCoinPickerRequest r) -> QCoro::Task<std::vector<ZarnUniversalCoin>> {
        asked.push_back(r);
        ZarnUniversalCoin pepe;
        pepe.id = QStringLiteral("pepe");
        pepe.symbol = QStringLiteral("PEPE");
        pepe.name = QStringLiteral("Pepe");
        pepe.networks = QStringList{QStringLiteral("Harici Ağ")};
        pepe.selectedNetwork = pepe.networks.front();
        co_return std::vector<ZarnUniversalCoin>{pepe};
    });
    ZarnHome &h = openExchange();
    click(QStringLiteral("exchange-add-coin-button"));
    const bool listed = waitUntil([&] { return h.findChild<QWidget *>(QStringLiteral("market-row-PEPE/USDT")) != nullptr; });
    setZarnCoinPickerStandIn({});
    EXPECT_TRUE(listed);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, ZarnCatalogMode::addToExchangeMarket);
    EXPECT_TRUE(asked[0].multiSelect);
    EXPECT_TRUE(asked[0].heldSymbols.contains(QStringLiteral("ZARN")));
}

} // namespace
} // namespace zarn::test
