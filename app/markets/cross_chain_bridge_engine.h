#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn {

struct BridgeAssetReserveState414 {
    qint64 lockedUnits = 0;
    qint64 wrappedSupplyUnits = 0;
};

struct HtlcAtomicContract414 {
    QString id; // 24 lower-case hex digits
    QString recipient;
    QString symbol;
    qint64 amountUnits = 0;
    QString hashlock; // lower case
    qint64 timelock = 0;
    QString status; // "OPEN" or "SETTLED"
};

// An in-memory demonstration of wrapped assets minted one to one by a 2-of-3 witness
// quorum, with proof of reserve and replay protection, and of hash time-locked
// contracts. Amounts are 64-bit 1e-8 units; a sum that would not fit is refused. A
// failed operation changes nothing. No clock: callers pass the time.
class ZarnCrossChainBridgeEngine414 {
public:
    using Attestations = std::vector<std::pair<QString, QString>>; // witness id -> attestation, in order

    static constexpr const char *kDemoWallet = "ZARN1f000000000000000000000000000000000000001";
    static constexpr const char *kCounterparty = "ZARN1c000000000000000000000000000000000000000";

    ZarnCrossChainBridgeEngine414();

    static const std::vector<QString> &witnesses();
    // SHA-256 hex of the build's tag, witness id, "|", hash, "|", symbol, "|", amount, "|", recipient.
    static QString computeWitnessAttestation(const QString &witnessId, const QString &externalTxHash,
                                             const QString &symbol, qint64 amountUnits, const QString &recipient);
    static QString sha256Hex(const QString &text);

    // The result map, or EngineArgumentError / EngineStateError with the engine's messages.
    nlohmann::ordered_json mintWrappedAssetWithQuorum(const QString &symbol, qint64 amountUnits,
                                                      const QString &externalTxHash, const QString &recipient,
                                                      const Attestations &attestations);
    bool verifyProofOfReserve() const;
    qint64 balanceOf(const QString &address, const QString &symbol) const;

    HtlcAtomicContract414 openHtlcSwap(const QString &sender, const QString &recipient, const QString &symbol,
                                       qint64 amountUnits, const QString &hashlock, qint64 timelock);
    HtlcAtomicContract414 settleHtlcSwap(const QString &contractId, qint64 now, const QString &preimage);

    const std::map<QString, BridgeAssetReserveState414> &reserves() const { return m_reserves; }
    const std::map<QString, HtlcAtomicContract414> &htlcContracts() const { return m_htlcContracts; }

private:
    void credit(const QString &address, const QString &symbol, qint64 amountUnits);
    void debit(const QString &address, const QString &symbol, qint64 amountUnits);

    std::map<QString, BridgeAssetReserveState414> m_reserves;
    std::vector<QString> m_processedExternalTxHashes;
    std::map<QString, std::map<QString, qint64>> m_balances;
    std::map<QString, HtlcAtomicContract414> m_htlcContracts;
};

} // namespace zarn
