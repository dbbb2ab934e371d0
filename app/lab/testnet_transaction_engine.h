/*
 * Declares the lab chain's fixed values, the coin's text conversion, the fee policy, the key-id
 * check and the ledger engine with the records it hands out. Amounts are unbounded integers in
 * atomic units, and text or floating point appears only at the edges. A draft goes from preview to
 * submission, which answers with a receipt whose txId is then used to confirm or reject. Failures
 * come back as error codes in the result structs.
 */
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

namespace zarn {

using LabAtomic = boost::multiprecision::cpp_int;

// Fixed values of the isolated lab chain.
namespace lab {
inline const QString kChainId = QStringLiteral("zarn-testnet-lab-1");
// Starts with the chain id and goes into every transaction id, so a change here changes the ids
// computed afterwards.
inline const QString kAssetId = QStringLiteral("zarn-testnet-lab-1:ZARN");
inline const QString kSymbol = QStringLiteral("tZARN");
// Has to agree with ZarnTestAsset::atomicUnitScale, which is 10 to this power. The parser pads to
// this many digits and then multiplies by that scale.
inline constexpr int kDecimals = 8;
inline const QString kEngineKeyId = QStringLiteral("tkey_isolated_testnet_001");
inline const QString kFeePolicyId = QStringLiteral("SYNTHETIC-LAB-L1-FEE-FIXTURE");
inline const QString kFeeCollector = QStringLiteral("zarn1qfeec0llect0rlab9x8gf2tvdw0s3jn54khce6");
// The own test network's pin, shared with the own-node client.
QString pinnedGenesisHash();
} // namespace lab

// valueAtomic is zero both for a failed parse and for the text "0", so read ok first.
struct ZarnAtomicParseResult {
    bool ok = false;
    LabAtomic valueAtomic = 0;
    std::optional<QString> errorCode;
};

class ZarnTestAsset {
public:
    ZarnTestAsset() = delete;
    static const LabAtomic atomicUnitScale;
    // "25.0" or "0,5"; ASCII digits only, at most eight decimals, no upper bound.
    static ZarnAtomicParseResult parseDecimalToAtomic(const QString &text);
    // "250.00000000 tZARN"; negative amounts keep their sign.
    static QString formatAtomic(const LabAtomic &atomic);
};

// An aggregate that the fixture fills by position; reordering the fields would shift values
// without a compile error wherever the types match.
struct ZarnAuthoritativeL1FeePolicy {
    QString policyId;
    QString chainId;
    QString genesisHash;
    LabAtomic baseFeeAtomic;
    LabAtomic unitFeeAtomic;
    QString feeCollector;

    static ZarnAuthoritativeL1FeePolicy isolatedSyntheticLabFixture();
    std::optional<QString> validateError() const;
    bool isValid() const { return !validateError(); }
    // A flat fee that does not depend on the amount sent: with the fixture's values 10000 + 10 *
    // 250 = 12500 units, or 0.00012500 tZARN.
    LabAtomic calculateL1TransferFeeAtomic() const { return baseFeeAtomic + unitFeeAtomic * 250; }
};

class ZarnTestnetKeyDomain {
public:
    ZarnTestnetKeyDomain() = delete;
    static const QStringList forbiddenProdPrefixes;
    static bool isIsolatedTestnetKeyId(const QString &keyId);
};

// Result of a preview and input of a submission. errorCode is set when a check fails, and the
// fields after that check keep their defaults.
struct ZarnTestnetTxDraft {
    bool ok = false;
    std::optional<QString> errorCode;
    QString sender;
    QString recipient;
    LabAtomic amountAtomic = 0;
    LabAtomic feeAtomic = 0;
    LabAtomic totalDebitAtomic = 0;
    // The sender's next nonce at preview time. It is not reserved, so another submission can use
    // it up first.
    qint64 nonce = 0;
    QString idempotencyKey;
};

// Balances of the parties around a submission. Recipient and fee collector have a reading from
// before only; what they gain on confirmation is not written back here.
struct ZarnBalanceReconciliationProof {
    LabAtomic senderAvailableBeforeAtomic = 0;
    LabAtomic senderAvailableAfterAtomic = 0;
    LabAtomic recipientAvailableBeforeAtomic = 0;
    LabAtomic feeCollectorBalanceBeforeAtomic = 0;
};

// Pending is the only state that can change; confirmed and rejected are final.
enum class ZarnLabTxStatus { pending, confirmed, rejected };
enum class ZarnTestnetEnvironmentScope { isolatedSyntheticLocal };
enum class ZarnReceiptProvenance { localSyntheticUnverified };
enum class ZarnExplorerLinkStatus { unverifiedLocalOnly };
enum class ZarnNetworkConnectivityStatus { blockedExternal };

// The receipt repeats chain, asset, symbol and decimals, so it can be read without the engine. It
// also keeps its own fee collector, and that is the address a confirmation pays.
struct ZarnLabTxReceipt {
    QString txId;
    ZarnLabTxStatus status = ZarnLabTxStatus::pending;
    ZarnTestnetEnvironmentScope environmentScope = ZarnTestnetEnvironmentScope::isolatedSyntheticLocal;
    ZarnReceiptProvenance provenance = ZarnReceiptProvenance::localSyntheticUnverified;
    ZarnExplorerLinkStatus explorerLinkStatus = ZarnExplorerLinkStatus::unverifiedLocalOnly;
    ZarnNetworkConnectivityStatus connectivity = ZarnNetworkConnectivityStatus::blockedExternal;
    QString chainId = lab::kChainId;
    QString assetId = lab::kAssetId;
    QString symbol = lab::kSymbol;
    int decimals = lab::kDecimals;
    QString feePolicyId = lab::kFeePolicyId;
    QString feeCollector = lab::kFeeCollector;
    QString sender;
    QString recipient;
    LabAtomic amountAtomic = 0;
    LabAtomic feeAtomic = 0;
    qint64 nonce = 0;
    QString idempotencyKey;
    ZarnBalanceReconciliationProof reconciliation;
    std::optional<QString> explorerUrl;
    QDateTime createdAtUtc;
    std::optional<QString> rejectionReason;

    // Needs both a status other than the default and a URL, so a URL alone does not make the link
    // count as verified.
    bool hasVerifiedExplorerLink() const
    {
        return explorerLinkStatus != ZarnExplorerLinkStatus::unverifiedLocalOnly && explorerUrl.has_value();
    }
    ZarnLabTxReceipt copyWith(ZarnLabTxStatus newStatus, const ZarnBalanceReconciliationProof &proof,
                              std::optional<QString> reason = std::nullopt) const;
};

// On success receipt holds a copy, which does not follow later changes; on failure it is empty and
// errorCode says why.
struct ZarnTestnetSubmissionResult {
    bool ok = false;
    std::optional<QString> errorCode;
    std::optional<ZarnLabTxReceipt> receipt;
};

// The in-memory ledger of the lab coin: preview, reserve, then confirm or release.
// Lives as long as the page that owns it; nothing is persisted.
class ZarnTestnetTransactionEngine {
public:
    ZarnTestnetTransactionEngine(ZarnAuthoritativeL1FeePolicy feePolicy,
                                 const std::vector<std::pair<QString, LabAtomic>> &seedBalances);

    const ZarnAuthoritativeL1FeePolicy &feePolicy() const { return m_feePolicy; }

    ZarnTestnetTxDraft buildPreview(const QString &sender, const QString &recipient, const LabAtomic &amountAtomic,
                                    const QString &idempotencyKey) const;
    ZarnTestnetSubmissionResult submitSyntheticTransaction(const ZarnTestnetTxDraft &draft, bool userApproved);
    ZarnTestnetSubmissionResult confirmTransaction(const QString &txId);
    ZarnTestnetSubmissionResult rejectTransaction(const QString &txId,
                                                  const QString &reason = QStringLiteral("USER_OR_POLICY_REJECTED"));

    LabAtomic availableBalanceAtomic(const QString &address) const;
    LabAtomic reservedBalanceAtomic(const QString &address) const;
    LabAtomic feeCollectorBalanceAtomic() const;
    qint64 nextNonceFor(const QString &address) const;
    // Returns the receipts oldest first as a separate list, so a caller's list does not change
    // when the engine settles a transfer.
    QList<ZarnLabTxReceipt> history() const { return m_history; }
    LabAtomic mintedAtomic() const { return m_mintedAtomic; }
    bool verifyBalanceConservationInvariant() const;

    // "ttx_" + the first 32 hex digits of SHA-256 over the canonical line.
    static QString computeDeterministicTxId(const ZarnTestnetTxDraft &draft);

private:
    static LabAtomic valueOf(const std::map<QString, LabAtomic> &map, const QString &address);

    ZarnAuthoritativeL1FeePolicy m_feePolicy;
    // Spendable balances, keyed by trimmed address. An address without an entry counts as zero.
    std::map<QString, LabAtomic> m_available;
    // Sums held for pending transfers, under the sender's address. Entries remain at zero once
    // everything is settled.
    std::map<QString, LabAtomic> m_reserved;
    QHash<QString, qint64> m_nextNonces;
    QSet<QString> m_usedIdempotencyKeys;
    // Entries have the form "sender#nonce".
    QSet<QString> m_usedSenderNonces;
    QList<ZarnLabTxReceipt> m_history;
    // Maps a transaction id to its position in m_history. The positions stay valid because
    // receipts are only appended, never removed or reordered.
    QHash<QString, qsizetype> m_historyIndex;
    // Set once from the seed balances; transfers do not alter it.
    LabAtomic m_mintedAtomic = 0;
};

} // namespace zarn
