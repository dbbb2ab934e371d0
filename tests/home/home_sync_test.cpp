/*
 * Checks that a home state stays in step with a fake relay and a fake chain: session locks, unlock
 * requests, account records, custody moves, chain balances. A test takes a bare state or a shown
 * home from the fixture, shapes what the fakes answer, drives a pull, push or tick, and compares
 * the state with what the relay or chain holds. Record epochs are whole seconds of the fake clock,
 * so tests step that clock where one record has to be newer than another. Requests finish on the
 * event loop, which is why operations are followed by settle or waitUntil before their results are
 * checked.
 */
#include "home/home_test_support.h"

#include "frame/kit/transient_notice.h"
#include "records/secure_vault_page_controller.h"
#include "wallet/keys/address_engine.h"

#include <QLabel>
#include <QToolButton>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// The home's vault state over a custody engine of the test's own.
class EngineVaultSync final : public ZarnHomeVaultSync {
public:
    explicit EngineVaultSync(ZarnAssetVaultEngine *engine) : m_engine(engine) {}
    void applySyncedVaultState(const QMap<QString, double> &balances, const std::vector<Json> &history) override
    {
        m_engine->applySyncedVaultState(balances, history);
    }
    QMap<QString, double> vaultBalances() const override { return m_engine->vaultBalances().toMap(); }
    std::vector<Json> exportVaultHistoryJson() const override
    {
        // The home expects a vector, whatever container the engine exports, so the entries are
        // copied over one by one in the engine's order.
        std::vector<Json> out;
        for (const auto &entry : m_engine->exportVaultHistoryJson())
            out.push_back(entry);
        return out;
    }

private:
    ZarnAssetVaultEngine *m_engine;
};

// Awaits the task and drops its bool. The flag turns true after the task has ended, so a test can
// poll it with waitUntil while the task is still suspended. If the task throws, the flag stays
// false. It is written through a plain pointer, so it has to outlive the coroutine.
QCoro::Task<void> runToFlag(QCoro::Task<bool> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

class HomeSyncTest : public HomeFixture {
protected:
    // Notices the state asked for, in order.
    void listen(ZarnHomeState &s)
    {
        // The state is also the context object, so both connections end with it. The notices live
        // in the fixture and add up across states until a test clears them.
        QObject::connect(&s, &ZarnHomeState::noticeRequested, &s, [this](const QString &text) { notices << text; });
        QObject::connect(&s, &ZarnHomeState::unlockNoticeRequested, &s, [this] { ++unlockNotices; });
    }
    // The relay answers the account's record with this content.
    void serveRecord(const Json &account)
    {
        // The record is ordered JSON while the route takes the plain kind; going through text
        // converts one into the other.
        relay.routeJson("GET", QStringLiteral("/api/v1/account/state"),
                        nlohmann::json::parse(Json{{"ok", true}, {"account", account}}.dump()));
    }
    static Json record(qint64 epoch)
    {
        return Json{{"accountId", "acc_1"}, {"username", "ayse"}, {"updatedAtEpochSec", epoch}};
    }
    // Another device's push: the relay's record at the current second.
    void pushFromElsewhere(bool easyMode, double vaultZarn)
    {
        // Uses the client directly, so the home state learns of the change only by pulling. It is
        // a push like the home's own, so tests switch refusePosts off before calling it.
        ZarnAccountStatePush push;
        push.accountId = QStringLiteral("acc_1");
        push.username = QStringLiteral("ayse");
        push.settings = Json{{"easyMode", easyMode}};
        push.vaultBalances.insert(QStringLiteral("ZARN"), vaultZarn);
        ASSERT_TRUE(runTask(client.pushAccountState(push)));
    }
    void pull(ZarnHomeState &s)
    {
        // The pull itself is awaited here; settle then waits for other requests that the state
        // still has in flight.
        runTask(s.pullLiveCrossDevicePortfolio());
        settle(s);
    }
    qint64 nowSec() const { return clock->nowUtc().toSecsSinceEpoch(); }

    QStringList notices;
    int unlockNotices = 0;
};

// Each case starts a home whose session is in order, lets arrange disturb it or not, and gives the
// state a single tick to react.
TEST_F(HomeSyncTest, HeartbeatLocksFailClosedWhenTheSessionCannotBeConfirmed)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString notice;
        bool locks;
    };
    const QString failClosed = QStringLiteral("Sunucu oturumu doğrulanamadığı için güvenlik nedeniyle oturum kilitlendi (Fail-Closed).");
    const std::vector<Case> cases = {
        {"the session is this device's", [] {}, QString(), false},
        {"the relay does not answer",
         [this] { relay.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, {}, -1}); },
         failClosed, true},
        {"another device signed in",
         [this] {
             // An empty secure store makes this guard a different device to the relay, and its
             // sign-in takes the session over. The case belongs at the end of the list, because
             // the loop does not sign this device in again.
             auto other = newGuard(std::make_shared<InMemorySecureStore>());
             ASSERT_TRUE(signIn(*other, QStringLiteral("ayse"), QStringLiteral("Sifre-1234!"), totp).mayProceed());
         },
         relay.revocationNotice, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Notices, lock count and lock reasons are fixture members and would otherwise carry the
        // last case's lock into this one.
        notices.clear();
        locks = 0;
        lockReasons.clear();
        relay.clearFaults();
        ZarnHomeState &s = bareState();
        // Listening begins before start, so a notice raised during start-up is caught too.
        listen(s);
        s.start();
        // Start-up requests have to be back before arrange runs; otherwise the fault could hit
        // them instead of the heartbeat under test.
        settle(s);
        c.arrange();
        tick(s);
        EXPECT_EQ(locks > 0, c.locks) << "within one 5 s tick";
        if (c.locks) {
            EXPECT_TRUE(notices.contains(c.notice)) << notices.join(QLatin1Char('|')).toStdString();
            // The notice goes with the home: the sign-in screen is handed the same words.
            EXPECT_EQ(lockReasons.value(0), c.notice);
        }
        relay.clearFaults();
        // A new guard over the same session store keeps what the old guard concluded in this case
        // out of the next one.
        guard = newGuard(sessionBackend);
    }
}

TEST_F(HomeSyncTest, OneNoticePerPassForNewUnlockRequestsAndTheBadgeCounts)
{
    struct Step {
        QStringList ids;
        int notices;
        int count;
    };
    // Notices follow ids not seen before, the count follows the list's length. r1 and r2 are new
    // together and give one notice; adding r3 gives one more; r3 alone is already known and gives
    // none, while the count drops to 1. Two requests without an id count as 2 but raise nothing.
    const Step steps[] = {{{"r1", "r2"}, 1, 2}, {{"r1", "r2", "r3"}, 1, 3}, {{"r3"}, 0, 1}, {{"", ""}, 0, 2}};
    ZarnHome &h = makeHome(0);
    ZarnHomeState &s = h.state();
    listen(s);
    settle(s);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.ids.join(QLatin1Char(',')).toStdString());
        nlohmann::json pending = nlohmann::json::array();
        // An empty id in the table leaves the requestId field out of the entry altogether, rather
        // than sending an empty one.
        for (const QString &id : step.ids)
            pending.push_back(id.isEmpty() ? nlohmann::json{{"origin", "https://site.example"}}
                                           : nlohmann::json{{"requestId", id.toStdString()}, {"origin", "https://site.example"}});
        relay.routeJson("GET", QStringLiteral("/api/v51/vault/unlock/requests"), {{"ok", true}, {"pending", pending}});
        // The counter runs on through all steps, so each step is judged by the difference.
        const int before = unlockNotices;
        pull(s);
        EXPECT_EQ(unlockNotices - before, step.notices);
        EXPECT_EQ(s.pendingUnlockCount(), step.count);
    }
    // The persistent notice with its action, and the app bar's badge.
    relay.routeJson("GET", QStringLiteral("/api/v51/vault/unlock/requests"),
                    {{"ok", true}, {"pending", {{{"requestId", "a"}}, {{"requestId", "b"}}, {{"requestId", "c"}}}}});
    pull(s);
    auto *notice = ZarnTransientNotice::current(&h);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->persistent());
    EXPECT_EQ(notice->text(), QStringLiteral("Yeni Güvenli Kasa açma isteği geldi"));
    ASSERT_NE(notice->findChild<QWidget *>(QStringLiteral("zarn-transient-notice-action")), nullptr);
    auto *badge = h.findChild<QLabel *>(QStringLiteral("appbar-zarn-trust-approvals-badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), QStringLiteral("3"));
    EXPECT_TRUE(h.findChild<QToolButton *>(QStringLiteral("appbar-zarn-trust-approvals-btn"))->property("amber").toBool());
    // With nothing pending the badge has to disappear, not stay behind with a zero.
    relay.routeJson("GET", QStringLiteral("/api/v51/vault/unlock/requests"), {{"ok", true}, {"pending", nlohmann::json::array()}});
    pull(s);
    EXPECT_FALSE(badge->isVisible());
}

TEST_F(HomeSyncTest, DisplayIdComesFromTheAccountElseFromTheWalletAddress)
{
    const QString address = QStringLiteral("ZARN1") + QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    struct Case {
        QString accountId;
        QString address;
        QString expected;
    };
    // An account id is trimmed and upper-cased. Both "default" and an empty id count as no account
    // and fall back to the last ten characters of the address: the long one ends in ef01234567 and
    // gives ZARN-EF01234567, while ZARN1short has exactly ten characters and is used whole.
    // Without an address the fixed local name remains.
    const Case cases[] = {
        {QStringLiteral("abc"), address, QStringLiteral("ZARN-ABC")},
        {QStringLiteral(" abc "), address, QStringLiteral("ZARN-ABC")},
        {QStringLiteral("default"), address, QStringLiteral("ZARN-") + address.right(10).toUpper()},
        {QStringLiteral("default"), QString(), QStringLiteral("ZARN-TESTNET-LOCAL")},
        {QString(), QStringLiteral("ZARN1short"), QStringLiteral("ZARN-ZARN1SHORT")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.accountId.toStdString() + "/" + c.address.toStdString());
        EXPECT_EQ(ZarnHomeState::displayAccountId(c.accountId, c.address), c.expected);
    }
    accountId = QStringLiteral("abc");
    ZarnHomeState &s = bareState();
    EXPECT_EQ(s.canonicalSyncAccountId(), QStringLiteral("abc")) << "the relay hears the account's own id";
    // The state asks for the id through the fixture's callback, so the change reaches the state
    // that already exists.
    accountId = QStringLiteral("default");
    EXPECT_EQ(s.canonicalSyncAccountId(), s.activeAccountId());
}

TEST_F(HomeSyncTest, OlderRecordsChangeNothingAndTheSameEpochAppliesAgain)
{
    ZarnHomeState &s = bareState();
    struct Step {
        qint64 epoch;
        double locked;
        double expected;
    };
    // Only a strictly older epoch is turned away. Epoch 200 sets 1.0, epoch 100 is ignored and
    // leaves 1.0, and a second record of epoch 200 is applied and sets 3.0.
    const Step steps[] = {{200, 1.0, 1.0}, {100, 2.0, 1.0}, {200, 3.0, 3.0}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.epoch);
        Json account = record(step.epoch);
        account["lockedBalances"] = Json{{"ZARN", step.locked}};
        account["openOrders"] = Json::array({Json{{"side", "BUY"}, {"quantity", 2}, {"baseSymbol", "ZARN"}, {"limitPrice", 0.5}}});
        serveRecord(account);
        pull(s);
        EXPECT_EQ(s.lockedBalances().value(QStringLiteral("ZARN")), step.expected);
        // The ignored record must not pull the remembered epoch back to 100 either, or records
        // between 100 and 200 would be let in afterwards.
        EXPECT_EQ(s.lastSyncEpoch(), 200);
    }
    // The order was applied twice, at the first and third step, yet appears once: a record
    // replaces the list and does not add to it. The served order has no field for the value in
    // brackets, which therefore prints as (null).
    EXPECT_EQ(s.openOrderLines(), QStringList{QStringLiteral("BUY 2 ZARN @ $0.5 (null)")});
}

TEST_F(HomeSyncTest, PushBodyIsExact)
{
    ZarnHomeState &s = bareState();
    // Recording an activity is what sets off the push; the test makes no separate call for it.
    s.record(QStringLiteral("Gönder"), QStringLiteral("ZARN"), QStringLiteral("zarn-testnet-lab-1"), QStringLiteral("abc"), 1.5);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &r : relay.requestsTo(QStringLiteral("/api/v1/account/state")))
            if (r.method == "POST")
                return true;
        return false;
    }));
    QByteArray body;
    for (const auto &r : relay.requestsTo(QStringLiteral("/api/v1/account/state")))
        if (r.method == "POST")
            body = r.body;
    // Compared byte for byte, so the order of keys and number forms such as 0.0 are part of the
    // contract. The epoch can be read from the clock after the push because nothing in this test
    // advances it.
    const QByteArray expected =
        QByteArray(R"({"accountId":"acc_1","username":"ayse","balances":{"BNB":0.0,"BTC":0.0,"ETH":0.0,"SOL":0.0,"USDT":0.0,"ZARN":0.0},)"
                   R"("lockedBalances":{},"vaultBalances":{},"vaultHistory":[],"openOrders":[],)"
                   R"("activities":[{"time":"2026-03-01T12:00:07.000Z","kind":"Gönder","coin":"ZARN","network":"zarn-testnet-lab-1",)"
                   R"("details":"abc","status":"Demo tamamlandı","quantity":1.5,"fee":0.0}],"settings":{"easyMode":true},"updatedAtEpochSec":)") +
        QByteArray::number(nowSec()) + "}";
    EXPECT_EQ(body, expected);
}

// A pull must not undo what this device changed meanwhile: the mode switch, a custody
// deposit whose push never arrived.
TEST_F(HomeSyncTest, LocalChangesSurviveLaterPullsOfOlderRecords)
{
    struct Case {
        const char *name;
        bool pushArrives;
    };
    for (const Case &c : {Case{"the switch's push arrives", true}, Case{"the switch's push is lost", false}}) {
        SCOPED_TRACE(c.name);
        refusing->refusePosts = false;
        pushFromElsewhere(true, 0);
        // Puts the switch into a later second than the relay's record, which makes that record the
        // older of the two.
        clock->advance(std::chrono::seconds(10));
        ZarnHomeState &s = bareState();
        pull(s);
        ASSERT_TRUE(s.easyMode());
        // Set after the first pull and right before the switch, so it is the switch's own push
        // that gets through or is lost.
        refusing->refusePosts = !c.pushArrives;
        // The refusal count runs on through the whole test, hence the comparison with its value
        // before the switch.
        const int refusedBefore = refusing->refused;
        s.setEasyMode(false);
        settle(s);
        if (c.pushArrives)
            EXPECT_EQ(relayRecord()["settings"]["easyMode"], false) << "the switch is pushed";
        else
            EXPECT_EQ(refusing->refused, refusedBefore + 1) << "the switch tried to push";
        // With the record at second T, the switch falls at T+10 and the pulls at T+15, T+20 and
        // T+25. When the push was lost, the relay still answers easyMode true each time, and no
        // later pull may accept it merely because time has passed.
        for (int i = 0; i < 3; ++i) {
            clock->advance(std::chrono::seconds(5));
            pull(s);
            EXPECT_FALSE(s.easyMode()) << "pull " << i + 1;
        }
    }

    // A deposit whose push failed, then an older relay record; and a pull that began
    // before the deposit and brings a record of the same second.
    for (bool pullFirst : {false, true}) {
        SCOPED_TRACE(pullFirst ? "pull begun before the deposit" : "older record after the deposit");
        refusing->refusePosts = false;
        clock->advance(std::chrono::seconds(10));
        pushFromElsewhere(true, 5);
        ZarnHomeState &s = bareState();
        pull(s);
        ASSERT_EQ(vault->vaultBalances().value(QStringLiteral("ZARN")), 5);
        // When the pull begins first, the clock stays put, so record and deposit share one second.
        // A record of an equal epoch is normally applied, so comparing epochs alone would bring
        // the old 5 back over the 8.
        if (!pullFirst)
            clock->advance(std::chrono::seconds(10));
        refusing->refusePosts = true;
        // Starts the pull without waiting for it, so that the deposit below happens while the
        // relay's answer is still under way.
        if (pullFirst)
            s.startPull();
        // The deposit by hand: vault from 5 to 8, wallet to 2, and the state is told last, when
        // both sides already agree. The push is refused, so the relay keeps saying 5.
        vault->setVaultBalance(QStringLiteral("ZARN"), 8);
        s.balances().set(QStringLiteral("ZARN"), 2);
        s.custodyVaultChanged();
        settle(s);
        if (!pullFirst)
            pull(s);
        EXPECT_EQ(vault->vaultBalances().value(QStringLiteral("ZARN")), 8) << "the deposit stays";
        EXPECT_EQ(s.balances().value(QStringLiteral("ZARN")), 2);
    }
}

// A pull that lands while the custody page waits for the relay's report must not put
// back the vault of before: the wallet would stay debited and the vault uncredited,
// and the next push would spread that.
TEST_F(HomeSyncTest, APullDuringACustodyReportLeavesVaultWalletAndRelayInAgreement)
{
    struct Case {
        const char *name;
        bool withdraw;
        double wallet;
        double vault;
    };
    // The wallet starts at 10. A deposit of 4 takes it to 6 and the vault from 0 to 4; a
    // withdrawal of 3 takes it to 13 and the vault from 5 to 2.
    for (const Case &c : {Case{"deposit of 4", false, 6, 4}, Case{"withdrawal of 3", true, 13, 2}}) {
        SCOPED_TRACE(c.name);
        const QString path = c.withdraw ? QStringLiteral("/api/v1/vault/withdraw") : QStringLiteral("/api/v1/vault/deposit");
        ZarnAccountStatePush push;
        push.accountId = QStringLiteral("acc_1");
        push.username = QStringLiteral("ayse");
        push.balances.insert(QStringLiteral("ZARN"), 10);
        push.vaultBalances.insert(QStringLiteral("ZARN"), c.withdraw ? 5 : 0);
        ASSERT_TRUE(runTask(client.pushAccountState(push)));

        ZarnAssetVaultEngine engine(clock);
        // The state's pulls and the custody page must work on one and the same engine; with the
        // fixture's in-memory vault a pull could never collide with the page's move.
        ZarnHomeState &s = bareState([&](ZarnHomeServices &services) { services.vault = std::make_shared<EngineVaultSync>(&engine); });
        s.balances().set(QStringLiteral("ZARN"), 10);
        pull(s);
        ASSERT_EQ(engine.balanceOf(QStringLiteral("ZARN")), c.withdraw ? 5 : 0);
        // The custody move has to fall in a later second than the record pushed above.
        clock->advance(std::chrono::seconds(10));

        // Wired as the home wires the custody page.
        ZarnSecureVaultInputs inputs;
        inputs.wallet = &s.balances();
        inputs.prices.insert(QStringLiteral("ZARN"), 1.0);
        inputs.confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        // Both callbacks lead to the state that does the pulling. The engine moves before the
        // relay has answered the report, so the state needs word of the change while it is still
        // open as well as when it is done.
        inputs.onChanging = [&s] { s.noteLocalChange(); };
        inputs.onChanged = [&s] { s.custodyVaultChanged(); };
        inputs.syncAccountId = QStringLiteral("acc_1");
        inputs.accountName = QStringLiteral("ayse");
        ZarnSecureVaultServices vaultServices;
        vaultServices.engine = &engine;
        vaultServices.relay = &client;
        vaultServices.clock = clock;
        ZarnSecureVaultPageState page(std::move(inputs), std::move(vaultServices));
        ZarnVaultWithdrawSheetState sheet(&page);

        // Holds just the custody report's path; the requests of the pull have other paths and pass
        // straight through to the inner transport.
        auto holding = std::make_shared<HoldingTransport>(refusing);
        holding->holdPath = path;
        Platform::setHttp(holding);
        bool done = false;
        QCoro::Task<void> moving;
        if (c.withdraw) {
            // The sheet takes coin and amount from its own fields, so both have to be set before
            // withdraw starts. A deposit gets them as arguments.
            sheet.setCoin(QStringLiteral("ZARN"));
            sheet.setAmountText(QStringLiteral("3"));
            moving = runToFlag(sheet.withdraw(), &done);
        } else {
            moving = runToFlag(page.deposit(QStringLiteral("ZARN"), QStringLiteral("4")), &done);
        }
        ASSERT_TRUE(waitUntil([&] { return holding->held == 1; })) << "the report waits at the relay";
        // The engine has already moved although the report is still parked, which opens the gap
        // the next pull falls into.
        EXPECT_EQ(engine.balanceOf(QStringLiteral("ZARN")), c.vault);

        // The report has not reached the relay, so its record still says 0 for the deposit case
        // and 5 for the withdrawal. Applying that would undo the move in the vault and leave the
        // wallet changed.
        pull(s);
        EXPECT_EQ(engine.balanceOf(QStringLiteral("ZARN")), c.vault) << "the pull keeps the local change";

        holding->release();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The flag covers the custody call alone; the push that carries the new balances to the
        // relay may still be in flight, and the record is read below.
        settle(s);
        Platform::setHttp(refusing);
        EXPECT_EQ(engine.balanceOf(QStringLiteral("ZARN")), c.vault);
        EXPECT_EQ(s.balances().value(QStringLiteral("ZARN")), c.wallet);
        EXPECT_EQ(relayRecord()["vaultBalances"]["ZARN"], c.vault);
        EXPECT_EQ(relayRecord()["balances"]["ZARN"], c.wallet);
    }
}

TEST_F(HomeSyncTest, SigningIdentityLoadsEvenWhenDemoFundingIsRefused)
{
    struct Case {
        const char *name;
        double zarn;
        bool funded;
    };
    // Both cases share the fixture's ledger and key store. The refused one goes first and so finds
    // a ledger that the other has not funded yet.
    for (const Case &c : {Case{"above the demo genesis", 2e7, false}, Case{"ordinary balance", 1.0, true}}) {
        SCOPED_TRACE(c.name);
        ZarnHomeState &s = bareState();
        s.balances().set(QStringLiteral("ZARN"), c.zarn);
        runTask(s.initBackgroundSigningIdentity());
        ASSERT_TRUE(ZarnAddressEngine::isValidCanonicalAddress(s.walletAddress())) << s.walletAddress().toStdString();
        EXPECT_EQ(s.signingSeed().size(), 64u);
        EXPECT_FALSE(s.publicKeyHex().isEmpty());
        EXPECT_EQ(ledger.balanceUnitsOf(s.walletAddress()) > 0, c.funded);
        if (!c.funded) {
            // Asks the ledger directly for the same amount, 2e7 × 1e8 = 2e15 units. The throw
            // shows that the missing balance comes from a real refusal and that the identity
            // loaded in spite of it.
            EXPECT_ANY_THROW(ledger.ensureInitialUserBalance(s.walletAddress(), qint64(c.zarn * 1e8))) << "the ledger refuses this funding";
        }
        // The bridge knows the wallet by the display id, which is acc_1 upper-cased behind the
        // ZARN- prefix.
        EXPECT_EQ(s.ecosystemBridge().walletAddress(QStringLiteral("ZARN-ACC_1")), s.walletAddress());
        // Registration with the relay can finish after the identity call has returned, so it is
        // waited for before the relay's record is read. The key joins account id and address, so
        // it names the pair that was registered.
        EXPECT_TRUE(waitUntil([&] { return s.registeredAddressKey() == QStringLiteral("acc_1|") + s.walletAddress(); }));
        EXPECT_EQ(QString::fromStdString(relayRecord()["zarnAddress"].get<std::string>()), s.walletAddress());
    }
}

TEST_F(HomeSyncTest, ChainBalancesComeFromTheUnifiedAssets)
{
    ZarnHomeState &s = bareState();
    // The wallet address must exist first, because the chain's answer below has to name it.
    runTask(s.initBackgroundSigningIdentity());
    const QString address = s.walletAddress();
    // Replaces the fake's own balance answer with one that names this wallet and the pinned
    // genesis. Amounts are in units of 1e-8: 150000000 becomes 1.5 BTC and 250000000 becomes 2.5
    // ZARN.
    chain.route("GET", QStringLiteral("/v1/rpc/wallet/balance"), [address](const RecordedRequest &) {
        return FakeResponse::json({{"ok", true},
                                   {"chain_id", "zarn-testnet-lab-1"},
                                   {"genesis_hash", Kw6Config::current().pinnedGenesis.toStdString()},
                                   {"mainnet_status", "BLOCKED"},
                                   {"address", address.toStdString()},
                                   {"height", 120},
                                   {"unified_assets",
                                    {{"BTC", {{"available", 150000000}, {"locked", 0}}}, {"ZARN", {{"available", 250000000}, {"locked", 0}}}}}});
    });
    runTask(s.refreshKw6BlockchainConnectionStatus());
    EXPECT_TRUE(s.chainConnected());
    EXPECT_EQ(s.balances().value(QStringLiteral("BTC")), 1.5);
    EXPECT_EQ(s.balances().value(QStringLiteral("ZARN")), 2.5);
    EXPECT_EQ(s.onChainBalance(), 2.5);
}

TEST_F(HomeSyncTest, QuietTicksRebuildNothingAndPassesDoNotPileUp)
{
    ZarnHomeState &s = bareState();
    s.start();
    settle(s);
    // Lets the first passes after the start make their changes, so that the rebuild count is taken
    // from a home at rest.
    for (int i = 0; i < 3; ++i)
        tick(s);
    const int rebuilds = s.rebuildCount();
    // Pushes go to the same path, so only the GET requests are counted as pulls.
    const auto gets = [&] {
        int n = 0;
        for (const auto &r : relay.requestsTo(QStringLiteral("/api/v1/account/state")))
            n += r.method == "GET" ? 1 : 0;
        return n;
    };
    const int pullsBefore = gets();
    for (int i = 0; i < 10; ++i)
        tick(s);
    EXPECT_EQ(s.rebuildCount(), rebuilds) << "ten quiet ticks";
    EXPECT_EQ(gets() - pullsBefore, 10);
    // No events run between these three calls, so the first pull cannot finish. The second and
    // third tick find it running and skip theirs, which makes 10 + 1 = 11 reads.
    s.tick();
    s.tick();
    s.tick();
    settle(s);
    EXPECT_EQ(gets() - pullsBefore, 11) << "a tick that finds a pull running skips it";
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Three status refreshes asked for while the first still runs: the last one's pass
// reads what the chain holds by then. The third used to be dropped once a second pass
// ran, and the balance it was asked to show stayed unread until the next timer.
TEST_F(HomeSyncTest, ARefreshAskedForDuringTheSecondPassGetsAPassOfItsOwn)
{
    ZarnHome &h = makeHome();
    ZarnHomeState &s = h.state();
    // Start-up passes must be over before the handshakes are counted, or one of them would be
    // taken for a pass asked for below.
    settle(s);
    const QString address = s.walletAddress();
    const auto reads = [&](const char *path) {
        int n = 0;
        for (const auto &r : chain.requests())
            n += r.path == QLatin1String(path) ? 1 : 0;
        return n;
    };
    // A pass opens with one handshake and reads the balance three times.
    const char *handshake = "/v1/rpc/network/canonical-connection-handshake";
    const char *balance = "/v1/rpc/wallet/balance";
    // Every balance answer leaves the fake at once but reaches the home 300 ms later.
    chain.injectFault({FakeFault::DelayHead, std::chrono::milliseconds(300), 0, {}, QString::fromLatin1(balance), -1});
    // Balances are keyed by the lower-case address and held in units of 1e-8, so this is 1.0 ZARN.
    chain.balances[address.toLower()][QStringLiteral("ZARN")] = 100'000'000;
    const int passes = reads(handshake);
    s.startStatusRefresh();
    ASSERT_TRUE(waitUntil([&] { return reads(handshake) > passes; }));
    s.startStatusRefresh(); // asked during the first pass: a second one follows
    ASSERT_TRUE(waitUntil([&] { return reads(handshake) > passes + 1; })) << "no second pass";
    // Walks the request log in order and counts balance reads after the second new handshake. If
    // passes is 2, handshake 3 opens the first pass and handshake 4 the second, so reads logged
    // before handshake 4 are left out.
    const auto balanceReadsOfTheSecondPass = [&] {
        int handshakes = 0, n = 0;
        for (const auto &r : chain.requests()) {
            handshakes += r.path == QLatin1String(handshake) ? 1 : 0;
            n += handshakes > passes + 1 && r.path == QLatin1String(balance) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return balanceReadsOfTheSecondPass() >= 3; }));
    // The second pass has read the chain for the last time and waits for its answer:
    // what changes now only a pass after it can see.
    chain.balances[address.toLower()][QStringLiteral("ZARN")] = 700'000'000;
    // Asked while the second pass is still waiting for its last answer, so it must lead to a third
    // pass and not be merged into the running one.
    s.startStatusRefresh();
    // 700'000'000 units are 7.0 ZARN. Without a third pass the balance would stay at the 1.0 the
    // second pass read. In the failure message -1 stands for no balance read at all.
    EXPECT_TRUE(waitUntil([&] { return s.onChainBalance() == 7.0; })) << "balance " << s.onChainBalance().value_or(-1);
    // The delay applies until it is cleared; removing it first spares settle the wait on further
    // slow answers.
    chain.clearFaults();
    settle(s);
}

} // namespace
} // namespace zarn::test
