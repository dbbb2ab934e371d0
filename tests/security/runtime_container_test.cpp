/*
 * Checks what one start-up call leaves behind in the runtime container, and a few of the engines
 * it hands out. Most tests build their own container, call initializeAtStartup() and then read the
 * report or the engines; reading an engine before that call throws. One test instead runs the two
 * registered start-up steps against the shared() instances. The last two drive a relay, an RPC
 * client and an auth engine directly, without a container, to pin down how pending requests and
 * epochs change.
 */
#include <gtest/gtest.h>

#include "accounts/session/unified_wallet_auth_engine.h"
#include "security/runtime/live_security_runtime.h"
#include "security/runtime/production_runtime_container.h"
#include "shell/startup/startup_steps.h"
#include "security/kw1_canonical15_rpc_client.h"
#include "security/trust_relay_protocol_client.h"

using namespace zarn;

namespace {

// Walks the object with an iterator because ordered_json keeps insertion order. Comparing the
// returned vector therefore fails when a field is missing, extra or merely moved, which
// field-by-field lookups would not notice.
std::vector<std::string> keysOf(const nlohmann::ordered_json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace

TEST(RuntimeContainer, SelfReportListsTheTwelveWorkItemsInOrder)
{
    ZarnMobileProductionRuntimeContainer container;
    // Before start-up the report has no entries but must still be a JSON object. value() on the
    // next line falls back to 0 for a missing key, yet throws if it is called on null.
    EXPECT_TRUE(container.workItemReport().empty());
    EXPECT_EQ(container.workItemReport().value("verified_count", 0), 0); // what the status screen reads
    EXPECT_FALSE(container.authEngineFilled());

    container.initializeAtStartup();
    const auto &report = container.workItemReport();
    // The field order is part of the expectation here, because keysOf() returns the keys in the
    // order they were written.
    EXPECT_EQ(keysOf(report), (std::vector<std::string>{"ok", "verified_count", "total_kw4_kw2_work_items",
                                                        "developer_status", "mcp_status", "physical_status",
                                                        "items"}));
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["verified_count"], 12);
    EXPECT_EQ(report["total_kw4_kw2_work_items"], 12);
    EXPECT_EQ(report["developer_status"], "DEVELOPER_COMPLETED_IN_KW2_AWAITING_MCP_ACCEPTANCE");
    EXPECT_EQ(report["mcp_status"], "PENDING_INDEPENDENT_ACCEPTANCE");
    EXPECT_EQ(report["physical_status"], "BLOCKED_EXTERNAL_PHYSICAL_MOBILE_G14");

    struct Item {
        const char *id, *group, *entrypoint, *contractTest;
    };
    // Row i is compared with report entry i, so the order of this table matters. Inserting or
    // swapping an item in the report means making the same move here.
    const Item expected[] = {
        {"KW4-W28-E27", "W28", "ZarnEncryptedBackupRestoreEngine.createEncryptedBackup", "test_crsw_154"},
        {"KW4-W28-E28", "W28", "ZarnEncryptedBackupRestoreEngine.restoreEncryptedBackup", "test_crsw_154"},
        {"KW4-W28-E29", "W28", "ZarnPersistentMonotonicSafeHaltStore.verifySignedExternalCheckpoint", "test_crsw_166"},
        {"KW4-W28-E30", "W28", "ZarnDurableSubmissionJournal.reconcileFromKw1TxStatusResponse", "test_crsw_169"},
        {"KW4-W50-E27", "W50", "ZarnNativeCallerV2Contract.verifyV2Token", "test_crsw_171"},
        {"KW4-W50-E28", "W50", "ZarnSignedNodeSafeHaltGuard.evaluateFinalityAgainstSignedNodeStatus", "test_crsw_171"},
        {"KW4-W50-E29", "W50", "ZarnPersistentMonotonicSafeHaltStore.evaluateKw1SignedSafeHaltEnvelope", "test_crsw_181"},
        {"KW4-W50-E30", "W50", "ZarnMandatoryCryptographicFinalityVerifier.verifyFullFinalityAndInclusion",
         "test_crsw_181"},
        {"KW4-W51-E27", "W51", "ZarnKw1Full18RpcMobileService.callEndpoint", "test_crsw_187"},
        {"KW4-W51-E28", "W51", "ZarnLive10TxTestnetExecutor.signKw1CanonicalTxDigestEd25519", "test_crsw_187"},
        {"KW4-W51-E29", "W51", "ZarnTrustRelayProtocolClient.decideLoginRequest", "test_crsw_187"},
        {"KW4-W51-E30", "W51", "ZarnMobileProductionRuntimeContainer.initializeAtStartup", "test_crsw_187"},
    };
    // ASSERT rather than EXPECT, because the loop indexes into a const array and an index past its
    // end is undefined behaviour instead of a test failure.
    ASSERT_EQ(report["items"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        const auto &item = report["items"][i];
        EXPECT_EQ(keysOf(item), (std::vector<std::string>{"id", "group", "entrypoint", "contract_test"}));
        EXPECT_EQ(item["id"], expected[i].id);
        EXPECT_EQ(item["group"], expected[i].group);
        EXPECT_EQ(item["entrypoint"], expected[i].entrypoint);
        EXPECT_EQ(item["contract_test"], expected[i].contractTest);
    }
}

TEST(RuntimeContainer, SecondInitialisationChangesNothing)
{
    ZarnMobileProductionRuntimeContainer container;
    container.initializeAtStartup();
    const std::string before = container.workItemReport().dump();
    Zarn0777UnifiedWalletAuthEngine *engine = &container.authEngine();
    engine->onAccountSwitched(); // state that a rebuild would lose
    ZarnTrustRelayProtocolClient *relay = &container.trustRelayClient();

    container.initializeAtStartup();
    // Running the verification by hand on a filled container must produce the same report again,
    // with no doubled items and no changed counts. The dump comparison covers this call and the
    // second start-up together.
    container.kw4TwelveItemSecurityBridge().verifyAll12WorkItems(container);
    EXPECT_EQ(container.workItemReport().dump(), before);
    // An equal address alone would be weak evidence, since a freed engine's memory can be given to
    // its replacement. The epoch checked next closes that gap: the one switch made above brought
    // it to 2, and it must still be 2.
    EXPECT_EQ(&container.authEngine(), engine);
    EXPECT_EQ(container.authEngine().accountEpoch(), 2);
    EXPECT_EQ(&container.trustRelayClient(), relay);
}

TEST(RuntimeContainer, EnginesStartInTheirDocumentedState)
{
    ZarnMobileProductionRuntimeContainer container;
    container.initializeAtStartup();
    const auto &rpc = container.rpc17Client();
    EXPECT_EQ(rpc.accountEpoch(), 1);
    EXPECT_EQ(rpc.networkEpoch(), 1);
    EXPECT_EQ(rpc.accountId(), QStringLiteral("unauthenticated"));
    EXPECT_EQ(rpc.chainId(), QStringLiteral("zarn-testnet-1"));
    EXPECT_FALSE(rpc.genesisId().isEmpty());
    // The expected value is unsigned to match capacity(), which avoids a signed and unsigned
    // comparison inside the macro.
    EXPECT_EQ(container.boundedTokenCache().capacity(), 500u);
    EXPECT_EQ(container.safeHaltTracker().counter(), 0);
    EXPECT_FALSE(container.persistentSafeHaltStore().halted());
    const QSet<QString> &hosts = container.full18RpcService().allowedHosts();
    EXPECT_TRUE(hosts.contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(hosts.contains(QStringLiteral("localhost")));
    // Two hosts are checked by name and the total is fixed at three, so adding any further host to
    // the allowed set fails here and has to be a deliberate change.
    EXPECT_EQ(hosts.size(), 3);
    // Compared by address: the executor must work through the container's own RPC service. An
    // equal but separate instance would not pass.
    EXPECT_EQ(&container.live10TxExecutor().service(), &container.full18RpcService());
    // A newly created journal starts out unreconciled.
    EXPECT_FALSE(container.createSubmissionJournal().reconciled());
}

TEST(RuntimeContainer, SlotsAreFilledOnceAndNamedWhenMisused)
{
    ZarnMobileProductionRuntimeContainer container;
    // A try block instead of EXPECT_THROW, because the text matters too: a reason code, a colon
    // and the name of the slot. ADD_FAILURE reports the case where nothing is thrown at all.
    try {
        container.rpc17Client();
        ADD_FAILURE() << "empty slot was readable";
    } catch (const ZarnRuntimeSlotException &e) {
        EXPECT_STREQ(e.what(), "ENGINE_SLOT_EMPTY:rpc17Client");
    }
    // The name given to the constructor is the one that must come back in the refusal below, which
    // is how a misused slot can be told from the others.
    ZarnEngineSlot<ZarnLargeTxHistoryIndex> slot("largeTxHistoryIndex");
    slot.fill(std::make_unique<ZarnLargeTxHistoryIndex>());
    try {
        slot.fill(std::make_unique<ZarnLargeTxHistoryIndex>());
        ADD_FAILURE() << "slot filled twice";
    } catch (const ZarnRuntimeSlotException &e) {
        EXPECT_STREQ(e.what(), "ENGINE_SLOT_ALREADY_FILLED:largeTxHistoryIndex");
    }
}

TEST(RuntimeContainer, StartUpStepsInitialiseTheSharedRuntimeAndContainer)
{
    const auto runtimeStep = ZarnStartupSteps::step(ZarnStartupStep::SecurityRuntime);
    const auto containerStep = ZarnStartupSteps::step(ZarnStartupStep::RuntimeContainer);
    // Both steps are callables, so they are checked before use; an empty one should stop the test
    // here and not fail inside the call.
    ASSERT_TRUE(runtimeStep);
    ASSERT_TRUE(containerStep);
    // The runtime step runs before the container step. Both work on the shared() instances, so
    // what they set up is not confined to this test as it is with the local containers above.
    runtimeStep();
    containerStep();
    EXPECT_TRUE(ZarnV24LiveSecurityRuntime::shared().initialized());
    EXPECT_TRUE(ZarnMobileProductionRuntimeContainer::shared().initialized());
    EXPECT_EQ(ZarnMobileProductionRuntimeContainer::shared().workItemReport()["verified_count"], 12);
}

TEST(RuntimeContainer, TrustRelayAnswersEachPendingLoginOnce)
{
    ZarnTrustRelayProtocolClient relay;
    relay.addPendingLoginRequest(QStringLiteral("req-1"), {QStringLiteral("dev-a"), QStringLiteral("s-1")});
    relay.addPendingLoginRequest(QStringLiteral("req-2"), {QStringLiteral("dev-revoked"), QStringLiteral("s-2")});
    relay.addPendingLoginRequest(QStringLiteral("req-3"), {QStringLiteral("dev-b"), QStringLiteral("s-revoked")});
    // The revocations come after the requests were added, so req-2 and req-3 were accepted as
    // pending first. The refusal below therefore depends on the state when the decision is made,
    // not when the request arrived.
    relay.revokeDevice(QStringLiteral("dev-revoked"));
    relay.revokeSession(QStringLiteral("s-revoked"));

    struct Case {
        const char *requestId;
        bool ok;
        const char *code;
    };
    // All rows use the same relay, so their order matters. The first req-1 row uses up the request
    // and the second finds it gone, getting the same code as an id that was never added. req-2 is
    // refused for its device and req-3 for its session.
    const Case cases[] = {
        {"__probe_missing__", false, "TRUST_REQUEST_UNKNOWN_OR_ALREADY_ACKED"},
        {"req-2", false, "TRUST_REVOKED_DEVICE_OR_SESSION_REJECTED"},
        {"req-3", false, "TRUST_REVOKED_DEVICE_OR_SESSION_REJECTED"},
        {"req-1", true, "LOGIN_REJECT_SIGNED_RECEIPT"},
        {"req-1", false, "TRUST_REQUEST_UNKNOWN_OR_ALREADY_ACKED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requestId);
        const auto answer = relay.decideLoginRequest(QString::fromLatin1(c.requestId));
        EXPECT_EQ(answer["ok"], c.ok);
        EXPECT_EQ(answer["code"], c.code);
        if (c.ok) {
            // ok means that the request was answered, not that a login was granted: the code is a
            // reject receipt and both permission flags are false. Comparing the whole dump also
            // fixes the field order and rules out extra fields.
            EXPECT_EQ(answer.dump(), R"({"ok":true,"code":"LOGIN_REJECT_SIGNED_RECEIPT","request_id":"req-1",)"
                                     R"("desktop_auto_login_ready":false,"financial_signing_authorized":false})");
        }
    }
    EXPECT_TRUE(relay.isPending(QStringLiteral("req-2"))); // a refused request stays pending
}

TEST(RuntimeContainer, AccountAndNetworkEpochsMoveOnlyOnRealSwitches)
{
    ZarnKw1Canonical15RpcClient client(1, 1, QStringLiteral("unauthenticated"), QStringLiteral("zarn-testnet-1"),
                                       QStringLiteral("g1"));
    client.switchAccount();
    // The second call finds the client already on acc-secondary-2, so the epoch goes from 1 to 2
    // once and does not reach 3.
    client.switchAccount();
    EXPECT_EQ(client.accountId(), QStringLiteral("acc-secondary-2"));
    EXPECT_EQ(client.accountEpoch(), 2);
    client.switchNetwork(QStringLiteral("zarn-testnet-1"), QStringLiteral("g1"));
    EXPECT_EQ(client.networkEpoch(), 1);
    // The chain id is unchanged and just the genesis id differs, g1 to g2. That is enough to count
    // as another network, so the epoch rises to 2.
    client.switchNetwork(QStringLiteral("zarn-testnet-1"), QStringLiteral("g2"));
    EXPECT_EQ(client.networkEpoch(), 2);
    EXPECT_EQ(client.genesisId(), QStringLiteral("g2"));

    Zarn0777UnifiedWalletAuthEngine engine;
    const auto first = engine.onAccountSwitched();
    EXPECT_EQ(first.dump(), R"({"ok":true,"new_account_id":"acc-secondary-2","account_epoch":2,)"
                            R"("cancelled_pending_tx_approvals":0,"revoked_previous_sessions":0})");
    // One approval and two sessions are planted so that the two counters must come back different,
    // 1 and 2, and a mix-up between them would show.
    engine.pendingTxApprovals().insert(QStringLiteral("tx-1"));
    engine.boundSessions()[QStringLiteral("s-1")] = QStringLiteral("acc-1");
    engine.boundSessions()[QStringLiteral("s-2")] = QStringLiteral("acc-1");
    // Unlike the RPC client above, the engine raises its epoch on this second call as well, from 2
    // to 3.
    const auto second = engine.onAccountSwitched();
    EXPECT_EQ(second["account_epoch"], 3);
    EXPECT_EQ(second["cancelled_pending_tx_approvals"], 1);
    EXPECT_EQ(second["revoked_previous_sessions"], 2);
    // The reported counts are not enough; both containers must really be empty afterwards, or
    // approvals and sessions of the previous account would outlive the switch.
    EXPECT_TRUE(engine.pendingTxApprovals().isEmpty());
    EXPECT_TRUE(engine.boundSessions().empty());
}
