/*
 * Follows the cancelling of an open order that the relay holds. The fixture stores an account with
 * one order at the test relay and pulls it into a bare state, so both hold the order before a test
 * starts. Cancelling goes through ZarnSpotTradeController: it asks for confirmation, posts the
 * cancel and, if the relay accepts, pulls the account again, and it is that pull which removes the
 * order and its lock from the state. The tests judge this by the requests the relay recorded, the
 * confirmations and the notices.
 */
#include "home/home_test_support.h"
#include "home/spot_trade_controller.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// One synced open order at the relay, pulled into a bare home.
class HomeOpenOrdersTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        ZarnAccountStatePush push;
        push.accountId = QStringLiteral("acc_1");
        push.username = QStringLiteral("ayse");
        push.lockedBalances.insert(QStringLiteral("USDT"), 2.5);
        push.openOrders.push_back(order());
        ASSERT_TRUE(runTask(client.pushAccountState(push)));
        ZarnHomeState &s = bareState();
        QObject::connect(&s, &ZarnHomeState::noticeRequested, [this](const QString &t) { notices << t; });
        runTask(s.pullLiveCrossDevicePortfolio());
        settle(s);
        // A fatal failure in SetUp skips the test body, so no test runs with spot still null.
        ASSERT_EQ(s.openOrders().size(), 1u);
        spot = &spotTradeControllerFor(s);
    }
    static Json order()
    {
        // The lock is quantity times limit price, 5 * 0.5 = 2.5 USDT, the same amount SetUp pushes
        // as locked balance.
        return Json{{"orderId", "ord-7"},      {"side", "BUY"},         {"quantity", 5},     {"baseSymbol", "ZARN"},
                    {"limitPrice", 0.5},       {"lockedAmount", 2.5},   {"lockedAsset", "USDT"}, {"status", "OPEN"}};
    }
    int cancelsSent() const { return int(relay.requestsTo(QStringLiteral("/api/v51/exchange/order/cancel")).size()); }
    // Pulls and pushes share this path and differ in the method alone: GET reads the record, POST
    // writes it.
    int pulls() const
    {
        int n = 0;
        for (const auto &r : relay.requestsTo(QStringLiteral("/api/v1/account/state")))
            n += r.method == "GET" ? 1 : 0;
        return n;
    }

    ZarnSpotTradeController *spot = nullptr;
    QStringList notices;
};

TEST_F(HomeOpenOrdersTest, ConfirmedCancelAsksTheRelayThenPullsOnce)
{
    const double usdtBefore = state->balances().value(QStringLiteral("USDT"));
    const int pullsBefore = pulls();
    runTask(spot->cancelSyncedOpenOrder(state->openOrders().front()));

    EXPECT_EQ(confirms, QStringList{QString::fromUtf8("Emir İptal Onayı|BUY 5 ZARN @ $0.5 emri iptal edilecek ve kilitli 2.5 USDT "
                                                      "kullanılabilir bakiyenize iade edilecektir.")});
    const auto sent = relay.requestsTo(QStringLiteral("/api/v51/exchange/order/cancel"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, QByteArray(R"({"accountId":"acc_1","username":"ayse","orderId":"ord-7"})"));
    EXPECT_EQ(pulls(), pullsBefore + 1);
    EXPECT_TRUE(state->openOrders().empty()) << "the pulled record no longer holds the order";
    EXPECT_DOUBLE_EQ(state->lockedBalances().value(QStringLiteral("USDT")), 0) << "the relay released the lock";
    EXPECT_TRUE(spot->lockedBalancesSummary().isEmpty());
    EXPECT_EQ(notices.last(), QString::fromUtf8("Emir iptal edildi (ord-7). Kilitli 2.5 USDT kullanılabilir bakiyeye iade edildi."));
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("USDT")), usdtBefore) << "the relay owns the locked amount";
}

// A cancel confirmed while a timer pull runs: that pull read the record before the
// cancel, so another follows it and the row goes with it.
TEST_F(HomeOpenOrdersTest, ACancelDuringARunningPullIsFollowedByAnotherPull)
{
    auto holding = std::make_shared<HoldingTransport>(refusing);
    holding->holdPath = QStringLiteral("/api/v1/account/state");
    holding->holdMethod = "GET";
    // Holds the answer and not the request, so the relay has already read the record, with the
    // order in it, when the cancel comes.
    holding->holdAnswer = true;
    Platform::setHttp(holding);
    const int pullsBefore = pulls();
    state->startPull();
    ASSERT_TRUE(waitUntil([&] { return holding->held == 1; })) << "the relay's answer, order included, waits";
    // The cancel and the pull after it must pass while the first answer is still held.
    holding->holding = false; // only that one
    runTask(spot->cancelSyncedOpenOrder(order()));
    ASSERT_EQ(cancelsSent(), 1);
    holding->release();
    settle(*state);
    Platform::setHttp(refusing);
    // One is the held pull, the other the pull that follows the cancel. Without the second, the
    // late answer would leave the cancelled order in the list.
    EXPECT_EQ(pulls(), pullsBefore + 2);
    EXPECT_TRUE(state->openOrders().empty()) << "the pull after the cancel removed the row";
    EXPECT_TRUE(state->openOrderLines().isEmpty());
}

TEST_F(HomeOpenOrdersTest, FailedCancelKeepsTheOrderAndPullsNothing)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        Json order;
    };
    const Case cases[] = {
        {"no reply", [this] {
             // Refuses only posts to the cancel path. A pull would still reach the relay and be
             // counted, so the check that none was made holds for this case too.
             refusing->refusePosts = true;
             refusing->refusePath = QStringLiteral("/api/v51/exchange/order/cancel");
         }, order()},
        {"unknown order (404)", [] {}, [] {
             Json o = order();
             o["orderId"] = "ord-unknown";
             return o;
         }()},
        {"ok false", [this] { relay.routeJson("POST", QStringLiteral("/api/v51/exchange/order/cancel"), nlohmann::json{{"ok", false}}); }, order()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Arranged inside the loop, so one case's setup is not in force for those before it. The
        // "ok false" route is not taken back, so that case has to stay last.
        c.arrange();
        notices.clear();
        const int pullsBefore = pulls();
        runTask(spot->cancelSyncedOpenOrder(c.order));
        EXPECT_EQ(notices, QStringList{QString::fromUtf8("Emir iptal edilemedi. Sunucu bağlantısını kontrol edin.")});
        EXPECT_EQ(pulls(), pullsBefore);
        ASSERT_EQ(state->openOrders().size(), 1u);
        EXPECT_EQ(relay.accountById(QStringLiteral("acc_1"))->record["openOrders"].size(), 1u);
        refusing->refusePosts = false;
    }
}

TEST_F(HomeOpenOrdersTest, DeclinedOrIdlessCancelSendsNothing)
{
    approve = false;
    runTask(spot->cancelSyncedOpenOrder(order()));
    EXPECT_EQ(confirms.size(), 1);
    approve = true;
    // No id field, an empty id, a null id and a value that is no object: each must end before the
    // confirmation, so the count stays at the 1 from the declined cancel.
    for (const Json &o : {Json{{"side", "BUY"}}, Json{{"orderId", ""}}, Json{{"orderId", nullptr}}, Json::array()})
        runTask(spot->cancelSyncedOpenOrder(o));
    EXPECT_EQ(confirms.size(), 1) << "an order without an id asks nothing";
    EXPECT_EQ(cancelsSent(), 0);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(HomeOpenOrdersTest, LockedSummaryAndLocalLineRemovalPushes)
{
    EXPECT_EQ(spot->lockedBalancesSummary(), QString::fromUtf8("Emirlerde Kilitli Bakiye: 2.5000 USDT"));
    EXPECT_EQ(ZarnSpotTradeController::orderTitle(order()), QStringLiteral("BUY 5 ZARN @ $0.5"));
    EXPECT_EQ(ZarnSpotTradeController::orderField(Json::object(), "status"), QStringLiteral("null"));

    const auto pushesNow = [this] {
        int n = 0;
        for (const auto &r : relay.requestsTo(QStringLiteral("/api/v1/account/state")))
            n += r.method == "POST" ? 1 : 0;
        return n;
    };
    // Taken before both removals, so the single push expected at the end also shows that index 5
    // pushed nothing.
    const int pushesBefore = pushesNow();
    ASSERT_EQ(state->openOrderLines().size(), 1);
    spot->removeLocalOrderLine(5);
    EXPECT_EQ(state->openOrderLines().size(), 1) << "an index past the lines changes nothing";
    spot->removeLocalOrderLine(0);
    EXPECT_TRUE(state->openOrderLines().isEmpty());
    settle(*state);
    EXPECT_EQ(pushesNow(), pushesBefore + 1);
}

} // namespace
} // namespace zarn::test
