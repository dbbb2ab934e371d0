/*
 * Defines engine types for the container's slots. Many are empty classes that give a slot a type
 * of its own; the others carry a few fixed or starting values, read through const accessors. Two
 * lean on another class: the RPC client hands pinned chain values to its base, and the executor
 * refers to a service it doesn't own, so that service has to be built first.
 */
#pragma once

// The engines the production runtime container builds once at start-up. Most of
// them carry no state in this build; the container is their only holder.

#include "security/kw1_canonical15_rpc_client.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zarn {

class ZarnKw1Canonical17RpcClient final : public ZarnKw1Canonical15RpcClient {
public:
    static constexpr const char kChainId[] = "zarn-testnet-1";
    static constexpr const char kPinnedGenesisId[] = "zarn-testnet-1-genesis-v1";

    // The ids can be passed to the base before this object is built because they are static
    // constants, not ordinary members. With no parameters, callers can't choose another chain.
    ZarnKw1Canonical17RpcClient()
        : ZarnKw1Canonical15RpcClient(1, 1, QStringLiteral("unauthenticated"), QString::fromLatin1(kChainId),
                                      QString::fromLatin1(kPinnedGenesisId))
    {
    }
};

class ZarnCanonical10TxEndToEndPipeline {};
class ZarnGenesisPinnedQuorumPolicy {};
class ZarnScopedSupplyTransitionGuard {};
class ZarnPersistentReplayLedger {};
class ZarnPkcs11HsmAdapter {};
class ZarnKw5AiOwnershipGuard {};
class ZarnMultiConversationVoiceEpochManager {};
class ZarnVoiceFullDuplexBargeInController {};

class ZarnMonotonicSafeHaltTracker {
public:
    std::int64_t counter() const { return m_counter; }

private:
    std::int64_t m_counter = 0;
};

class ZarnPersistentMonotonicSafeHaltStore {
public:
    ZarnPersistentMonotonicSafeHaltStore()
    {
        // A fixed pattern from the byte positions; nothing reads it yet.
        for (std::size_t i = 0; i < m_derived.size(); ++i)
            m_derived[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xff);
    }

    std::int64_t highestHaltSequence() const { return m_highestHaltSequence; }
    std::int64_t highestCheckpointSequence() const { return m_highestCheckpointSequence; }
    bool halted() const { return m_halted; }
    const std::array<std::uint8_t, 32> &derivedValue() const { return m_derived; }

private:
    std::int64_t m_highestHaltSequence = 0;
    std::int64_t m_highestCheckpointSequence = 0;
    bool m_halted = false;
    std::array<std::uint8_t, 32> m_derived{};
};

class ZarnReal60sPendingTxTracker {};
class ZarnKw1Live18RpcTransportBridge {};

class ZarnKw1Full18RpcMobileService {
public:
    ZarnKw1Full18RpcMobileService();
    // Refers to the set inside the service, so copy it if it must last longer than the service.
    const QSet<QString> &allowedHosts() const { return m_allowedHosts; }

private:
    QSet<QString> m_allowedHosts;
};

// A bounded cache of token and history maps; only its capacity is set in this build.
template<typename Value>
class ZarnBoundedTokenAndHistoryCache {
public:
    explicit ZarnBoundedTokenAndHistoryCache(std::size_t capacity) : m_capacity(capacity) {}
    std::size_t capacity() const { return m_capacity; }

private:
    std::size_t m_capacity;
};

class ZarnLive10TxTestnetExecutor {
public:
    // Stores a reference, not a copy: the service must outlive the executor, and a temporary must
    // not be passed.
    explicit ZarnLive10TxTestnetExecutor(const ZarnKw1Full18RpcMobileService &service) : m_service(service) {}
    const ZarnKw1Full18RpcMobileService &service() const { return m_service; }

private:
    // A reference can't be reseated, so the executor has no assignment and stays tied to one
    // service.
    const ZarnKw1Full18RpcMobileService &m_service;
};

class ZarnTrustMobileDesktopAutoLoginChain {};
class ZarnRealVoiceBargeInP95Pipeline {};
class ZarnRealProductRestoreAndPerfEngine {};
class ZarnMultiChainReadOnlyTestnetRpcClient {};
class ZarnConcurrentExchangeLockedBalanceGuard {};
class ZarnMultiChainBalanceAndHistorySyncEngine {};
class ZarnTrustDeviceEnrollmentRegistry {};
class ZarnTrustCrossDeviceRecoveryCeremony {};
class ZarnTrustGuardianRevocationEngine {};
class ZarnMandatoryAiIngressEgressSecretGuard {};
class ZarnAtomicBalanceReservationEngine {};
class ZarnHighScalePortfolioIndex {};
class ZarnLargeTxHistoryIndex {};

// Made on demand and not held.
class ZarnDurableSubmissionJournal {
public:
    bool reconciled() const { return m_reconciled; }

private:
    bool m_reconciled = false;
};

} // namespace zarn
