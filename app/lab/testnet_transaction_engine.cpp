/*
 * Keeps a test-coin ledger in memory and moves amounts through it in whole atomic units. A
 * transfer starts as a draft from buildPreview, which runs the checks and changes nothing.
 * submitSyntheticTransaction then moves the debit from the sender's available balance to the
 * reserved one and records a pending receipt. From there confirmTransaction pays the reserved sum
 * out to recipient and fee collector, or rejectTransaction gives it back. These steps share two
 * balance maps, and verifyBalanceConservationInvariant compares their sum with what the
 * constructor credited.
 */
#include "lab/testnet_transaction_engine.h"

#include "chain/node/node_configuration.h"
#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/platform.h"
#include "platform/whole_match.h"
#include "security/tx_preview_and_risk_engine.h"
#include "wallet/assets/qr_and_address_validator.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace zarn {

// Read from the node configuration on each call. The fixture policy stores a copy, so
// validateError compares that copy with whatever the configuration holds at the time of the check.
QString lab::pinnedGenesisHash()
{
    return NodeConfiguration::current().pinnedGenesisHash;
}

const LabAtomic ZarnTestAsset::atomicUnitScale = 100000000;

// Works on digit strings and big integers, so no rounding occurs. "0,5" becomes "0.5", the
// fraction "5" is padded to "50000000", and the result is 0 * 100000000 + 50000000 = 50000000.
ZarnAtomicParseResult ZarnTestAsset::parseDecimalToAtomic(const QString &text)
{
    // [0-9] spelled out: "\d" would also take other scripts' digits under Unicode matching.
    static const QRegularExpression unsignedDecimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    // A comma counts as a decimal mark, not as a thousands separator: "1,234" reads as 1.234,
    // while "1,234.5" ends up with two points and fails the pattern.
    const QString normalized = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    const auto invalid = [] { return ZarnAtomicParseResult{false, 0, QStringLiteral("INVALID_DECIMAL_FORMAT")}; };
    if (normalized.isEmpty() || !wholeMatch(unsignedDecimal, normalized))
        return invalid();
    const qsizetype point = normalized.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? normalized : normalized.left(point);
    QString fraction = point < 0 ? QString() : normalized.mid(point + 1);
    // More than eight decimals is refused rather than rounded, so the caller never gets an amount
    // that differs from the text. Trailing zeros count too: "1.000000000" is refused.
    if (fraction.size() > lab::kDecimals)
        return {false, 0, QStringLiteral("EXCESS_DECIMAL_PRECISION")};
    // Zeros go on the right because the digits are tenths, hundredths and so on; padded on the
    // left, "5" would mean 5 atomic units instead of 50000000.
    fraction = fraction.leftJustified(lab::kDecimals, QLatin1Char('0'));
    // The amount has no upper bound; the whole part's own length is the only limit.
    const auto wholeValue = parseDecimalDigits(whole, int(whole.size()));
    const auto fractionValue = parseDecimalDigits(fraction, lab::kDecimals);
    if (!wholeValue || !fractionValue)
        return invalid();
    return {true, *wholeValue * atomicUnitScale + *fractionValue, std::nullopt};
}

QString ZarnTestAsset::formatAtomic(const LabAtomic &atomic)
{
    // The sign is taken off first because big-integer division and remainder keep it, which would
    // put a second minus into the fraction. An amount of -5 gives quotient 0 and remainder 5,
    // shown as "-0.00000005 tZARN".
    const LabAtomic magnitude = atomic < 0 ? LabAtomic(-atomic) : atomic;
    const LabAtomic quotient = magnitude / atomicUnitScale;
    const LabAtomic remainder = magnitude % atomicUnitScale;
    return QString::fromLatin1(atomic < 0 ? "-" : "") + QString::fromStdString(quotient.str()) + QLatin1Char('.')
        + QString::fromStdString(remainder.str()).rightJustified(lab::kDecimals, QLatin1Char('0')) + QLatin1Char(' ')
        + lab::kSymbol;
}

ZarnAuthoritativeL1FeePolicy ZarnAuthoritativeL1FeePolicy::isolatedSyntheticLabFixture()
{
    // Filled by position, so the values must follow the field order of the struct. 10000 is the
    // base fee and 10 the unit fee.
    return {lab::kFeePolicyId, lab::kChainId, lab::pinnedGenesisHash(), 10000, 10, lab::kFeeCollector};
}

std::optional<QString> ZarnAuthoritativeL1FeePolicy::validateError() const
{
    // Only the policy's hash is lower-cased; the pinned hash is used as it is and has to be lower
    // case already for the two to match.
    if (chainId.trimmed() != lab::kChainId || genesisHash.trimmed().toLower() != lab::pinnedGenesisHash())
        return QStringLiteral("FEE_POLICY_CHAIN_OR_GENESIS_MISMATCH");
    if (baseFeeAtomic < 0 || unitFeeAtomic < 0)
        return QStringLiteral("NEGATIVE_FEE_PARAMETERS_FORBIDDEN");
    // The checks use the trimmed collector, as the constructor and the balance lookups do, so
    // surrounding blanks neither fail the policy nor create a second account.
    const QString collector = feeCollector.trimmed();
    const auto check = ZarnQrAndAddressValidator::validateQrOrAddress(collector);
    if (collector.isEmpty() || collector.contains(QStringLiteral("000000000000"))
        || collector.contains(QStringLiteral("dead"), Qt::CaseInsensitive) || !check.valid || check.isBurnOrZero)
        return QStringLiteral("INVALID_OR_PLACEHOLDER_FEE_COLLECTOR");
    return std::nullopt;
}

const QStringList ZarnTestnetKeyDomain::forbiddenProdPrefixes = {
    QStringLiteral("prod_"), QStringLiteral("mainnet_"), QStringLiteral("live_"), QStringLiteral("xprv"),
    QStringLiteral("real_"),
};

// Works as an allow list: an id without one of the three accepted prefixes is refused even if
// nothing forbids it. "mainnet" is refused at any position, so "testnet_mainnet_1" fails despite
// its prefix.
bool ZarnTestnetKeyDomain::isIsolatedTestnetKeyId(const QString &keyId)
{
    const QString id = keyId.trimmed().toLower();
    if (id.isEmpty() || id.contains(QStringLiteral("mainnet")))
        return false;
    for (const QString &prefix : forbiddenProdPrefixes)
        if (id.startsWith(prefix))
            return false;
    return id.startsWith(QStringLiteral("tkey_")) || id.startsWith(QStringLiteral("testnet_"))
        || id.startsWith(QStringLiteral("tpub_"));
}

// Changes only the copy and leaves the receipt it is called on alone. Without a reason the earlier
// rejectionReason is kept, not cleared.
ZarnLabTxReceipt ZarnLabTxReceipt::copyWith(ZarnLabTxStatus newStatus, const ZarnBalanceReconciliationProof &proof,
                                            std::optional<QString> reason) const
{
    ZarnLabTxReceipt copy = *this;
    copy.status = newStatus;
    copy.reconciliation = proof;
    if (reason)
        copy.rejectionReason = std::move(reason);
    return copy;
}

ZarnTestnetTransactionEngine::ZarnTestnetTransactionEngine(
    ZarnAuthoritativeL1FeePolicy feePolicy, const std::vector<std::pair<QString, LabAtomic>> &seedBalances)
    : m_feePolicy(std::move(feePolicy))
{
    // The collector's entry is set to zero before the seeds are added. Done afterwards, it would
    // wipe a seed for that same address and the ledger would no longer add up to m_mintedAtomic.
    const QString collector = m_feePolicy.feeCollector.trimmed();
    if (!collector.isEmpty())
        m_available[collector] = 0;
    for (const auto &[address, amount] : seedBalances) {
        // A negative seed counts as zero, and an address listed twice gets the sum of its entries.
        // The balance and the minted total grow by the same credited value.
        const LabAtomic credited = amount < 0 ? LabAtomic(0) : amount;
        m_available[address.trimmed()] += credited;
        m_mintedAtomic += credited;
    }
}

// Uses find rather than the index operator, so asking about an unknown address gives zero without
// adding an entry to the map.
LabAtomic ZarnTestnetTransactionEngine::valueOf(const std::map<QString, LabAtomic> &map, const QString &address)
{
    const auto it = map.find(address.trimmed());
    return it == map.end() ? LabAtomic(0) : it->second;
}

LabAtomic ZarnTestnetTransactionEngine::availableBalanceAtomic(const QString &address) const
{
    return valueOf(m_available, address);
}

LabAtomic ZarnTestnetTransactionEngine::reservedBalanceAtomic(const QString &address) const
{
    return valueOf(m_reserved, address);
}

LabAtomic ZarnTestnetTransactionEngine::feeCollectorBalanceAtomic() const
{
    const QString collector = m_feePolicy.feeCollector.trimmed();
    return collector.isEmpty() ? LabAtomic(0) : valueOf(m_available, collector);
}

qint64 ZarnTestnetTransactionEngine::nextNonceFor(const QString &address) const
{
    return m_nextNonces.value(address.trimmed(), 0);
}

// Runs the checks in a fixed order and returns at the first failure with that check's code.
// Nothing is reserved, so the balance and nonce seen here may have changed by the time the draft
// is submitted.
ZarnTestnetTxDraft ZarnTestnetTransactionEngine::buildPreview(const QString &sender, const QString &recipient,
                                                              const LabAtomic &amountAtomic,
                                                              const QString &idempotencyKey) const
{
    ZarnTestnetTxDraft draft;
    draft.sender = sender.trimmed();
    draft.recipient = recipient.trimmed();
    draft.amountAtomic = amountAtomic;
    draft.idempotencyKey = idempotencyKey.trimmed();
    draft.nonce = nextNonceFor(draft.sender);
    // Returns a copy of the draft as filled so far. Fee and total debit are still zero when a
    // check before the fee calculation fails.
    const auto fail = [&draft](const QString &code) {
        draft.ok = false;
        draft.errorCode = code;
        return draft;
    };

    const QString chain = lab::kChainId.trimmed();
    if (chain != lab::kChainId || chain.contains(QStringLiteral("mainnet"), Qt::CaseInsensitive))
        return fail(QStringLiteral("MAINNET_OR_INVALID_CHAIN_BLOCKED"));
    if (const auto policyError = m_feePolicy.validateError())
        return fail(*policyError);
    if (!ZarnTestnetKeyDomain::isIsolatedTestnetKeyId(lab::kEngineKeyId))
        return fail(QStringLiteral("PRODUCTION_KEY_CONTAMINATION_BLOCKED"));
    const auto senderCheck = ZarnQrAndAddressValidator::validateQrOrAddress(draft.sender);
    if (!senderCheck.valid)
        return fail(QStringLiteral("INVALID_SENDER_ADDRESS"));
    // From here on the draft carries the validator's normalized address, which is also the key
    // that submission uses in the balance maps.
    draft.sender = senderCheck.normalizedAddress;
    const auto recipientCheck = ZarnQrAndAddressValidator::validateQrOrAddress(draft.recipient);
    if (!recipientCheck.valid)
        return fail(QStringLiteral("INVALID_RECIPIENT_ADDRESS"));
    draft.recipient = recipientCheck.normalizedAddress;
    if (draft.sender.compare(draft.recipient, Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("SENDER_EQUALS_RECIPIENT"));
    if (amountAtomic <= 0)
        return fail(QStringLiteral("INVALID_AMOUNT"));
    if (draft.idempotencyKey.isEmpty())
        return fail(QStringLiteral("MISSING_IDEMPOTENCY_KEY"));

    draft.feeAtomic = m_feePolicy.calculateL1TransferFeeAtomic();
    // The balance has to cover the fee as well: sending 100000000 units at a fee of 12500 needs
    // 100012500 available.
    draft.totalDebitAtomic = amountAtomic + draft.feeAtomic;
    // The risk gate reads floating point; an amount beyond double's range arrives as infinity and is refused there.
    const double scale = ZarnTestAsset::atomicUnitScale.convert_to<double>();
    const double amount = amountAtomic.convert_to<double>() / scale;
    const double fee = draft.feeAtomic.convert_to<double>() / scale;
    if (ZarnTxPreviewAndRiskEngine::simulateAndAssess(lab::kSymbol, draft.recipient, amount, fee).level
        == ZarnTxRiskLevel::blocked)
        return fail(QStringLiteral("RISK_ENGINE_BLOCKED"));
    // Compared in exact integers; the doubles above serve the risk gate alone.
    if (availableBalanceAtomic(draft.sender) < draft.totalDebitAtomic)
        return fail(QStringLiteral("INSUFFICIENT_TESTNET_BALANCE"));
    draft.ok = true;
    draft.errorCode.reset();
    return draft;
}

// Depends on nothing but these draft fields, so the same draft gives the same id again. Field
// order and separator are part of the id, and changing either changes every id. Nonce and
// idempotency key keep two otherwise equal transfers apart.
QString ZarnTestnetTransactionEngine::computeDeterministicTxId(const ZarnTestnetTxDraft &draft)
{
    const QStringList fields = {
        lab::kAssetId,
        draft.sender,
        draft.recipient,
        QString::fromStdString(draft.amountAtomic.str()),
        QString::fromStdString(draft.feeAtomic.str()),
        QString::number(draft.nonce),
        draft.idempotencyKey,
    };
    const QByteArray digest =
        QCryptographicHash::hash(fields.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("ttx_") + QString::fromLatin1(digest.left(32));
}

// Every refusal comes before the first change, so a refused draft leaves balances, nonces and
// history untouched.
ZarnTestnetSubmissionResult ZarnTestnetTransactionEngine::submitSyntheticTransaction(const ZarnTestnetTxDraft &draft,
                                                                                    bool userApproved)
{
    const auto refuse = [](const QString &code) { return ZarnTestnetSubmissionResult{false, code, std::nullopt}; };
    // A failed draft passes on its own error code. A draft that was fine has none, so an invalid
    // policy then shows up as the fallback code.
    if (!draft.ok || !m_feePolicy.isValid())
        return refuse(draft.errorCode.value_or(QStringLiteral("UNVERIFIED_L1_FEE_POLICY_BLOCKED")));
    if (!userApproved)
        return refuse(QStringLiteral("USER_APPROVAL_REQUIRED"));
    // Two previews built before either is submitted carry the same nonce, for example both
    // "address#0". The second is refused here even when its idempotency key differs. Idempotency
    // keys are shared across all senders.
    const QString senderNonce = draft.sender + QLatin1Char('#') + QString::number(draft.nonce);
    if (m_usedIdempotencyKeys.contains(draft.idempotencyKey) || m_usedSenderNonces.contains(senderNonce))
        return refuse(QStringLiteral("DUPLICATE_TRANSACTION_BLOCKED"));
    if (availableBalanceAtomic(draft.sender) < draft.totalDebitAtomic)
        return refuse(QStringLiteral("INSUFFICIENT_TESTNET_BALANCE"));

    // These readings must be taken before the debit below, or the proof would show the balances
    // after it.
    ZarnBalanceReconciliationProof proof;
    proof.senderAvailableBeforeAtomic = availableBalanceAtomic(draft.sender);
    proof.recipientAvailableBeforeAtomic = availableBalanceAtomic(draft.recipient);
    proof.feeCollectorBalanceBeforeAtomic = feeCollectorBalanceAtomic();

    // Example: 25000000000 available, amount 2500000000 and fee 12500 leave 22499987500 available
    // and 2500012500 reserved.
    m_available[draft.sender] -= draft.totalDebitAtomic;
    m_reserved[draft.sender] += draft.totalDebitAtomic;
    // Key and nonce stay used for the engine's lifetime. A later rejection returns the money but
    // does not free them.
    m_usedIdempotencyKeys.insert(draft.idempotencyKey);
    m_usedSenderNonces.insert(senderNonce);
    // The next nonce only moves forward; a draft with a lower, still unused nonce must not set it
    // back.
    if (draft.nonce >= nextNonceFor(draft.sender))
        m_nextNonces[draft.sender] = draft.nonce + 1;
    proof.senderAvailableAfterAtomic = availableBalanceAtomic(draft.sender);

    ZarnLabTxReceipt receipt;
    receipt.txId = computeDeterministicTxId(draft);
    receipt.feeCollector = m_feePolicy.feeCollector;
    receipt.sender = draft.sender;
    receipt.recipient = draft.recipient;
    receipt.amountAtomic = draft.amountAtomic;
    receipt.feeAtomic = draft.feeAtomic;
    receipt.nonce = draft.nonce;
    receipt.idempotencyKey = draft.idempotencyKey;
    receipt.reconciliation = proof;
    receipt.createdAtUtc = Platform::clock().nowUtc();
    // The size before the append is the position the receipt will get, so this line has to come
    // before the append.
    m_historyIndex.insert(receipt.txId, m_history.size());
    m_history.append(receipt);
    return {true, std::nullopt, receipt};
}

ZarnTestnetSubmissionResult ZarnTestnetTransactionEngine::confirmTransaction(const QString &txId)
{
    const auto it = m_historyIndex.constFind(txId);
    if (it == m_historyIndex.cend())
        return {false, QStringLiteral("TX_NOT_FOUND"), std::nullopt};
    ZarnLabTxReceipt &receipt = m_history[*it];
    // Only a pending receipt may be settled. Without this check a second confirmation would pay
    // the recipient twice, and a confirmation after a rejection would spend money already
    // returned.
    if (receipt.status != ZarnLabTxStatus::pending)
        return {false, QStringLiteral("TX_ALREADY_FINALIZED"), std::nullopt};
    // Amount and fee leave the reserve together and arrive as two separate credits of the same
    // sum, so the ledger total does not change. The proof keeps the readings from submission.
    m_reserved[receipt.sender] -= receipt.amountAtomic + receipt.feeAtomic;
    m_available[receipt.recipient] += receipt.amountAtomic;
    m_available[receipt.feeCollector.trimmed()] += receipt.feeAtomic;
    receipt = receipt.copyWith(ZarnLabTxStatus::confirmed, receipt.reconciliation);
    return {true, std::nullopt, receipt};
}

ZarnTestnetSubmissionResult ZarnTestnetTransactionEngine::rejectTransaction(const QString &txId, const QString &reason)
{
    const auto it = m_historyIndex.constFind(txId);
    if (it == m_historyIndex.cend())
        return {false, QStringLiteral("TX_NOT_FOUND"), std::nullopt};
    ZarnLabTxReceipt &receipt = m_history[*it];
    if (receipt.status != ZarnLabTxStatus::pending)
        return {false, QStringLiteral("TX_ALREADY_FINALIZED"), std::nullopt};
    // The fee is returned along with the amount, since a rejected transfer pays nothing to the
    // collector.
    const LabAtomic total = receipt.amountAtomic + receipt.feeAtomic;
    m_reserved[receipt.sender] -= total;
    m_available[receipt.sender] += total;
    ZarnBalanceReconciliationProof proof = receipt.reconciliation;
    // Read again after the refund, so the proof no longer shows the reduced balance noted at
    // submission. Other transfers by this sender in between also show in this figure.
    proof.senderAvailableAfterAtomic = availableBalanceAtomic(receipt.sender);
    const QString trimmed = reason.trimmed();
    receipt = receipt.copyWith(ZarnLabTxStatus::rejected, proof,
                               trimmed.isEmpty() ? QStringLiteral("REJECTED_BY_TESTNET_POLICY") : trimmed);
    return {true, std::nullopt, receipt};
}

// Compares totals only, so an amount credited to the wrong address would go unnoticed. Equality
// can be exact because the integers neither round nor overflow.
bool ZarnTestnetTransactionEngine::verifyBalanceConservationInvariant() const
{
    LabAtomic total = 0;
    for (const auto &[address, amount] : m_available)
        total += amount;
    for (const auto &[address, amount] : m_reserved)
        total += amount;
    return total == m_mintedAtomic;
}

} // namespace zarn
