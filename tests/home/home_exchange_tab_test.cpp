#include "frame/kit/kit_buttons.h"
#include "home/exchange_controller.h"
#include "home/home_test_support.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/ui/coin_picker.h"
#include "support/async.h"

#include <QDir>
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
        ZarnDynamicTokenListingService::shared().resetForTests();
        ZarnHome &h = makeHome(1);
        // The start-up market refresh too, so the refresh button is free again.
        EXPECT_TRUE(waitUntil([&] {
            return h.state().recordsLoaded() && !h.state().pullRunning() && !exchangeControllerFor(h.state()).loading();
        }));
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
    exchange.setLoader([&](int limit, QString) -> QCoro::Task<ZarnExchangeMarketPageResult> {
        limits << limit;
        ZarnExchangeMarketPageResult r;
        r.assets = zarnCoreMarketAssets();
        r.totalCount = 40;
        r.hasMore = true;
        r.loadState = ZarnMarketLoadState::online;
        r.statusLine = QStringLiteral("13 kayıtlı varlık listelendi");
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
    EXPECT_EQ(more->displayedLabel(), QStringLiteral("Daha Fazla Yükle (13 / 40)"));
    click(QStringLiteral("exchange-load-more-button"));
    ASSERT_TRUE(waitUntil([&] { return !exchange.loading(); }));
    EXPECT_EQ(limits, (QList<int>{25, 50}));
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
