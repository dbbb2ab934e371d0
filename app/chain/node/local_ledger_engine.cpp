/*
 * Keeps balances, nonces and receipts in memory and books signed transfers as blocks.
 * submitSignedTransaction() checks the transaction and hands it to applyVerifiedTransfer(), which
 * does not look at signatures itself, computes the new balances in a scratch map and writes to the
 * ledger only after the last possible refusal. The fee split, reward and vesting functions depend
 * on their arguments alone. Apart from the block reward, units only move between accounts: initial
 * funding comes out of the genesis account, and a fee is divided up completely.
 */
#include "chain/node/local_ledger_engine.h"

#include "chain/node/node_errors.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/transaction_signer.h"


#include <algorithm>
#include <limits>

namespace zarn {
namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kRewardPeriod = 525'600;
constexpr qint64 kRewardLastHeight = 105'120'000;
constexpr qint64 kBlocksPerMonth = 43'200;
constexpr qint64 kPhase2Month = 2399;

} // namespace

const std::vector<QString> &ZarnLocalLedgerEngine::founderAccounts()
{
    static const std::vector<QString> f{
        QStringLiteral("ZARN1f000000000000000000000000000000000000001"),
        QStringLiteral("ZARN1f000000000000000000000000000000000000002"),
        QStringLiteral("ZARN1f000000000000000000000000000000000000003"),
        QStringLiteral("ZARN1f000000000000000000000000000000000000004"),
    };
    return f;
}

ZarnLocalLedgerEngine::ZarnLocalLedgerEngine()
{
    m_balances[QString::fromLatin1(kGenesisDemoAccount)] = kGenesisUnits;
}

void ZarnLocalLedgerEngine::ensureInitialUserBalance(const QString &address, qint64 units)
{
    const QString a = address.trimmed();
    if (!ZarnAddressEngine::isValidCanonicalAddress(a))
        return;
    // An entry counts as funded even at balance zero or when it came from an incoming transfer, so
    // repeated calls do not draw on the genesis account again.
    if (m_balances.count(a))
        return;
    const QString genesis = QString::fromLatin1(kGenesisDemoAccount);
    if (units < 0 || units > m_balances[genesis])
        throw NodeStateError(QStringLiteral("INVALID_PREVIEW_FUNDING"));
    m_balances[genesis] -= units;
    m_balances[a] = units;
}

qint64 ZarnLocalLedgerEngine::balanceUnitsOf(const QString &address) const
{
    auto it = m_balances.find(address.trimmed());
    return it == m_balances.end() ? 0 : it->second;
}

double ZarnLocalLedgerEngine::balanceZarnOf(const QString &address) const
{
    return double(balanceUnitsOf(address)) / double(kUnitsPerCoin);
}

qint64 ZarnLocalLedgerEngine::nonceOf(const QString &address) const
{
    auto it = m_nonces.find(address.trimmed());
    return it == m_nonces.end() ? 0 : it->second;
}

qint64 ZarnLocalLedgerEngine::maxBlockRewardUnits(qint64 height)
{
    if (height < 0)
        throw NodeArgumentError(QStringLiteral("Blok yüksekliği negatif olamaz."));
    if (height == 0 || height > kRewardLastHeight)
        return 0;
    // Height 1 has offset 0, height 525,600 the last offset 525,599, and 525,601 starts over at 0.
    const qint64 r = (height - 1) % kRewardPeriod;
    return r == kRewardPeriod - 1 ? 190'259'225 : 190'258'751;
}

ZarnFeeDistribution409 ZarnLocalLedgerEngine::feeDistribution(qint64 feeUnits, qint64 height)
{
    if (feeUnits < 0 || height < 0)
        throw NodeArgumentError(QStringLiteral("Toplam ücret negatif olamaz."));
    ZarnFeeDistribution409 d;
    const auto &founders = founderAccounts();
    // This branch starts at height 2399 * 43,200 = 103,636,800. A fee of 100,000 gives each
    // founder 17,500, together 70,000, and leaves 30,000 as security contribution.
    if (height / kBlocksPerMonth >= kPhase2Month) {
        // floor(fee * 175 / 1000) without the product passing 64 bits
        const qint64 share = (feeUnits / 1000) * 175 + (feeUnits % 1000) * 175 / 1000;
        for (const auto &f : founders)
            d.shares.emplace_back(f, share);
        // The factor must equal the number of founderAccounts(), or the total no longer matches
        // the shares.
        d.foundersTotalUnits = share * 4;
    } else {
        const qint64 share = feeUnits / 4;
        for (const auto &f : founders)
            d.shares.emplace_back(f, share);
        // A fee of 100,003 gives 25,000 to each account and the remainder of 3 to the first, so
        // the security contribution is 0 here.
        d.shares.front().second += feeUnits % 4;
        d.foundersTotalUnits = feeUnits;
    }
    // Taken as the difference, so units lost to rounding down land here: a fee of 1,003 in the
    // later phase gives 4 * 175 = 700 and leaves 303.
    d.securityContributionUnits = feeUnits - d.foundersTotalUnits;
    return d;
}

nlohmann::ordered_json ZarnLocalLedgerEngine::founderVestingAtHeight(qint64 height)
{
    const qint64 month = height / kBlocksPerMonth;
    // The first step is unlocked from height 0: 100,000 per founder, with 2,900,000 locked. Month
    // 29, which begins at height 1,252,800, reaches the cap of 30 steps, where nothing stays
    // locked.
    const qint64 unlockedMonths = month < 0 ? 0 : std::min<qint64>(month + 1, 30);
    const qint64 unlocked = unlockedMonths * 100'000;
    const qint64 locked = 3'000'000 - unlocked;
    nlohmann::ordered_json v;
    v["month_index"] = month;
    v["unlocked_months"] = unlockedMonths;
    v["unlocked_per_founder_zarn"] = unlocked;
    v["locked_per_founder_zarn"] = locked;
    v["total_unlocked_zarn"] = unlocked * 4;
    v["total_locked_zarn"] = locked * 4;
    return v;
}

QString ZarnLocalLedgerEngine::blockHashFor(const QString &txId, qint64 height)
{
    // The value is assembled, not hashed: up to 32 characters of the transaction id, then the
    // height in hex, zero-padded to 32, so height 255 ends in "ff".
    return txId.left(32) + QString::number(height, 16).rightJustified(32, QLatin1Char('0'));
}

ZarnBlockReceipt ZarnLocalLedgerEngine::applyVerifiedTransfer(const ZarnLedgerTransfer &transfer,
                                                              std::optional<qint64> heightOverride)
{
    const QString sender = transfer.sender.trimmed();
    const QString recipient = transfer.recipient.trimmed();
    const qint64 b = balanceUnitsOf(sender);
    // 128-bit so that no operand combination can overflow before the checks.
    const __int128 b128 = b;
    if (b128 < transfer.feeUnits || b128 - transfer.feeUnits < transfer.amountUnits)
        throw NodeStateError(QStringLiteral("INSUFFICIENT_BALANCE"));
    const qint64 n = nonceOf(sender);
    // An exact match makes a signed transaction usable once: after success the nonce has moved on,
    // and sending the same one again ends here.
    if (transfer.nonce != n)
        throw NodeStateError(QStringLiteral("NONCE_MISMATCH: beklenen=%1, gelen=%2").arg(n).arg(transfer.nonce));
    const qint64 h = heightOverride.value_or(m_height);
    const ZarnFeeDistribution409 split = feeDistribution(transfer.feeUnits, h);
    const qint64 reward = maxBlockRewardUnits(h);

    const __int128 senderAfter = b128 - transfer.amountUnits - transfer.feeUnits;
    if (senderAfter < 0 || senderAfter > kMax)
        throw NodeStateError(QStringLiteral("BALANCE_OVERFLOW"));
    std::map<QString, qint64> scratch;
    scratch[sender] = qint64(senderAfter);
    // Reads the pending value first, so an address with several roles accumulates. If an account
    // without a fee share sends 300 to itself from 1,000 with fee 4, it goes to 696 and then to
    // 996. Testing for negative units first keeps kMax - units from overflowing.
    auto credit = [&](const QString &address, qint64 units) {
        auto it = scratch.find(address);
        const qint64 base = it != scratch.end() ? it->second : balanceUnitsOf(address);
        if (units < 0 || base > kMax - units)
            throw NodeStateError(QStringLiteral("BALANCE_OVERFLOW"));
        scratch[address] = base + units;
    };
    credit(recipient, transfer.amountUnits);
    for (const auto &[founder, share] : split.shares)
        credit(founder, share);
    const QString security = QString::fromLatin1(kSecurityContributionAccount);
    credit(security, split.securityContributionUnits);
    credit(security, reward);
    if (n == kMax)
        throw NodeStateError(QStringLiteral("NONCE_OVERFLOW"));

    for (const auto &[address, units] : scratch)
        m_balances[address] = units;
    m_nonces[sender] = n + 1;
    ZarnBlockReceipt receipt{h, blockHashFor(transfer.txId, h)};
    // An overridden height still changes balances and the nonce but does not advance the chain, so
    // the next ordinary transfer uses the same m_height.
    if (!heightOverride)
        ++m_height;
    m_receipts.insert(m_receipts.begin(), receipt);
    return receipt;
}

QCoro::Task<ZarnBlockReceipt> ZarnLocalLedgerEngine::submitSignedTransaction(SignedZarnTransaction transaction,
                                                                            QString expectedNetworkId,
                                                                            std::optional<qint64> heightOverride)
{
    // The signer's format error passes to the caller unchanged.
    ZarnTransactionSigner::verifySignedTransaction(transaction, expectedNetworkId);
    const ZarnLedgerTransfer transfer{transaction.sender, transaction.recipient, transaction.amountUnits,
                                      transaction.feeUnits, transaction.nonce, transaction.txId};
    // Nothing suspends between the check and this call, and a failed check has already left by
    // exception with the ledger unchanged.
    ZarnBlockReceipt receipt = applyVerifiedTransfer(transfer, heightOverride);
    co_return receipt;
}

QCoro::Task<std::optional<ZarnTestnetDemoSeedResult>> ZarnTestnetDemoAccountSeeder::seedFromEnvironmentIfEnabled()
{
    co_return std::nullopt;
}

} // namespace zarn
