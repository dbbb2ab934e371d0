// Live snapshot and transaction history of the own test node.
#include "chain/node/node_errors.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "security/runtime/live_security_runtime.h"
#include "chain/node/rpc_service.h"
#include "platform/decimal_text.h"

#include <QRegularExpression>

#include <boost/multiprecision/cpp_int.hpp>

namespace zarn {
namespace {

using Json = ZarnRpcService::Json;
using boost::multiprecision::cpp_int;

// One coin is 10^8 units, which gives the eight decimals used by formatUnits8 and
// decimalTimes1e8Rounded.
constexpr qint64 kUnitsPerCoin = 100'000'000;
// Equals 225,000,000 coins in units. The history reconciliation refuses a balance above it.
constexpr qint64 kMaxSupplyUnits = 22'500'000'000'000'000;

// Empty text stands for a block that is no object, has no hash or has a null hash.
QString blockHashText(const Json &block)
{
    if (!block.is_object())
        return {};
    auto it = block.find("hash");
    return it == block.end() ? QString() : node_json::toText(*it);
}

// Sets only the descriptive fields. Balance, height and the connected and identityVerified marks
// keep the initial values of the struct.
ZarnLiveTestnetRpcSnapshot blockedSnapshot(const QString &endpoint, const QString &address, const QString &chainId,
                                           const QString &status, const QString &genesisHash, const QString &reason)
{
    ZarnLiveTestnetRpcSnapshot s;
    s.endpoint = endpoint;
    s.chainId = chainId;
    s.statusText = status;
    s.genesisHash = genesisHash;
    s.address = address;
    s.blockedReason = reason;
    return s;
}

// value × 10^8 rounded half away from zero, for a decimal text with optional sign,
// fraction and exponent; nothing when the text is no finite number.
std::optional<cpp_int> decimalTimes1e8Rounded(const QString &text)
{
    // Both digit groups may be empty so that "5." and ".5" match; a lone "." matches too and is
    // refused just below. \z also refuses a trailing newline, which $ would let through.
    static const QRegularExpression re(QString::fromUtf8("\\A([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?\\z"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString intPart = m.captured(2);
    const QString fracPart = m.captured(3);
    if (intPart.isEmpty() && fracPart.isEmpty())
        return std::nullopt;
    bool expOk = true;
    // toLongLong clears expOk when the exponent itself overflows, so an endless exponent is
    // refused rather than read as 0.
    const qint64 exponent = m.captured(4).isEmpty() ? 0 : m.captured(4).toLongLong(&expOk);
    if (!expOk || exponent > 400 || exponent < -400)
        return std::nullopt; // far outside any balance; also bounds the powers below
    // Dropping the point keeps the digits exact; the length of fracPart remembers where it stood.
    const QString digits = intPart + fracPart;
    // Base 10 always: "0.9" has the digits "09".
    const auto parsed = parseDecimalDigits(digits, 400);
    if (!parsed)
        return std::nullopt;
    const cpp_int &mantissa = *parsed;
    // For "1.5e-1" the digits are 15, and the shift is 8 - 1 - 1 = 6, giving 15,000,000 units,
    // which is 0.15 coins.
    const qint64 shift = 8 + exponent - fracPart.size(); // value × 10^8 = mantissa × 10^shift
    cpp_int result;
    if (shift >= 0) {
        result = mantissa * boost::multiprecision::pow(cpp_int(10), int(shift));
    } else {
        const cpp_int divisor = boost::multiprecision::pow(cpp_int(10), int(-shift));
        result = mantissa / divisor;
        // Rounds up when the remainder is at least half the divisor. "0.000000015" gives mantissa
        // 15 and shift -1, so 15 / 10 is 1 with remainder 5, and the result is 2.
        if ((mantissa % divisor) * 2 >= divisor)
            ++result;
    }
    // The sign is applied after rounding, which makes the halves move away from zero on both
    // sides: the negative of the example above gives -2.
    if (m.captured(1) == QLatin1String("-"))
        result = -result;
    return result;
}

} // namespace

// Splits the magnitude into whole coins and an eight-digit rest, with integers only, so no
// precision is lost: 150000000 gives "1.50000000" and -5 gives "-0.00000005".
QString ZarnRpcService::formatUnits8(qint64 units)
{
    const bool negative = units < 0;
    // Negating the smallest qint64 would overflow. The subtraction in unsigned arithmetic gives
    // its magnitude, 2^63, correctly.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(units) : std::uint64_t(units);
    const QString whole = QString::number(magnitude / kUnitsPerCoin);
    // Without the padding, 100000005 units would read as 1.5 instead of 1.00000005.
    const QString fraction = QString::number(magnitude % kUnitsPerCoin).rightJustified(8, QLatin1Char('0'));
    return (negative ? QString::fromUtf8("-") : QString()) + whole + QLatin1Char('.') + fraction;
}

// Accepts the exact eight-decimal form first, then any spelling of the same number, so "1.5"
// matches 150000000. Digits past the eighth decimal are rounded before the comparison, and
// unreadable text does not match.
bool ZarnRpcService::displayMatchesUnits(const QString &balanceText, qint64 units)
{
    const QString trimmed = balanceText.trimmed();
    if (trimmed == formatUnits8(units))
        return true;
    const auto scaled = decimalTimes1e8Rounded(trimmed);
    return scaled && *scaled == cpp_int(units);
}

// Queries one endpoint without fallback and reports a failure as a blocked or offline snapshot.
// Each of these outcomes also updates the shared balance mark: fresh on success, stale otherwise.
QCoro::Task<ZarnLiveTestnetRpcSnapshot> ZarnRpcService::fetchLiveTestnetSnapshot(QString address, QString endpoint)
{
    // This text stays in use when the node answers but the height is no integer or the balance no
    // object, because that path leaves the try without an exception.
    QString lastError = QString::fromUtf8("RPC_UNREACHABLE");
    try {
        const IdentityProbe probe = co_await identityProbe(endpoint, 1, 2, pinnedGenesisHash(), false);
        if (probe.reason) {
            // A wrong chain must not leave an earlier "fresh" mark standing.
            ZarnV24LiveSecurityRuntime::shared().markBalanceStale(*probe.reason);
            // Keeps two cases apart for the reader of the snapshot: MISSING when no genesis object
            // came back, INVALID when it has no hash member.
            const QString genesis = probe.genesis.is_object()
                ? (probe.genesis.contains("hash") ? node_json::toText(probe.genesis.at("hash")) : QString::fromUtf8("INVALID"))
                : QString::fromUtf8("MISSING");
            co_return blockedSnapshot(endpoint, address, probe.chainId,
                                      QString::fromUtf8("BAĞLANTI ENGELLENDİ · YANLIŞ AĞ / GENESIS"), genesis,
                                      *probe.reason);
        }
        const Json height = co_await postJsonRpc(endpoint, rpc_method::blockHeight(), Json::array(), 3);
        const Json balanceParams = Json::array({address.toStdString()});
        const Json balance = co_await postJsonRpc(endpoint, rpc_method::getBalance(), balanceParams, 4);
        if (node_json::isInteger(height) && balance.is_object()) {
            // A height beyond the qint64 range throws here and ends in the offline snapshot.
            const qint64 h = node_json::toInt(height, "height").value_or(0);
            try {
                // Has its own handler so that a refused height yields a blocked snapshot with its
                // reason; the outer handler would report it as offline. It runs before the balance
                // is marked fresh.
                observeFreshChainState(endpoint, h);
            } catch (const NodeStateError &e) {
                ZarnV24LiveSecurityRuntime::shared().markBalanceStale(e.message());
                co_return blockedSnapshot(endpoint, address, probe.chainId,
                                          QString::fromUtf8("BAĞLANTI ENGELLENDİ · ESKİ / GERİLEMİŞ BLOK"),
                                          blockHashText(probe.genesis), e.message());
            }
            ZarnLiveTestnetRpcSnapshot s;
            // The amounts are read before markBalanceFresh because readInt throws on a wrong type,
            // and such a reply must end as stale. Absent members fall back to zero.
            s.balanceUnits = node_json::readInt(balance, "balance_units").value_or(0);
            s.balanceText = node_json::readText(balance, "balance_zarn").value_or(QString::fromUtf8("0.00000000"));
            s.nonce = node_json::readInt(balance, "nonce").value_or(0);
            ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
            s.connected = true;
            s.endpoint = endpoint;
            s.chainId = probe.chainId;
            s.statusText = QString::fromUtf8("DOĞRULANMIŞ TESTNET (%1) · MAINNET KAPALI").arg(probe.chainId);
            s.genesisHash = blockHashText(probe.genesis);
            s.identityVerified = true;
            s.height = h;
            s.address = address;
            co_return s;
        }
    } catch (const std::exception &e) {
        // The text is passed through redactErrorLog before it is handed to the shared runtime.
        lastError = ZarnV24LiveSecurityRuntime::shared().redactErrorLog(nodeErrorText(e));
    }
    ZarnV24LiveSecurityRuntime::shared().markBalanceStale(lastError);
    ZarnLiveTestnetRpcSnapshot offline;
    offline.endpoint = endpoint;
    offline.chainId = QString::fromUtf8("OFFLINE");
    offline.statusText = QString::fromUtf8("YEREL TESTNET RPC BAĞLI DEĞİL (MAINNET KAPALI)");
    offline.genesisHash = QString::fromUtf8("UNVERIFIED");
    offline.address = address;
    co_return offline;
}

// Builds the report from the first endpoint that passes the identity check and answers in full. An
// exception, even from one malformed transaction, drops the partial report and moves on; an
// identity mismatch ends the search.
QCoro::Task<ZarnTestnetHistoryReport> ZarnRpcService::fetchTestnetTransactionHistory(QString address)
{
    const QString account = address.trimmed();
    for (const QString &endpoint : defaultEndpointsForCurrentPlatform()) {
        try {
            const IdentityProbe probe = co_await identityProbe(endpoint, 1, 2, pinnedGenesisHash(), false);
            if (probe.reason) {
                ZarnTestnetHistoryReport blocked;
                blocked.chainId = probe.chainId;
                blocked.blockedReason = probe.reason;
                co_return blocked;
            }
            const Json heightReply = co_await postJsonRpc(endpoint, rpc_method::blockHeight(), Json::array(), 3);
            // -1 stands for an unknown height and is turned into an empty optional below. No
            // receipt can then be judged final, so completed stays empty.
            const qint64 height = node_json::isInteger(heightReply) ? node_json::toInt(heightReply, "height").value_or(-1) : -1;
            const Json balanceParams = Json::array({account.toStdString()});
            const Json balance = co_await postJsonRpc(endpoint, rpc_method::getBalance(), balanceParams, 4);
            if (!balance.is_object())
                throw NodeFormatError(QString::fromUtf8("INVALID_BALANCE_RESPONSE"));

            ZarnTestnetHistoryReport report;
            report.address = account;
            // Kept beside the report for the range, display and inflow checks further down.
            const qint64 units = node_json::readInt(balance, "balance_units").value_or(0);
            report.balanceText = node_json::readText(balance, "balance_zarn").value_or(QString::fromUtf8("0.00000000"));
            report.nonce = node_json::readInt(balance, "nonce").value_or(0);

            // Only completed receipts feed the sums, so only they are filtered by id; a repeated
            // entry would otherwise be counted twice.
            std::vector<QString> seenCompleted;
            if (auto list = balance.find("recent_transactions"); list != balance.end() && list->is_array()) {
                for (const Json &element : *list) {
                    if (!element.is_object())
                        continue;
                    const std::optional<qint64> current = height >= 0 ? std::optional<qint64>(height) : std::nullopt;
                    ZarnTestnetTxReceipt r = co_await ZarnTestnetTxReceipt::fromRpcMapAsync(element, current, probe.chainId);
                    switch (r.status) {
                    case ZarnTestnetTxStatus::completed:
                        if (std::find(seenCompleted.begin(), seenCompleted.end(), r.txId) == seenCompleted.end()) {
                            seenCompleted.push_back(r.txId);
                            report.completed.push_back(std::move(r));
                        }
                        break;
                    case ZarnTestnetTxStatus::unfinalized: report.unfinalized.push_back(std::move(r)); break;
                    case ZarnTestnetTxStatus::pending: report.pending.push_back(std::move(r)); break;
                    case ZarnTestnetTxStatus::failed: report.failed.push_back(std::move(r)); break;
                    }
                }
            }

            // Exact sums: server amounts are arbitrary 64-bit values.
            cpp_int totalFees = 0;
            // Counts what the completed receipts brought in, less what they sent out with fees.
            // The two tests are independent, so a transfer of 100 to oneself with fee 1 gives +100
            // - 101 = -1.
            cpp_int netInflow = 0;
            bool receiptsSane = true;
            for (const auto &r : report.completed) {
                totalFees += r.feeUnits;
                if (r.recipient.compare(account, Qt::CaseInsensitive) == 0)
                    netInflow += r.amountUnits;
                if (r.sender.compare(account, Qt::CaseInsensitive) == 0)
                    netInflow -= cpp_int(r.amountUnits) + r.feeUnits;
                // fromRpcMapAsync already files negative values as failed; this keeps the sums
                // guarded should that sorting change.
                if (r.amountUnits < 0 || r.feeUnits < 0)
                    receiptsSane = false;
            }
            const bool totalFits = totalFees <= cpp_int(std::numeric_limits<qint64>::max());
            // The range is tested before the conversion. A sum that does not fit is shown as the
            // largest qint64, and totalFits then prevents reconciliation.
            report.totalFeeUnits = totalFits ? totalFees.convert_to<qint64>() : std::numeric_limits<qint64>::max();
            const bool display = displayMatchesUnits(report.balanceText, units);
            const bool sane = units >= 0 && units <= kMaxSupplyUnits && totalFees >= 0 && totalFits && receiptsSane;
            // The balance may exceed the net inflow, as the list need not reach back to the first
            // transaction. With 500 received, 200 sent and fee 1 the net is 299: a balance of 1000
            // passes, 298 does not.
            report.reconciled = cpp_int(units) >= netInflow && sane && display;
            report.connected = true;
            report.chainId = probe.chainId;
            co_return report;
        } catch (const std::exception &) {
            // next endpoint
        }
    }
    // Reached when every endpoint threw. No reason is stored, which sets this apart from the
    // blocked report.
    ZarnTestnetHistoryReport offline;
    offline.chainId = QString::fromUtf8("OFFLINE");
    offline.address = account;
    co_return offline;
}

} // namespace zarn
