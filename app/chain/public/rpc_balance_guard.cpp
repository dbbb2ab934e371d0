/*
 * Turns parsed balance replies into plain integers, or throws when the shape or range is wrong.
 * The EVM and SOL validators each take a result value; validateBitcoinBalance() takes a whole
 * document and runs validateBitcoinStats() on its confirmed and its mempool part. Amounts stay in
 * the smallest unit, with no floating point involved.
 */
#include "chain/public/rpc_balance_guard.h"
#include "platform/decimal_text.h"
#include "platform/whole_match.h"

#include <QRegularExpression>

#include <limits>
#include <optional>

namespace zarn {
namespace {

// An integer in the signed 64-bit range; floats and larger numbers are not integers here.
std::optional<std::int64_t> asInt64(const nlohmann::json &v)
{
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(u);
    }
    return std::nullopt;
}

} // namespace

boost::multiprecision::cpp_int validateEvmBalance(const nlohmann::json &result)
{
    if (!result.is_string())
        throw RpcBalanceException(QStringLiteral("EVM balance must be a string"));
    const QString text = QString::fromStdString(result.get<std::string>());
    // 64 hex digits are 256 bits, the width of a uint256. "0x" without digits does not match;
    // "0xde0b6b3a7640000" gives 10^18.
    static const QRegularExpression shape(QStringLiteral("^0x[0-9a-fA-F]{1,64}$"));
    const auto value = wholeMatch(shape, text) ? parseHexDigits(QStringView(text).mid(2)) : std::nullopt;
    if (!value)
        throw RpcBalanceException(QStringLiteral("Invalid uint256 hex balance"));
    return *value;
}

std::int64_t validateSolBalance(const nlohmann::json &result)
{
    if (!result.is_object())
        throw RpcBalanceException(QStringLiteral("SOL result must be an object"));
    const auto it = result.find("value");
    if (it == result.end())
        throw RpcBalanceException(QStringLiteral("SOL balance value missing"));
    const auto lamports = asInt64(*it);
    // Zero is a valid balance; a missing, fractional or negative amount is not.
    if (!lamports || *lamports < 0)
        throw RpcBalanceException(QStringLiteral("Invalid SOL lamports"));
    return *lamports;
}

std::int64_t validateBitcoinStats(const nlohmann::json &stats, bool allowNegativeNet)
{
    if (!stats.is_object())
        throw BitcoinBalanceException(QStringLiteral("Stats must be an object"));
    // Reads one total and bounds it before any arithmetic. A missing key and a non-integer value
    // give the same error, which names the key.
    auto sum = [&](const char *key) {
        const auto it = stats.find(key);
        const auto v = it == stats.end() ? std::nullopt : asInt64(*it);
        if (!v)
            throw BitcoinBalanceException(QString::fromLatin1(key) + QStringLiteral(" must be an integer"));
        if (*v < 0 || *v > kBitcoinMaxSatoshis)
            throw BitcoinBalanceException(QString::fromLatin1(key) + QStringLiteral(" outside permitted range"));
        return *v;
    };
    const std::int64_t funded = sum("funded_txo_sum");
    const std::int64_t spent = sum("spent_txo_sum");
    const std::int64_t net = funded - spent; // both within ±2.1e15: no overflow
    // A negative net is acceptable only where the caller expects it, as for the mempool.
    if (net < 0 && !allowNegativeNet)
        throw BitcoinBalanceException(QStringLiteral("Confirmed balance cannot be negative"));
    return net;
}

BitcoinBalance validateBitcoinBalance(const nlohmann::json &document)
{
    if (!document.is_object())
        throw BitcoinBalanceException(QStringLiteral("Bitcoin response must be an object"));
    // A null value stands in for an absent section. It is not an object, so validateBitcoinStats()
    // throws its usual error.
    static const nlohmann::json missing;
    const auto chain = document.find("chain_stats");
    const auto mempool = document.find("mempool_stats");
    const std::int64_t confirmed = validateBitcoinStats(chain == document.end() ? missing : *chain);
    // Pending may be negative: spending confirmed coins with funded 0 and spent 50000 gives
    // -50000.
    const std::int64_t pending = validateBitcoinStats(mempool == document.end() ? missing : *mempool, true);
    const std::int64_t effective = confirmed + pending;
    // Both parts can be valid alone and still not fit together: confirmed 100000 with pending
    // -120000 gives -20000 and is refused.
    if (effective < 0 || effective > kBitcoinMaxSatoshis)
        throw BitcoinBalanceException(QStringLiteral("Effective balance outside permitted range"));
    return {confirmed, pending};
}

} // namespace zarn
