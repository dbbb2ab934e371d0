/*
 * Checks that the exchange's market list stays small on screen and correct in content when
 * thousands of tokens are listed. The fixture fills the shared listing service, and one test
 * drives a real home through that list by scrolling and searching, counting the row widgets that
 * exist at each point. The other test needs no home: it takes one ZarnMarketCandidates object
 * through a chain of changes and compares its rows with a fresh build after each. The listing
 * service outlives a single test, so the fixture resets it both before and after.
 */
#include "home/exchange_controller.h"
#include "home/market_candidates.h"
#include "home/home_test_support.h"
#include "home/ui/market_rows_view.h"
#include "markets/dynamic_token_listing_service.h"
#include "support/async.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// Ten thousand listed tokens behind the exchange list.
class HomeMarketRowsTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        ZarnDynamicTokenListingService::shared().resetForTests();
        for (int i = 0; i < 10000; ++i) {
            ZarnListedToken token;
            token.tokenId = QStringLiteral("tok_%1").arg(i);
            // Padding to five digits gives T00000 to T09999, so the search for "t0999" below has
            // exactly ten matches, T09990 to T09999.
            token.symbol = QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0'));
            token.name = QStringLiteral("Token %1").arg(i);
            token.decimals = 8;
            ZarnDynamicTokenListingService::shared().listToken(token);
        }
    }
    void TearDown() override
    {
        HomeFixture::TearDown();
        ZarnDynamicTokenListingService::shared().resetForTests();
    }
    ZarnMarketRowsView *rowsView() const { return home->findChild<ZarnMarketRowsView *>(QStringLiteral("exchange-market-rows")); }
    int rowWidgets() const
    {
        int n = 0;
        // isHidden() is true only for a row that was hidden itself, so rows under a parent that is
        // not on screen still count, where isVisible() would drop them.
        for (QWidget *w : home->findChildren<QWidget *>())
            n += w->objectName().startsWith(QLatin1String("market-row-")) && !w->isHidden() ? 1 : 0;
        return n;
    }
};

TEST_F(HomeMarketRowsTest, OnlyTheRowsInSightAreBuiltAndScrollingBuildsTheNext)
{
    ZarnHome &h = makeHome(1);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !exchangeControllerFor(h.state()).loading(); }));
    settle(h.state());
    ZarnExchangeController &exchange = exchangeControllerFor(h.state());
    // The 10000 listed tokens come on top of 13 other rows; the scroll target below relies on this
    // count.
    ASSERT_EQ(exchange.visibleIndices().size(), 10013u);
    ZarnMarketRowsView *view = rowsView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->height(), 10013 * ZarnMarketRowsView::kRowPitch) << "the view is as tall as all rows";
    EXPECT_LE(rowWidgets(), 40);
    EXPECT_NE(h.findChild<QWidget *>(QStringLiteral("market-row-ZARN/USDT")), nullptr);

    auto *scroll = h.findChild<QScrollArea *>(QStringLiteral("home-scroll"));
    ASSERT_NE(scroll, nullptr);
    // The scroll bar counts in the coordinates of the scrolled widget, so the row's offset in the
    // view is mapped to them first. Index 5000 lies past the 13 other rows, which makes it listed
    // token 5000 - 13 = 4987, the T04987 expected below.
    const int target = view->mapTo(scroll->widget(), QPoint(0, 5000 * ZarnMarketRowsView::kRowPitch)).y();
    scroll->verticalScrollBar()->setValue(target);
    flush();
    EXPECT_NE(h.findChild<QWidget *>(QStringLiteral("market-row-T04987/USDT")), nullptr) << "the row at the top of the view";
    EXPECT_EQ(h.findChild<QWidget *>(QStringLiteral("market-row-ZARN/USDT")), nullptr) << "rows out of sight go";
    EXPECT_LE(rowWidgets(), 40);

    // Every keystroke filters all rows and still builds only those in sight.
    scroll->verticalScrollBar()->setValue(0);
    flush();
    h.grab().save(QDir::tempPath() + QStringLiteral("/home_market_rows.png"));
    auto *search = h.findChild<QLineEdit *>(QStringLiteral("exchange-search-field"));
    QTest::keyClicks(search, QStringLiteral("t0999"));
    flush();
    EXPECT_EQ(exchange.visibleIndices().size(), 10u);
    ASSERT_NE(rowsView(), nullptr);
    EXPECT_EQ(rowWidgets(), 10);
    EXPECT_NE(h.findChild<QWidget *>(QStringLiteral("market-row-T09999/USDT")), nullptr);
}

// The kept rows of listed tokens give the same list as a build from scratch, through
// page changes, added rows, appended tokens, a shadowing symbol and a reset listing.
TEST(HomeMarketCandidates, KeptListedRowsMatchAFreshBuild)
{
    using Custom = ZarnMarketCandidates::CustomRows;
    auto token = [](const QString &id, const QString &symbol) {
        ZarnListedToken t;
        t.tokenId = id;
        t.symbol = symbol;
        t.name = QStringLiteral("Name ") + symbol;
        t.decimals = 8;
        return t;
    };
    auto asset = [](const QString &symbol, const QString &name) {
        ZarnMarketAsset a;
        a.symbol = symbol;
        a.name = name;
        a.pair = symbol.toUpper() + QStringLiteral("/USDT");
        return a;
    };
    // The name is part of the compared text because a pair alone cannot tell which source a row
    // came from: the custom row gives "AAA/USDT=Custom A", while a listed token with the same
    // symbol carries the name "Name AAA".
    auto pairsOf = [](const std::vector<ZarnMarketAsset> &rows) {
        QStringList out;
        for (const auto &r : rows)
            out << r.pair + QLatin1Char('=') + r.name;
        return out;
    };
    std::vector<ZarnMarketAsset> page = zarnCoreMarketAssets();
    Custom custom;
    std::vector<ZarnListedToken> listed;
    ZarnMarketCandidates candidates;
    // Goes up only in the steps that change page or custom. Steps that touch listed leave it as it
    // is, so rows() has to notice appended tokens and a replaced list without its help.
    quint64 revision = 0;
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { listed.push_back(token(QStringLiteral("a"), QStringLiteral("AAA"))); },
        [&] { listed.push_back(token(QStringLiteral("b"), QStringLiteral("ETH"))); },
        [&] { listed.push_back(token(QStringLiteral("c"), QStringLiteral("AAA"))); },
        [&] { custom.emplace_back(QStringLiteral("AAA"), asset(QStringLiteral("aaa"), QStringLiteral("Custom A")));
            ++revision;
        },
        [&] {
            page.erase(page.begin() + 2);
            ++revision;
        },
        [&] {
            custom.clear();
            ++revision;
        },
        [&] { listed = {token(QStringLiteral("z"), QStringLiteral("ZZZ"))}; },
        [&] { listed.push_back(token(QStringLiteral("y"), QStringLiteral("BTC"))); },
    };
    int n = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(n++);
        step();
        const auto &kept = candidates.rows(page, custom, listed, revision);
        EXPECT_EQ(pairsOf(kept), pairsOf(ZarnMarketCandidates::build(page, custom, listed)));
        // The hits are positions in the rows of the last rows() call, so they are read against
        // kept from the same step.
        const auto hits = candidates.filter(false, {}, QStringLiteral("name"));
        QStringList found;
        for (int i : hits)
            found << kept[std::size_t(i)].pair;
        QStringList expected;
        for (const auto &r : ZarnExchangeController::filterRows(kept, false, {}, QStringLiteral("name")))
            expected << r.pair;
        EXPECT_EQ(found, expected);
    }
}

} // namespace
} // namespace zarn::test
