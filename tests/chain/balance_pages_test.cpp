/*
 * Runs the balance and network status pages and their controllers against a fake set of public
 * chains, so replies, delays and request counts are under the test's control. A test prepares the
 * fake's values or replaces a route, starts a query, lets the event loop run until the controller
 * is idle and then reads the text or card state. Several replies are deliberately malformed, to
 * pin down that they end in a failure and not in a wrong balance. The transport and endpoints are
 * global, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include "chain/public/guarded_balance_service.h"
#include "chain/public/live_balance_controller.h"
#include "chain/ui/live_balance_page.h"
#include "chain/public/multi_balance_controller.h"
#include "chain/ui/multi_balance_page.h"
#include "chain/public/network_status_controller.h"
#include "chain/public/network_status_service.h"
#include "chain/ui/network_status_page.h"
#include "chain/public/usdt_networks.h"
#include "fakes/fake_public_chains.h"
#include "frame/kit/glass_row.h"
#include "platform/platform.h"
#include "platform/routing_http_transport.h"
#include "support/async.h"
#include "support/hostile_json.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace zarn;
using namespace zarn::test;

namespace {

const QString kEvm = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kSol = QStringLiteral("7Np41oeYqPefeNQEHSv1UDhYrehxin3NStELsSKCT4K2");

// TearDown runs before the fake is destroyed, so the global platform and endpoints are reset while
// it still exists. Without the reset the next test would inherit them.
class BalancePagesTest : public ::testing::Test {
protected:
    void SetUp() override { fake.installRoutes(); }
    void TearDown() override
    {
        Platform::reset();
        PublicChainEndpoints::current() = PublicChainEndpoints::builtIn();
    }
    FakePublicChains fake;
};

} // namespace

// Covers the address check, a balance that arrives, refused replies and the reset on a network
// change. Failures show one generic text whatever their cause.
TEST_F(BalancePagesTest, LiveBalanceChecksOnThePageAndHidesFailureReasons)
{
    LiveBalanceController c;
    EXPECT_EQ(c.result(), LiveBalanceController::notQueriedText());
    struct Case {
        const char *network;
        QString address;
        const char *message;
    };
    // An empty message means the address is accepted. The same Bitcoin address passes in lower
    // case and is refused in upper case, and "0OIl" consists of the four characters that base58
    // leaves out.
    const std::vector<Case> cases = {
        {"BTC", QStringLiteral(""), "Adres giriniz."},
        {"BTC", QStringLiteral("BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ"), "Bitcoin mainnet adres biçimi tanınmadı."},
        {"BTC", QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"), ""},
        {"ETH", QStringLiteral("0x12"), "Geçersiz EVM adres biçimi."},
        {"SOL", QStringLiteral("0OIl"), "Solana adres biçimi tanınmadı."},
        {"DOGE", QStringLiteral("x"), "Desteklenmeyen ağ."},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.message);
        EXPECT_EQ(LiveBalanceController::checkAddress(QString::fromLatin1(k.network), k.address), QString::fromUtf8(k.message));
    }

    c.setNetwork(QStringLiteral("SOL"));
    c.setAddress(kSol);
    // One lamport is a billionth of a SOL, the smallest amount there is, so it shows whether all
    // nine decimals survive: 1 becomes 0.000000001.
    fake.solLamports[kSol] = 1;
    c.query();
    // The busy state and its text are set before query() returns, so no event processing is needed
    // to see them.
    EXPECT_TRUE(c.busy());
    EXPECT_EQ(c.result(), LiveBalanceController::queryingText());
    ASSERT_TRUE(processEventsUntil([&] { return !c.busy(); }));
    EXPECT_EQ(c.result(), QStringLiteral("SOL: 0.000000001"));
    EXPECT_TRUE(c.resultIsBalance());

    // An answer carrying both "result" and "error" is refused; the user sees the generic text.
    fake.route("POST", QStringLiteral("/sol"), [](const RecordedRequest &) {
        // The error member is null here, yet the reply is still refused, so a null is not treated
        // as if the member were absent.
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"value", 5}}}, {"error", nullptr}});
    });
    c.query();
    ASSERT_TRUE(processEventsUntil([&] { return !c.busy(); }));
    EXPECT_EQ(c.result(), LiveBalanceController::failureText());

    // Choosing another network discards the failure text left by the SOL query, so an old outcome
    // is not shown under the new network.
    c.setNetwork(QStringLiteral("ETH"));
    EXPECT_EQ(c.result(), LiveBalanceController::notQueriedText());
    c.setAddress(kEvm);
    // 0x38 is 56, the chain id of BNB Smart Chain, while Ethereum mainnet is 1. The query must
    // fail instead of showing another chain's balance as ETH.
    fake.ethChainId = QStringLiteral("0x38");
    c.query();
    ASSERT_TRUE(processEventsUntil([&] { return !c.busy(); }));
    EXPECT_EQ(c.result(), LiveBalanceController::failureText());
    fake.ethChainId = QStringLiteral("0x1");
    // One wei is the eighteenth decimal place of an ETH, so 0x1 must come out as
    // 0.000000000000000001 with no rounding. The fake is keyed by the lower-case address.
    fake.ethWeiHex[kEvm.toLower()] = QStringLiteral("0x1");
    EXPECT_EQ(runTask(GuardedBalanceService().query(QStringLiteral("ETH"), kEvm)), QStringLiteral("ETH: 0.000000000000000001"));

    // An upper-case bech32 address never leaves the page.
    const std::size_t before = fake.requests().size();
    c.setNetwork(QStringLiteral("BTC"));
    c.setAddress(QStringLiteral("BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ"));
    c.query();
    // Not being busy straight after query() shows that the address was turned down before any
    // asynchronous work began. The unchanged request count confirms it.
    EXPECT_FALSE(c.busy());
    EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(BalancePagesTest, ClosingAPageDropsItsLateResult)
{
    // The reply is held back 150 ms, which leaves time to delete the page while its query is still
    // under way.
    fake.injectFault({FakeFault::DelayHead, std::chrono::milliseconds(150), 0, {}, QStringLiteral("/sol")});
    auto *page = new LiveBalancePage;
    auto *c = page->controller();
    c->setNetwork(QStringLiteral("SOL"));
    c->setAddress(kSol);
    c->query();
    delete page; // the query runs on and its outcome is dropped
    // The request may reach the fake after the page is gone, so its arrival is awaited first. The
    // 250 ms that follow outlast the 150 ms delay, so the late reply comes in with no page to
    // receive it. There is no value to compare: a callback into the deleted page would show up as
    // a crash.
    ASSERT_TRUE(processEventsUntil([&] { return fake.requests().size() == 1; }));
    QTest::qWait(250);
}

// Types a malformed address and presses Return, which starts the query from the field itself. The
// message must appear with no request made.
TEST_F(BalancePagesTest, UsdtPageShowsServiceErrorsWithoutARequest)
{
    LiveUsdtPage page;
    auto *c = page.controller();
    auto *address = page.findChild<QLineEdit *>(QStringLiteral("live-usdt-address"));
    ASSERT_NE(address, nullptr);
    QTest::keyClicks(address, QStringLiteral("0x12"));
    QTest::keyClick(address, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !c->busy(); }));
    EXPECT_EQ(c->error(), QStringLiteral("Geçersiz EVM adresi"));
    EXPECT_TRUE(fake.requests().empty());
    // The page is never shown, so isVisible() would be false for its children in any case.
    // isHidden() tells whether the label itself was hidden. The card checks in the next test rely
    // on this too.
    EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("live-usdt-error"))->isHidden());
    // Typing one more character makes the error go away, even though the address is still not a
    // valid one.
    QTest::keyClicks(address, QStringLiteral("3"));
    EXPECT_FALSE(c->error().has_value());
}

TEST_F(BalancePagesTest, MultiBalanceShowsBothCardsOrOnlyTheNativeOne)
{
    MultiBalancePage page;
    auto *c = page.controller();
    auto *nativeCard = page.findChild<QWidget *>(QStringLiteral("multi-balance-native"));
    auto *usdtCard = page.findChild<QWidget *>(QStringLiteral("multi-balance-usdt"));
    ASSERT_TRUE(nativeCard && usdtCard);

    // With no address entered, the error is set at once and appears on the native card alone, so
    // nothing is awaited here.
    c->query();
    EXPECT_EQ(c->native().error, QStringLiteral("Lutfen genel cuzdan adresi girin."));
    EXPECT_FALSE(nativeCard->isHidden());
    EXPECT_TRUE(usdtCard->isHidden());

    // 2,500,000,000 lamports divided by 1,000,000,000 gives 2.5, shown with all nine decimals. No
    // USDT is set up for this address, and the card must then read zero with six decimals instead
    // of being hidden.
    fake.solLamports[kSol] = 2'500'000'000;
    c->setNetwork(QStringLiteral("SOL"));
    c->setAddress(kSol);
    c->query();
    ASSERT_TRUE(processEventsUntil([&] { return !c->loading(); }));
    EXPECT_EQ(c->native().value, QStringLiteral("2.500000000 SOL"));
    EXPECT_EQ(c->usdt().value, QStringLiteral("0.000000 USDT"));
    EXPECT_EQ(c->nativeTitle(), QStringLiteral("SOL ana coin"));
    EXPECT_EQ(c->usdtTitle(), QStringLiteral("USDT - SOL"));
    EXPECT_FALSE(usdtCard->isHidden());

    // Native accepted, USDT refused: both cards, the USDT one with its error.
    fake.route("POST", QStringLiteral("/sol"), [&](const RecordedRequest &r) {
        // The native and USDT lookups share this route and are told apart by the JSON-RPC method.
        // The number 7 stands where a list of token accounts belongs, so the USDT side fails while
        // the native side still gets its 1 lamport.
        if (r.json()["method"] == "getTokenAccountsByOwner")
            return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"value", 7}}}});
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"value", 1}}}});
    });
    c->query();
    ASSERT_TRUE(processEventsUntil([&] { return !c->loading(); }));
    EXPECT_EQ(c->native().value, QStringLiteral("0.000000001 SOL"));
    EXPECT_EQ(c->usdt().error, QStringLiteral("Geçersiz Solana token yanıtı"));

    // Editing the address hides both cards, so a balance is not left standing beside an address it
    // was not fetched for.
    c->setAddress(kSol + QStringLiteral("x"));
    EXPECT_TRUE(nativeCard->isHidden());
    EXPECT_TRUE(usdtCard->isHidden());

    // Bitcoin has no USDT side: the USDT entry is neither a value nor an error, and its card stays
    // hidden.
    c->setNetwork(QStringLiteral("BTC"));
    c->setAddress(QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"));
    c->query();
    ASSERT_TRUE(processEventsUntil([&] { return !c->loading(); }));
    EXPECT_EQ(c->nativeTitle(), QStringLiteral("Bitcoin BTC"));
    EXPECT_TRUE(c->native().value.has_value());
    EXPECT_FALSE(c->usdt().present());
    EXPECT_TRUE(usdtCard->isHidden());
}

// One round mixes two good chains, two bad ones and a blocked own node. After that the symbols and
// the individual fetchers are tested on their own.
TEST_F(BalancePagesTest, NetworkStatusFillsLinesAndMarksOnlyConnectedNodes)
{
    fake.bnbChainId = QStringLiteral("0x1"); // an Ethereum endpoint behind the BNB line
    // A slot of zero is treated as a failure, not as a connected node at block 0.
    fake.solSlot = 0;
    NetworkStatusController c;
    // Counts the rounds that really start: had the second checkNetworks() call not been ignored,
    // this would reach 2.
    int ownChecks = 0;
    c.setOwnNodeFetcher([&ownChecks]() -> QCoro::Task<QString> {
        ++ownChecks;
        co_return QStringLiteral("Engellendi (GENESIS_MISMATCH)");
    });
    c.checkNetworks();
    c.checkNetworks(); // ignored while a round runs
    EXPECT_TRUE(c.checking());
    ASSERT_TRUE(processEventsUntil([&] { return !c.checking(); }));
    EXPECT_EQ(ownChecks, 1);
    const auto s = c.statuses();
    EXPECT_EQ(s.value(QStringLiteral("BTC")), QStringLiteral("Bağlandı · Son blok: 870000"));
    EXPECT_EQ(s.value(QStringLiteral("ETH")), QStringLiteral("Bağlandı · Son blok: 21000000"));
    EXPECT_EQ(s.value(QStringLiteral("BNB")), NetworkStatusController::failureText());
    EXPECT_EQ(s.value(QStringLiteral("SOL")), NetworkStatusController::failureText());

    // Failures show the cloud; a blocked own node does not get the verified mark.
    EXPECT_EQ(DemoNetworkStatusPage::publicSymbol(s.value(QStringLiteral("BTC"))), QStringLiteral("check_circle"));
    // The symbol is derived from the status text, so a changed wording of the connected or failure
    // lines also affects which mark is drawn. An own node that has no text yet gets the clock
    // symbol.
    EXPECT_EQ(DemoNetworkStatusPage::publicSymbol(s.value(QStringLiteral("SOL"))), QStringLiteral("cloud_off"));
    EXPECT_EQ(DemoNetworkStatusPage::ownNetworkSymbol(s.value(QStringLiteral("ZARN"))), QStringLiteral("cloud_off"));
    EXPECT_EQ(DemoNetworkStatusPage::ownNetworkSymbol(QStringLiteral("Bağlandı · Blok #5")), QStringLiteral("verified"));
    EXPECT_EQ(DemoNetworkStatusPage::ownNetworkSymbol(QString()), QStringLiteral("schedule"));

    // An empty body, a height of zero and a non-number must each throw, so none of them can turn
    // into a "connected" line.
    for (const QByteArray &body : {QByteArray(""), QByteArray("0"), QByteArray("abc")}) {
        fake.btcTipHeight = body;
        EXPECT_THROW(runTask(PublicNetworkStatusService::fetchBitcoin()), std::exception) << body.constData();
    }
    fake.route("POST", QStringLiteral("/eth"), [](const RecordedRequest &) {
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", "0x10"}, {"error", nullptr}});
    });
    // The rule seen with balances holds here too: a usable result next to an error member, even a
    // null one, is refused.
    EXPECT_THROW(runTask(PublicNetworkStatusService::fetchEthereum()), std::exception);

    // A block number with one byte more is no block number; a deep answer is no answer.
    for (const char *height : {"0x1406f40\n", "0x1406f40\r\n", " 0x1406f40"}) {
        SCOPED_TRACE(height);
        fake.route("POST", QStringLiteral("/eth"), [height](const RecordedRequest &) {
            return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", height}});
        });
        // Apart from the added whitespace this is the very number accepted at the end of the test,
        // so the stray bytes are what causes the refusal. They must not be trimmed away.
        EXPECT_THROW(runTask(PublicNetworkStatusService::fetchEthereum()), std::exception);
    }
    fake.route("POST", QStringLiteral("/eth"), [](const RecordedRequest &) {
        return FakeResponse::text(deepJsonRpcReply(1), 200, "application/json");
    });
    EXPECT_THROW(runTask(PublicNetworkStatusService::fetchEthereum()), std::exception);
    // The same route now gives a well-formed answer, which shows that the refusals above came from
    // the reply bodies. 0x1406f40 is 21000000 in decimal.
    fake.route("POST", QStringLiteral("/eth"), [](const RecordedRequest &) {
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", "0x1406f40"}});
    });
    EXPECT_EQ(runTask(PublicNetworkStatusService::fetchEthereum()), QStringLiteral("Bağlandı · Son blok: 21000000"));
}

TEST_F(BalancePagesTest, NetworkStatusPageOffline)
{
    Platform::setHttp(nullptr); // nothing routed: every public request fails
    // The returned transport is kept so that its routes can be emptied. Requests then fail without
    // reaching a real network.
    auto routing = fake.installRoutes();
    routing->clearRoutes();
    DemoNetworkStatusPage page;
    // The own node is asked through its own fetcher, not through the public routes, so its line
    // must succeed while the public ones fail. The fetcher has to be set before the round starts.
    page.controller()->setOwnNodeFetcher([]() -> QCoro::Task<QString> { co_return QStringLiteral("Bağlandı · Blok #1"); });
    page.controller()->checkNetworks();
    ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->checking(); }));
    auto *btc = page.findChild<ZarnGlassRow *>(QStringLiteral("network-status-line-btc"));
    ASSERT_NE(btc, nullptr);
    EXPECT_EQ(btc->displayedSubtitle(), NetworkStatusController::failureText());
    auto *own = page.findChild<ZarnGlassRow *>(QStringLiteral("network-status-line-zarn"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->displayedSubtitle(), QStringLiteral("Bağlandı · Blok #1"));
}

// Clicks each of the four entries and expects one new top-level window from it. The count is taken
// again on each pass, so windows left open by earlier clicks do not distort it.
TEST_F(BalancePagesTest, NetworkStatusEntriesOpenTheirPages)
{
    QWidget host;
    // The host owns the page as its parent, so the page is deleted when the host leaves scope.
    auto *page = new DemoNetworkStatusPage(&host);
    for (const char *name : {"network-status-balance", "network-status-usdt", "network-status-assets", "network-status-transfer"}) {
        SCOPED_TRACE(name);
        auto *button = page->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
        const int before = QApplication::topLevelWidgets().size();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before + 1);
    }
}
