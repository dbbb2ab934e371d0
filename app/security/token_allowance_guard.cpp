/*
 * Keeps observed token allowances in one in-memory list that holds a single record for a spender
 * and token pair. Observations and revocations both go through _key and put, so a later write
 * replaces the earlier one in place. Revoking changes only this list: it writes zero, and
 * activeAllowances then leaves the record out.
 */
#include "security/token_allowance_guard.h"

#include "platform/decimal_text.h"

namespace zarn {

const ZarnTokenAllowanceGuard::Amount &ZarnTokenAllowanceGuard::unlimitedThresholdAtomic()
{
    // Parsed from text because 10^24 does not fit a 64-bit integer literal. The limit is
    // inclusive: 10^24 counts as unlimited, one atomic unit less does not.
    static const Amount threshold = *parseDecimalDigits(u"1000000000000000000000000");
    return threshold;
}

QString ZarnTokenAllowanceGuard::_key(const QString &spender, const QString &tokenId)
{
    // The token id keeps its case: " 0xAB " and "0xab" are one spender, but "USDT" and "usdt" are
    // two tokens.
    return spender.trimmed().toLower() + QLatin1Char('|') + tokenId.trimmed();
}

void ZarnTokenAllowanceGuard::put(const QString &key, ZarnTokenAllowanceRecord record)
{
    for (auto &[k, existing] : m_records) {
        if (k == key) {
            existing = std::move(record);
            return;
        }
    }
    m_records.emplace_back(key, std::move(record));
}

void ZarnTokenAllowanceGuard::recordObservedAllowance(const QString &spender, const QString &tokenId, const Amount &amountAtomic)
{
    put(_key(spender, tokenId),
        {spender.trimmed(), tokenId.trimmed(), amountAtomic, amountAtomic >= unlimitedThresholdAtomic()});
}

std::vector<ZarnTokenAllowanceRecord> ZarnTokenAllowanceGuard::activeAllowances() const
{
    std::vector<ZarnTokenAllowanceRecord> out;
    for (const auto &[key, record] : m_records)
        if (record.amountAtomic > 0)
            out.push_back(record);
    return out;
}

std::pair<std::optional<QString>, bool> ZarnTokenAllowanceGuard::revokeAllowanceInTestEnv(const QString &tokenId,
                                                                                          const QString &spender)
{
    const QString key = _key(spender, tokenId);
    for (const auto &[k, record] : m_records) {
        if (k == key) {
            // The key is known to exist here, so put assigns in place and the vector being walked
            // does not reallocate.
            put(key, {spender.trimmed(), tokenId.trimmed(), 0, false});
            return {std::nullopt, true};
        }
    }
    return {QStringLiteral("ALLOWANCE_NOT_FOUND"), false};
}

} // namespace zarn
