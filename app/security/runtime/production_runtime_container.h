/*
 * Keeps the runtime's engines in named slots that can each be filled once, and hands them out by
 * reference. A single macro list names the engines and is expanded twice inside the container,
 * into accessors and into members, so the two always match. A container starts with its slots
 * empty, so initializeAtStartup() has to run before an accessor is used; reading too early throws
 * an exception that names the slot. The slots take no lock, so filling must be finished before
 * other threads read.
 */
#pragma once

#include "accounts/session/unified_wallet_auth_engine.h"
#include "security/runtime/runtime_container_engines.h"
#include "security/trust_relay_protocol_client.h"

#include <QString>

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zarn {

// An engine slot filled twice or read while empty; the message names the slot.
class ZarnRuntimeSlotException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Holds one engine; filled exactly once.
template<typename T>
class ZarnEngineSlot {
public:
    // Keeps the pointer, not a copy of the text, so the name must outlive the slot. The container
    // passes string literals, which do.
    explicit ZarnEngineSlot(const char *name) : m_name(name) {}

    // Takes ownership. A null engine leaves the slot empty, so get() still throws and a later
    // fill() is accepted.
    void fill(std::unique_ptr<T> engine)
    {
        // Tested before the move, so a refused second fill leaves the first engine in place. The
        // rejected engine is destroyed with the parameter.
        if (m_engine)
            throw ZarnRuntimeSlotException(std::string("ENGINE_SLOT_ALREADY_FILLED:") + m_name);
        m_engine = std::move(engine);
    }
    // Const covers the slot, not the engine: callers get a mutable reference even from a const
    // container. The slot keeps ownership, so the reference must not be used after the container
    // is gone.
    T &get() const
    {
        if (!m_engine)
            throw ZarnRuntimeSlotException(std::string("ENGINE_SLOT_EMPTY:") + m_name);
        return *m_engine;
    }
    bool filled() const { return m_engine != nullptr; }

private:
    const char *m_name;
    std::unique_ptr<T> m_engine;
};

// Offline signing belongs to the key store's family; the container only holds it.
class ZarnHardwareWalletAndOfflineSigningEngine {};

// The 34 engines, in the order they are built.
#define ZARN_RUNTIME_ENGINE_SLOTS(X)                                                                                  \
    X(authEngine, Zarn0777UnifiedWalletAuthEngine)                                                                     \
    X(rpc17Client, ZarnKw1Canonical17RpcClient)                                                                        \
    X(tx10Pipeline, ZarnCanonical10TxEndToEndPipeline)                                                                 \
    X(quorumPolicy, ZarnGenesisPinnedQuorumPolicy)                                                                     \
    X(supplyTransitionGuard, ZarnScopedSupplyTransitionGuard)                                                          \
    X(replayLedger, ZarnPersistentReplayLedger)                                                                        \
    X(hsmAdapter, ZarnPkcs11HsmAdapter)                                                                                \
    X(aiOwnershipGuard, ZarnKw5AiOwnershipGuard)                                                                       \
    X(voiceEpochManager, ZarnMultiConversationVoiceEpochManager)                                                       \
    X(voiceBargeInController, ZarnVoiceFullDuplexBargeInController)                                                    \
    X(safeHaltTracker, ZarnMonotonicSafeHaltTracker)                                                                   \
    X(persistentSafeHaltStore, ZarnPersistentMonotonicSafeHaltStore)                                                   \
    X(pendingTxTracker, ZarnReal60sPendingTxTracker)                                                                   \
    X(live18RpcBridge, ZarnKw1Live18RpcTransportBridge)                                                                \
    X(full18RpcService, ZarnKw1Full18RpcMobileService)                                                                 \
    X(trustRelayClient, ZarnTrustRelayProtocolClient)                                                                  \
    X(boundedTokenCache, ZarnBoundedTokenAndHistoryCache<nlohmann::ordered_json>)                                     \
    X(live10TxExecutor, ZarnLive10TxTestnetExecutor)                                                                   \
    X(kw4TwelveItemSecurityBridge, ZarnKw4TwelveWorkItemSecurityBridge)                                                \
    X(trustAutoLoginChain, ZarnTrustMobileDesktopAutoLoginChain)                                                       \
    X(voiceBargeInP95Pipeline, ZarnRealVoiceBargeInP95Pipeline)                                                        \
    X(restoreAndPerfEngine, ZarnRealProductRestoreAndPerfEngine)                                                       \
    X(multiChainReadOnlyRpcClient, ZarnMultiChainReadOnlyTestnetRpcClient)                                             \
    X(exchangeLockedBalanceGuard, ZarnConcurrentExchangeLockedBalanceGuard)                                            \
    X(balanceAndHistorySyncEngine, ZarnMultiChainBalanceAndHistorySyncEngine)                                          \
    X(trustDeviceEnrollmentRegistry, ZarnTrustDeviceEnrollmentRegistry)                                                \
    X(trustCrossDeviceRecovery, ZarnTrustCrossDeviceRecoveryCeremony)                                                  \
    X(trustGuardianRevocationEngine, ZarnTrustGuardianRevocationEngine)                                                \
    X(aiSecretGuard, ZarnMandatoryAiIngressEgressSecretGuard)                                                          \
    X(concurrentSessionFence, ZarnConcurrentSessionEpochFence)                                                         \
    X(atomicBalanceEngine, ZarnAtomicBalanceReservationEngine)                                                         \
    X(offlineSigningEngine, ZarnHardwareWalletAndOfflineSigningEngine)                                                 \
    X(highScalePortfolioIndex, ZarnHighScalePortfolioIndex)                                                            \
    X(largeTxHistoryIndex, ZarnLargeTxHistoryIndex)

// Declared ahead because the two types need each other: the bridge takes a container by reference,
// and the container holds the bridge in a slot.
class ZarnMobileProductionRuntimeContainer;

// Checks the twelve work items against a container and builds its report.
class ZarnKw4TwelveWorkItemSecurityBridge {
public:
    static constexpr const char kFinalityVoteTag[] = "ZARN-FINALITY-VOTE-V1";
    static constexpr const char kProbeRequestId[] = "__probe_missing__";

    nlohmann::ordered_json verifyAll12WorkItems(ZarnMobileProductionRuntimeContainer &container);
};

// Builds the numbered engines once per process and keeps the work-item report.
class ZarnMobileProductionRuntimeContainer {
public:
    ZarnMobileProductionRuntimeContainer() = default;
    // Deleting the copy operations also keeps the compiler from supplying moves, so a container
    // and its engines stay where they were built.
    ZarnMobileProductionRuntimeContainer(const ZarnMobileProductionRuntimeContainer &) = delete;
    ZarnMobileProductionRuntimeContainer &operator=(const ZarnMobileProductionRuntimeContainer &) = delete;

    static ZarnMobileProductionRuntimeContainer &shared();

    // Fills the slots and computes the report; later calls return at once.
    void initializeAtStartup();
    bool initialized() const { return m_initialized; }

    // Empty until initialised.
    const nlohmann::ordered_json &workItemReport() const { return m_workItemReport; }

    // Each call builds a fresh journal that the caller owns; it starts unreconciled and shares
    // nothing with earlier ones.
    ZarnDurableSubmissionJournal createSubmissionJournal() const { return {}; }

// The type is taken as variadic arguments because the preprocessor splits at commas even inside
// angle brackets, which would break a type with two template arguments. X(authEngine, T) becomes T
// &authEngine() const and bool authEngineFilled() const.
#define ZARN_SLOT_ACCESSOR(name, ...)                                                                                  \
    __VA_ARGS__ &name() const { return m_##name.get(); }                                                               \
    bool name##Filled() const { return m_##name.filled(); }
    // The Filled form only tests the slot and doesn't throw, so code that may run before start-up
    // can ask first.
    ZARN_RUNTIME_ENGINE_SLOTS(ZARN_SLOT_ACCESSOR)
#undef ZARN_SLOT_ACCESSOR

private:
    bool m_initialized = false;
    nlohmann::ordered_json m_workItemReport = nlohmann::ordered_json::object();

// #name turns the slot's identifier into its error text: m_rpc17Client is built with
// "rpc17Client", and reading it empty reports ENGINE_SLOT_EMPTY:rpc17Client.
#define ZARN_SLOT_MEMBER(name, ...) ZarnEngineSlot<__VA_ARGS__> m_##name{#name};
    // List order is also member order, and members are destroyed in reverse. full18RpcService
    // stands before live10TxExecutor, whose type keeps a reference to such a service, so the
    // executor goes first. Keep that order when moving entries.
    ZARN_RUNTIME_ENGINE_SLOTS(ZARN_SLOT_MEMBER)
#undef ZARN_SLOT_MEMBER
};

} // namespace zarn
