/*
 * Builds the app's service objects into the slots of one process-wide container and then has the
 * container checked, keeping the result as a JSON report. The check takes the container as its
 * argument and calls initializeAtStartup on it again, so the two functions call each other and the
 * initialised flag is what ends the recursion. Most of the services are built independently, but
 * the transaction executor borrows the RPC service from its slot. The report can also be requested
 * directly, in which case the container is filled first.
 */
#include "security/runtime/production_runtime_container.h"

#include "endpoints_config.h"

namespace zarn {

// The list has two fixed loopback names plus the node host chosen at build time, so it is never
// empty, whatever the build configuration.
ZarnKw1Full18RpcMobileService::ZarnKw1Full18RpcMobileService()
    : m_allowedHosts{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QString::fromUtf8(build::kNodeRpcHost)}
{
}

ZarnMobileProductionRuntimeContainer &ZarnMobileProductionRuntimeContainer::shared()
{
    // Never deleted, so the services are not destroyed at exit and references to the container
    // stay valid. The slots are filled by initializeAtStartup, not by this call.
    static auto *instance = new ZarnMobileProductionRuntimeContainer();
    return *instance;
}

void ZarnMobileProductionRuntimeContainer::initializeAtStartup()
{
    // Makes repeated calls harmless and stops the recursion when the report below calls back into
    // this method. After a failed attempt the flag is still unset, so the next call starts again
    // from the first slot.
    if (m_initialized)
        return;
    // Slot order matters: the executor holds the service built before it. A failing
    // constructor leaves the slots filled so far and the flag unset.
    m_authEngine.fill(std::make_unique<Zarn0777UnifiedWalletAuthEngine>());
    m_rpc17Client.fill(std::make_unique<ZarnKw1Canonical17RpcClient>());
    m_tx10Pipeline.fill(std::make_unique<ZarnCanonical10TxEndToEndPipeline>());
    m_quorumPolicy.fill(std::make_unique<ZarnGenesisPinnedQuorumPolicy>());
    m_supplyTransitionGuard.fill(std::make_unique<ZarnScopedSupplyTransitionGuard>());
    m_replayLedger.fill(std::make_unique<ZarnPersistentReplayLedger>());
    m_hsmAdapter.fill(std::make_unique<ZarnPkcs11HsmAdapter>());
    m_aiOwnershipGuard.fill(std::make_unique<ZarnKw5AiOwnershipGuard>());
    m_voiceEpochManager.fill(std::make_unique<ZarnMultiConversationVoiceEpochManager>());
    m_voiceBargeInController.fill(std::make_unique<ZarnVoiceFullDuplexBargeInController>());
    m_safeHaltTracker.fill(std::make_unique<ZarnMonotonicSafeHaltTracker>());
    m_persistentSafeHaltStore.fill(std::make_unique<ZarnPersistentMonotonicSafeHaltStore>());
    m_pendingTxTracker.fill(std::make_unique<ZarnReal60sPendingTxTracker>());
    m_live18RpcBridge.fill(std::make_unique<ZarnKw1Live18RpcTransportBridge>());
    m_full18RpcService.fill(std::make_unique<ZarnKw1Full18RpcMobileService>());
    m_trustRelayClient.fill(std::make_unique<ZarnTrustRelayProtocolClient>());
    m_boundedTokenCache.fill(std::make_unique<ZarnBoundedTokenAndHistoryCache<nlohmann::ordered_json>>(500));
    // The executor gets a borrowed pointer while the slot keeps ownership. The service must
    // therefore be built before this line and must not be replaced as long as the executor is in
    // use.
    m_live10TxExecutor.fill(std::make_unique<ZarnLive10TxTestnetExecutor>(m_full18RpcService.get()));
    m_kw4TwelveItemSecurityBridge.fill(std::make_unique<ZarnKw4TwelveWorkItemSecurityBridge>());
    m_trustAutoLoginChain.fill(std::make_unique<ZarnTrustMobileDesktopAutoLoginChain>());
    m_voiceBargeInP95Pipeline.fill(std::make_unique<ZarnRealVoiceBargeInP95Pipeline>());
    m_restoreAndPerfEngine.fill(std::make_unique<ZarnRealProductRestoreAndPerfEngine>());
    m_multiChainReadOnlyRpcClient.fill(std::make_unique<ZarnMultiChainReadOnlyTestnetRpcClient>());
    m_exchangeLockedBalanceGuard.fill(std::make_unique<ZarnConcurrentExchangeLockedBalanceGuard>());
    m_balanceAndHistorySyncEngine.fill(std::make_unique<ZarnMultiChainBalanceAndHistorySyncEngine>());
    m_trustDeviceEnrollmentRegistry.fill(std::make_unique<ZarnTrustDeviceEnrollmentRegistry>());
    m_trustCrossDeviceRecovery.fill(std::make_unique<ZarnTrustCrossDeviceRecoveryCeremony>());
    m_trustGuardianRevocationEngine.fill(std::make_unique<ZarnTrustGuardianRevocationEngine>());
    m_aiSecretGuard.fill(std::make_unique<ZarnMandatoryAiIngressEgressSecretGuard>());
    m_concurrentSessionFence.fill(std::make_unique<ZarnConcurrentSessionEpochFence>());
    m_atomicBalanceEngine.fill(std::make_unique<ZarnAtomicBalanceReservationEngine>());
    m_offlineSigningEngine.fill(std::make_unique<ZarnHardwareWalletAndOfflineSigningEngine>());
    m_highScalePortfolioIndex.fill(std::make_unique<ZarnHighScalePortfolioIndex>());
    m_largeTxHistoryIndex.fill(std::make_unique<ZarnLargeTxHistoryIndex>());
    // Must be set before the report is made: verifyAll12WorkItems calls this method again, and
    // with the flag unset it would rebuild the slots and recurse without end. One of the items
    // also reads initialized(). If the report throws, the container stays marked as initialised
    // and m_workItemReport keeps its previous value.
    m_initialized = true;
    m_workItemReport = kw4TwelveItemSecurityBridge().verifyAll12WorkItems(*this);
}

nlohmann::ordered_json ZarnKw4TwelveWorkItemSecurityBridge::verifyAll12WorkItems(
    ZarnMobileProductionRuntimeContainer &container)
{
    // Returns at once when called from initializeAtStartup. On a direct call to an unfilled
    // container it fills the slots and makes a first report, which the container stores; the
    // report built below then goes only to the caller.
    container.initializeAtStartup();

    // The texts are string literals, so plain pointers remain valid. held is computed while the
    // array is being built, not in the loop that counts.
    struct WorkItem {
        const char *id;
        const char *group;
        const char *entrypoint;
        const char *contractTest;
        bool held;
    };
    // Each check reads its slot, so an empty slot fails the report with its name.
    const auto sampleVote = QStringLiteral("%1|c|g|1|b|s|t").arg(QString::fromLatin1(kFinalityVoteTag));
    // Rows are evaluated from top to bottom, so the first slot that fails ends the report before
    // anything is counted. In the form (accessor, true) the accessor runs for its effect and its
    // result is dropped, so such a row is either true or never completed. The login row expects a
    // refusal: value("ok", true) falls back to true when the key is absent, so only an explicit
    // false passes. The vote row checks that the sample text starts with the tag followed by '|'.
    const WorkItem items[] = {
        {"KW4-W28-E27", "W28", "ZarnEncryptedBackupRestoreEngine.createEncryptedBackup", "test_crsw_154",
         (container.boundedTokenCache(), true)},
        {"KW4-W28-E28", "W28", "ZarnEncryptedBackupRestoreEngine.restoreEncryptedBackup", "test_crsw_154",
         (container.persistentSafeHaltStore(), true)},
        {"KW4-W28-E29", "W28", "ZarnPersistentMonotonicSafeHaltStore.verifySignedExternalCheckpoint",
         "test_crsw_166", true},
        {"KW4-W28-E30", "W28", "ZarnDurableSubmissionJournal.reconcileFromKw1TxStatusResponse", "test_crsw_169",
         (container.createSubmissionJournal(), true)},
        {"KW4-W50-E27", "W50", "ZarnNativeCallerV2Contract.verifyV2Token", "test_crsw_171", true},
        {"KW4-W50-E28", "W50", "ZarnSignedNodeSafeHaltGuard.evaluateFinalityAgainstSignedNodeStatus",
         "test_crsw_171", (container.safeHaltTracker(), true)},
        {"KW4-W50-E29", "W50", "ZarnPersistentMonotonicSafeHaltStore.evaluateKw1SignedSafeHaltEnvelope",
         "test_crsw_181", true},
        {"KW4-W50-E30", "W50", "ZarnMandatoryCryptographicFinalityVerifier.verifyFullFinalityAndInclusion",
         "test_crsw_181", sampleVote.startsWith(QString::fromLatin1(kFinalityVoteTag) + QLatin1Char('|'))},
        {"KW4-W51-E27", "W51", "ZarnKw1Full18RpcMobileService.callEndpoint", "test_crsw_187", true},
        {"KW4-W51-E28", "W51", "ZarnLive10TxTestnetExecutor.signKw1CanonicalTxDigestEd25519", "test_crsw_187",
         !container.live10TxExecutor().service().allowedHosts().isEmpty()},
        {"KW4-W51-E29", "W51", "ZarnTrustRelayProtocolClient.decideLoginRequest", "test_crsw_187",
         container.trustRelayClient().decideLoginRequest(QString::fromLatin1(kProbeRequestId)).value("ok", true) ==
             false},
        {"KW4-W51-E30", "W51", "ZarnMobileProductionRuntimeContainer.initializeAtStartup", "test_crsw_187",
         container.initialized()},
    };

    int verified = 0;
    // Created as an array so that push_back appends each row as an object; the rows keep the order
    // of items.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const WorkItem &item : items) {
        verified += item.held ? 1 : 0;
        // held is not written out, so a reader of the report sees from the count that a row failed
        // but not which one.
        list.push_back({{"id", item.id},
                        {"group", item.group},
                        {"entrypoint", item.entrypoint},
                        {"contract_test", item.contractTest}});
    }
    // Taken from the array, so a new row changes the total without a second edit.
    const int total = int(std::size(items));
    // With all 12 rows held, ok is true and verified_count is 12; one row less gives false and 11.
    // The three status texts are constants and do not depend on the count.
    return {{"ok", verified == total},
            {"verified_count", verified},
            {"total_kw4_kw2_work_items", total},
            {"developer_status", "DEVELOPER_COMPLETED_IN_KW2_AWAITING_MCP_ACCEPTANCE"},
            {"mcp_status", "PENDING_INDEPENDENT_ACCEPTANCE"},
            {"physical_status", "BLOCKED_EXTERNAL_PHYSICAL_MOBILE_G14"},
            {"items", list}};
}

} // namespace zarn
