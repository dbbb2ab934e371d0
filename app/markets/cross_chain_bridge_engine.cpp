/*
 * Keeps the books of a simulated bridge in memory: reserves per asset, balances per address, used
 * external hashes and hash-locked contracts. A mint needs matching attestations from two known
 * witnesses and raises locked amount, supply and recipient balance by the same number of units. A
 * swap takes units from the sender when it opens and hands them to the recipient when the right
 * preimage arrives in time. Requests are checked before the books change, and a refusal is thrown
 * as an argument or state error.
 */
#include "markets/cross_chain_bridge_engine.h"

#include "markets/engine_errors.h"

#include "dex_config.h"

#include <QCryptographicHash>

#include <algorithm>

namespace zarn {

namespace {

// It does not return, so code after a check can rely on the condition, for instance on a found
// iterator being valid.
[[noreturn]] void refuseArgument(const QString &message)
{
    throw EngineArgumentError(message);
}

[[noreturn]] void refuseState(const QString &message)
{
    throw EngineStateError(message);
}

// a + b for a non-negative b, refused when it would not fit 64 bits.
qint64 checkedAdd(qint64 a, qint64 b)
{
    // The builtin reports overflow instead of causing it; a plain signed addition that overflows
    // is undefined behaviour.
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        refuseArgument(QStringLiteral("Miktar sınırı aşıldı: işlem uygulanmadı."));
    return sum;
}

bool isHex64(const QString &text)
{
    // Both letter cases pass here, so a hashlock must be lowered before it is compared with a
    // digest.
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
}

} // namespace

// Each asset starts with locked units equal to supply, so the reserve check holds from the
// beginning. No address is credited for this supply: all balances start at zero.
ZarnCrossChainBridgeEngine414::ZarnCrossChainBridgeEngine414()
{
    m_reserves[QStringLiteral("wUSDT")] = {250'000'000'000LL, 250'000'000'000LL};
    m_reserves[QStringLiteral("wBTC")] = {500'000'000LL, 500'000'000LL};
}

const std::vector<QString> &ZarnCrossChainBridgeEngine414::witnesses()
{
    static const std::vector<QString> ids = {QStringLiteral("witness-eu-1"), QStringLiteral("witness-us-1"),
                                             QStringLiteral("witness-ap-1")};
    return ids;
}

QString ZarnCrossChainBridgeEngine414::sha256Hex(const QString &text)
{
    // Hashes the UTF-8 bytes and gives 64 lower-case hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ZarnCrossChainBridgeEngine414::computeWitnessAttestation(const QString &witnessId, const QString &externalTxHash,
                                                                 const QString &symbol, qint64 amountUnits,
                                                                 const QString &recipient)
{
    // Each field of the mint goes into the text, so an attestation for 100 units does not match a
    // mint of 101. The order and the separators are part of the format: changing them makes
    // attestations computed earlier fail.
    const QString bar = QStringLiteral("|");
    return sha256Hex(QString::fromLatin1(build::kDexBridgeAttestationTag) + witnessId + bar + externalTxHash + bar
                     + symbol + bar + QString::number(amountUnits) + bar + recipient);
}

nlohmann::ordered_json ZarnCrossChainBridgeEngine414::mintWrappedAssetWithQuorum(const QString &symbol, qint64 amountUnits,
                                                                                 const QString &externalTxHash,
                                                                                 const QString &recipient,
                                                                                 const Attestations &attestations)
{
    auto reserve = m_reserves.find(symbol);
    if (reserve == m_reserves.end())
        refuseArgument(QStringLiteral("Desteklenmeyen köprü varlığı: ") + symbol);
    if (amountUnits < 1)
        refuseArgument(QStringLiteral("Basım miktarı pozitif olmalıdır."));
    if (!recipient.startsWith(QLatin1String("ZARN1")))
        refuseArgument(QStringLiteral("Geçersiz ZARN alıcı adresi."));
    // Hashes are compared as exact text and kept for the engine's lifetime, so one external
    // transaction can be minted once.
    if (std::find(m_processedExternalTxHashes.begin(), m_processedExternalTxHashes.end(), externalTxHash)
        != m_processedExternalTxHashes.end())
        refuseState(QStringLiteral("Tekrar oynatma (replay) engellendi: ") + externalTxHash);

    // Entries from unknown witnesses or with a wrong attestation are skipped, not treated as
    // errors, and a repeated witness counts once. The list eu, eu, us gives 2 and passes; eu, eu
    // gives 1 and is refused.
    std::vector<QString> verified;
    const auto &ids = witnesses();
    for (const auto &[witness, attestation] : attestations) {
        if (std::find(ids.begin(), ids.end(), witness) == ids.end())
            continue;
        if (attestation != computeWitnessAttestation(witness, externalTxHash, symbol, amountUnits, recipient))
            continue;
        if (std::find(verified.begin(), verified.end(), witness) == verified.end())
            verified.push_back(witness);
    }
    if (verified.size() < 2)
        refuseState(QStringLiteral("2/3 Tanık Quorum sağlanamadı (%1/2).").arg(verified.size()));

    // Every sum is checked before anything changes.
    const qint64 locked = checkedAdd(reserve->second.lockedUnits, amountUnits);
    const qint64 supply = checkedAdd(reserve->second.wrappedSupplyUnits, amountUnits);
    (void)checkedAdd(balanceOf(recipient, symbol), amountUnits);

    // Recorded only after the checks have passed, so a refused mint can be tried again with the
    // same hash.
    m_processedExternalTxHashes.push_back(externalTxHash);
    // Both sides grow by the same amount, which keeps the distance between locked units and supply
    // unchanged.
    reserve->second.lockedUnits = locked;
    reserve->second.wrappedSupplyUnits = supply;
    credit(recipient, symbol, amountUnits);

    nlohmann::ordered_json result;
    result["status"] = "MINTED_1_TO_1";
    result["external_tx_hash"] = externalTxHash.toStdString();
    result["symbol"] = symbol.toStdString();
    result["amount_units"] = amountUnits;
    result["recipient"] = recipient.toStdString();
    auto list = nlohmann::ordered_json::array();
    for (const auto &w : verified)
        list.push_back(w.toStdString());
    result["verified_witnesses"] = list;
    result["proof_of_reserve_ok"] = verifyProofOfReserve();
    return result;
}

bool ZarnCrossChainBridgeEngine414::verifyProofOfReserve() const
{
    // Locked units may exceed the supply but not fall below it: 500 against 400 passes, 400
    // against 500 fails. One bad asset fails the whole check.
    for (const auto &[symbol, r] : m_reserves) {
        if (r.lockedUnits < r.wrappedSupplyUnits || r.lockedUnits < 0 || r.wrappedSupplyUnits < 0)
            return false;
    }
    return true;
}

qint64 ZarnCrossChainBridgeEngine414::balanceOf(const QString &address, const QString &symbol) const
{
    // Looks up with find, so asking for an unknown address or asset gives 0 and adds no entry.
    auto a = m_balances.find(address);
    if (a == m_balances.end())
        return 0;
    auto s = a->second.find(symbol);
    return s == a->second.end() ? 0 : s->second;
}

void ZarnCrossChainBridgeEngine414::credit(const QString &address, const QString &symbol, qint64 amountUnits)
{
    // Creates a zero entry on first use. If the addition is refused the balance keeps its old
    // value; callers test the same sum beforehand, so that their other changes are not left half
    // done.
    auto &balance = m_balances[address][symbol];
    balance = checkedAdd(balance, amountUnits);
}

void ZarnCrossChainBridgeEngine414::debit(const QString &address, const QString &symbol, qint64 amountUnits)
{
    const qint64 balance = balanceOf(address, symbol);
    if (balance < amountUnits)
        refuseState(QStringLiteral("Yetersiz ") + symbol + QStringLiteral(" bakiyesi (") + QString::number(balance)
                    + QStringLiteral(" < ") + QString::number(amountUnits) + QStringLiteral(")."));
    // The check above keeps the balance from going negative; spending it to exactly zero is
    // allowed.
    m_balances[address][symbol] = balance - amountUnits;
}

HtlcAtomicContract414 ZarnCrossChainBridgeEngine414::openHtlcSwap(const QString &sender, const QString &recipient,
                                                                  const QString &symbol, qint64 amountUnits,
                                                                  const QString &hashlock, qint64 timelock)
{
    if (amountUnits < 1)
        refuseArgument(QStringLiteral("HTLC miktarı pozitif olmalıdır."));
    if (!isHex64(hashlock))
        refuseArgument(QStringLiteral("HTLC hashlock 64 karakter SHA-256 hex olmalıdır."));
    const QString bar = QStringLiteral("|");
    // The id is the first 24 hex digits of a hash over the terms, so the same terms give the same
    // id. That is what lets the check below recognise a repeat.
    const QString id = sha256Hex(QStringLiteral("HTLC414|") + sender + bar + recipient + bar + symbol + bar
                                 + QString::number(amountUnits) + bar + hashlock + bar + QString::number(timelock))
                           .left(24);
    // The same contract again would debit twice and keep one.
    auto existing = m_htlcContracts.find(id);
    // Only an open contract blocks its id. A settled one with equal terms is replaced by the new
    // one.
    if (existing != m_htlcContracts.end() && existing->second.status == QLatin1String("OPEN"))
        refuseState(QStringLiteral("HTLC sözleşmesi zaten açık: ") + id);
    // Debited before the contract is stored, so a short balance throws and leaves no contract
    // behind. While the contract is open its units appear in no balance; the reserves are not
    // touched.
    debit(sender, symbol, amountUnits);
    // Lower case matches the digest that settling computes.
    HtlcAtomicContract414 contract{id, recipient, symbol, amountUnits, hashlock.toLower(), timelock, QStringLiteral("OPEN")};
    m_htlcContracts.insert_or_assign(id, contract);
    return contract;
}

HtlcAtomicContract414 ZarnCrossChainBridgeEngine414::settleHtlcSwap(const QString &contractId, qint64 now,
                                                                    const QString &preimage)
{
    auto it = m_htlcContracts.find(contractId);
    if (it == m_htlcContracts.end())
        refuseState(QStringLiteral("HTLC sözleşmesi bulunamadı: ") + contractId);
    // A reference into the map, so the status change below is stored and a second settlement finds
    // the contract no longer open.
    HtlcAtomicContract414 &contract = it->second;
    if (contract.status != QLatin1String("OPEN"))
        refuseState(QStringLiteral("HTLC sözleşmesi açık değil: ") + contract.status);
    // The timelock itself is already too late: with 2,000,000,000 a call at 1,999,999,999 can
    // settle, one at 2,000,000,000 cannot.
    if (now >= contract.timelock)
        refuseState(QStringLiteral("HTLC zaman kilidi dolmuş; yalnızca iade edilebilir."));
    // The preimage is hashed exactly as given, so a stray space makes it fail.
    if (sha256Hex(preimage).toLower() != contract.hashlock)
        refuseState(QStringLiteral("Geçersiz HTLC preimage (hashlock uyuşmuyor)!"));
    (void)checkedAdd(balanceOf(contract.recipient, contract.symbol), contract.amountUnits);
    // The sum was tested just above, so the credit cannot overflow after the contract is marked
    // settled; otherwise the units would be lost.
    contract.status = QStringLiteral("SETTLED");
    credit(contract.recipient, contract.symbol, contract.amountUnits);
    return contract;
}

} // namespace zarn
