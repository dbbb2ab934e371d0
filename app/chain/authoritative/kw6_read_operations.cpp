/*
 * Reads balances, history, recipients and transaction records from the chain and reshapes some of
 * them into documents of its own. Requests go out through _get and _post; getObject wraps _get and
 * turns a missing answer, a status other than 200 or, on request, a failed identity check into
 * null. A 200 body that is no JSON object raises Kw6DecodingException there instead, so its
 * callers face both null and exceptions. fetchWalletBalanceWithLegacy builds on
 * fetchAuthoritativeBalance, and fetchNextNonce on fetchTxHistoryPage.
 */
#include "chain/authoritative/kw6_blockchain_rpc_client.h"

#include "chain/authoritative/kw6_documents.h"
#include "platform/bounded_json.h"

#include <QSet>

#include <cmath>
#include <vector>

namespace zarn {

using Json = ZarnKw6BlockchainRpcClient::Json;
using kw6::decodeObject;
using kw6::valueOrNull;

namespace {

// The integer part of a number (cut toward zero); null gives 0.
qint64 atomicOf(const Json &v)
{
    if (v.is_null())
        return 0;
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw Kw6DecodingException("balance amount out of range");
        return qint64(u);
    }
    // The limit lies just under 2^63, about 9.22e18, so the cast cannot overflow; infinity and NaN
    // are refused as well. 12.9 gives 12 and -0.5 gives 0.
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw Kw6DecodingException("balance amount out of range");
        return qint64(d);
    }
    throw Kw6DecodingException("balance amount is not a number");
}

// Returns a reference into doc or to a shared empty object, so doc must outlive the result. A
// missing or null field counts as empty; any other non-object raises.
const Json &objectOrEmpty(const Json &doc, const char *key)
{
    static const Json empty = Json::object();
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return empty;
    if (!it->is_object())
        throw Kw6DecodingException("balance document field is not an object");
    return *it;
}

Json ledgerMap(std::initializer_list<std::pair<const char *, Json>> entries)
{
    Json m;
    for (const auto &[k, v] : entries)
        m[k] = v;
    m["ledgerSource"] = kKw6LedgerSource;
    return m;
}

QString trimmedText(const Json &v, const QString &fallback)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>()).trimmed();
    if (v.is_null())
        return fallback;
    return QString::fromStdString(v.dump()).trimmed();
}

} // namespace

// Null has several causes the caller cannot tell apart: no usable answer, another status such as
// 400, or a failed identity check. With identityGate false the document is returned whatever chain
// it names.
QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::getObject(QString path, bool identityGate)
{
    const auto answer = co_await _get(path);
    if (!answer || answer->status != 200)
        co_return std::nullopt;
    Json doc = decodeObject(answer->body);
    if (identityGate && !validateAuthoritativeIdentity(doc).first)
        co_return std::nullopt;
    co_return doc;
}

// Kept outside the coroutine: GCC 12 mishandles braced lists of literals in a coroutine frame.
constexpr const char *kRewardFields[] = {"confirmed_pow_rewards_atomic", "pending_pow_rewards_atomic", "confirmed_pos_rewards_atomic",
                                         "pending_pos_rewards_atomic", "confirmed_mining_rewards_atomic"};

QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchAuthoritativeBalance(QString address)
{
    address = address.trimmed();
    if (address.isEmpty())
        co_return std::nullopt;
    const auto doc = co_await getObject(QStringLiteral("/v1/rpc/wallet/balance?address=") + encodeQueryComponent(address), true);
    if (!doc)
        co_return std::nullopt;
    const Json &available = objectOrEmpty(*doc, "available");
    const Json &unified = objectOrEmpty(*doc, "unified_assets");
    Json atomic = Json::object();
    Json decimal = Json::object();
    // Symbols are upper-cased, so "zarn" and "ZARN" share one entry and the later write wins.
    // 150000000 gives 1.5; the double can lose exactness above 2^53 units, while the atomic map
    // keeps the integer.
    auto set = [&](const std::string &key, qint64 amount) {
        const std::string symbol = QString::fromStdString(key).toUpper().toStdString();
        atomic[symbol] = amount;
        decimal[symbol] = double(amount) / 1e8;
    };
    for (auto it = available.begin(); it != available.end(); ++it)
        set(it.key(), atomicOf(it.value()));
    // Runs second, so a unified amount replaces the plain one: 100000000 in available and
    // 250000000 in unified_assets give 2.5. An entry without an "available" field counts as 0; one
    // that is no object is skipped.
    for (auto it = unified.begin(); it != unified.end(); ++it)
        if (it.value().is_object())
            set(it.key(), atomicOf(valueOrNull(it.value(), "available")));

    Json m;
    m["ok"] = true;
    const Json serverAddress = valueOrNull(*doc, "address");
    m["address"] = serverAddress.is_null() ? Json(address.toStdString()) : serverAddress;
    for (const char *key : {"chain_id", "genesis_hash", "height", "state_root"})
        m[key] = valueOrNull(*doc, key);
    m["unified_assets"] = unified;
    m["availableAtomic"] = atomic;
    m["available"] = decimal;
    // An asset the server did not list gives 0, so these four fields hold a number in every
    // result.
    m["zarnAtomic"] = atomic.value("ZARN", Json(0));
    m["zarn"] = decimal.value("ZARN", Json(0.0));
    m["usdtAtomic"] = atomic.value("USDT", Json(0));
    m["usdt"] = decimal.value("USDT", Json(0.0));
    m["ledgerSource"] = kKw6LedgerSource;
    // Mining and staking rewards travel with the balance when the server sends them.
    for (const char *key : kRewardFields) {
        const Json value = valueOrNull(*doc, key);
        if (value.is_number())
            m[key] = value;
    }
    co_return m;
}

// Tries the server's combined read first and falls back to one balance read per address. The first
// way returns the server's document as sent, the second one built here, so the fields can differ.
QCoro::Task<Json> ZarnKw6BlockchainRpcClient::fetchWalletBalanceWithLegacy(QString activeAddress, QStringList legacyAddresses)
{
    const QString active = activeAddress.trimmed();
    QStringList legacy;
    QSet<QString> seen;
    // Drops blanks, exact repeats, the zero address and the active address, whose balance is
    // reported separately. Order is kept, which matters for the cut at 30 below.
    for (const QString &raw : legacyAddresses) {
        const QString a = raw.trimmed();
        if (a.isEmpty() || a.compare(active, Qt::CaseInsensitive) == 0
            || a.compare(QLatin1String(kZeroOwnChainAddress), Qt::CaseInsensitive) == 0 || seen.contains(a))
            continue;
        seen.insert(a);
        legacy << a;
    }
    if (!active.isEmpty()) {
        QString path = QStringLiteral("/v1/rpc/wallet/balance-with-legacy?address=") + encodeQueryComponent(active);
        if (!legacy.isEmpty())
            path += QStringLiteral("&legacy_addresses=") + encodeQueryComponent(legacy.join(QLatin1Char(',')));
        const auto answer = co_await _get(path);
        if (answer && answer->status == 200) {
            // Valid JSON that is no object, lacks a true "ok" or fails the gate leads to the
            // separate reads below. is_object() must be tested first, because value() raises on
            // other types.
            Json doc = parseBoundedJsonOrThrow<Json>(answer->body); // not JSON at all: the decoding error reaches the caller
            // The combined document passes the same identity gate as the plain balance read.
            if (doc.is_object() && doc.value("ok", Json(false)) == Json(true) && validateAuthoritativeIdentity(doc).first)
                co_return doc;
        }
    }
    std::optional<Json> activeBalance;
    if (!active.isEmpty())
        activeBalance = co_await fetchAuthoritativeBalance(active);

    std::vector<QCoro::Task<std::optional<Json>>> reads;
    // The reads below are started together, so their number is capped: of 45 legacy addresses the
    // first 30 are read and the rest get no row.
    const int count = std::min<int>(30, int(legacy.size()));
    for (int i = 0; i < count; ++i)
        reads.push_back(fetchAuthoritativeBalance(legacy[i]));
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        // Awaited in starting order, so result i belongs to legacy[i]. A decoding error in one
        // read ends the whole call.
        const auto balance = co_await reads[std::size_t(i)];
        if (!balance || balance->value("ok", Json(false)) != Json(true))
            continue;
        const Json zarn = balance->value("zarn", Json(0));
        const Json usdt = balance->value("usdt", Json(0));
        const double z = zarn.is_number() ? zarn.get<double>() : 0.0;
        const double u = usdt.is_number() ? usdt.get<double>() : 0.0;
        // Addresses without a positive balance get no row. Nothing here shows that the caller
        // holds a legacy address's key, so the rows are marked unverified and not spendable.
        if (z > 0 || u > 0) {
            Json row;
            row["address"] = legacy[i].toStdString();
            row["zarn"] = z;
            row["usdt"] = u;
            row["ownershipVerified"] = false;
            row["spendable"] = false;
            rows.push_back(row);
        }
    }
    Json m;
    // One legacy row is enough: if the active read failed and a legacy address holds 0.5, ok is
    // true and activeBalance is null. A zero active balance also counts as ok.
    m["ok"] = activeBalance.has_value() || !rows.empty();
    m["activeAddress"] = active.toStdString();
    m["activeBalance"] = activeBalance ? *activeBalance : Json();
    m["legacyBalances"] = rows;
    m["unverifiedLegacySpendable"] = false;
    co_return m;
}

QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchTxHistory(QString address)
{
    address = address.trimmed();
    if (address.isEmpty())
        co_return std::nullopt;
    co_return co_await getObject(QStringLiteral("/v1/rpc/tx-history/") + encodePathComponent(address), true);
}

// The limit is sent as given, without a range check. The cursor is opaque here and is encoded, so
// characters such as "&" stay inside its parameter.
QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchTxHistoryPage(QString address, QString cursor, int limit)
{
    address = address.trimmed();
    if (address.isEmpty())
        co_return std::nullopt;
    QString path = QStringLiteral("/v1/rpc/tx-history/") + encodePathComponent(address) + QStringLiteral("?limit=") + QString::number(limit);
    if (!cursor.isEmpty())
        path += QStringLiteral("&cursor=") + encodeQueryComponent(cursor);
    co_return co_await getObject(path, true);
}

// Two pages with 7 and 2 outgoing entries and no further cursor give 9 + 1 = 10. The result 1
// stands both for a history without outgoing entries and for one that could not be read to its
// end.
QCoro::Task<qint64> ZarnKw6BlockchainRpcClient::fetchNextNonce(QString address)
{
    // The chain answers its history a page at a time. A page that names the next nonce
    // settles it in one request; one that does not leaves the outgoing entries to count,
    // page by page. A page that cannot be read leaves the history unread.
    qint64 outgoing = 0;
    QString cursor;
    QSet<QString> seen;
    for (int page = 0; page < kMaxTxHistoryPages; ++page) {
        const auto history = co_await fetchTxHistoryPage(address, cursor, kTxHistoryPageLimit);
        if (!history || !history->contains("transactions") || !(*history)["transactions"].is_array())
            co_return 1;
        // Looked at on the first page alone. A value below 1 or not an integer is ignored and
        // counting goes on.
        if (page == 0)
            if (const Json next = valueOrNull(*history, "next_nonce"); next.is_number_integer() && next.get<qint64>() >= 1)
                co_return next.get<qint64>();
        for (const Json &tx : (*history)["transactions"]) {
            if (!tx.is_object())
                continue;
            if (trimmedText(valueOrNull(tx, "direction"), {}).toUpper() == QLatin1String("OUTGOING"))
                ++outgoing;
        }
        // An absent or null cursor marks the last page. One that is not a string becomes empty and
        // ends the walk with 1, not with the partial count.
        const Json next = valueOrNull(*history, "next_cursor");
        if (next.is_null())
            co_return outgoing + 1;
        // A cursor that comes round again would never end.
        cursor = next.is_string() ? QString::fromStdString(next.get<std::string>()) : QString();
        if (cursor.isEmpty() || seen.contains(cursor))
            co_return 1;
        seen.insert(cursor);
    }
    co_return 1;
}

// Tells an unreachable chain from a refused recipient by error_code. A 200 document that fails the
// identity check is dropped and replaced by the check's own code; an empty query is refused
// without a request.
QCoro::Task<Json> ZarnKw6BlockchainRpcClient::resolveRecipientOnChainDetailed(QString query)
{
    query = query.trimmed();
    if (query.isEmpty())
        co_return ledgerMap({{"ok", false}, {"receivable", false}, {"error_code", "RECIPIENT_NOT_RECEIVABLE_ON_AUTHORITATIVE_CHAIN"}});
    const auto answer = co_await _get(QStringLiteral("/v1/rpc/recipient/resolve?query=") + encodeQueryComponent(query));
    if (!answer)
        co_return ledgerMap({{"ok", false}, {"receivable", false}, {"error_code", "KW6_RPC_UNREACHABLE"}});
    if (answer->status == 200) {
        Json doc = decodeObject(answer->body);
        const auto [ok, code] = validateAuthoritativeIdentity(doc);
        if (ok)
            co_return doc;
        co_return ledgerMap({{"ok", false}, {"receivable", false}, {"error_code", code.toStdString()}});
    }
    // Parsed leniently, unlike the 200 body: an error body that is not JSON gives a null
    // upstream_error instead of an exception.
    const Json doc = parseBoundedJson<Json>(answer->body);
    const Json upstream = !doc.is_discarded() && doc.is_object() ? valueOrNull(doc, "error") : Json();
    co_return ledgerMap({{"ok", false},
                         {"receivable", false},
                         {"error_code", "RECIPIENT_NOT_RECEIVABLE_ON_AUTHORITATIVE_CHAIN"},
                         {"status", answer->status},
                         {"upstream_error", upstream}});
}

// A refusal with 400 or 409 comes back as a normal document, so the caller tells it from success
// by "_status" and the server's fields.
QCoro::Task<Json> ZarnKw6BlockchainRpcClient::validateTransferParties(QString recipientWalletAddress, QString senderAccountId,
                                                                       QString senderWalletAddress, QString recipientAccountId)
{
    Json body;
    body["sender_wallet_address"] = senderWalletAddress.trimmed().toStdString();
    body["sender_account_id"] = senderAccountId.trimmed().toStdString();
    body["recipient_wallet_address"] = recipientWalletAddress.trimmed().toStdString();
    if (!recipientAccountId.trimmed().isEmpty())
        body["recipient_account_id"] = recipientAccountId.trimmed().toStdString();
    const auto answer = co_await _post(QStringLiteral("/v1/rpc/transfer/validate-parties"), body);
    if (!answer) {
        Json m;
        m["ok"] = false;
        m["error_code"] = "KW6_RPC_UNREACHABLE";
        co_return m;
    }
    const Json doc = decodeObject(answer->body);
    Json m;
    m["_status"] = answer->status;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        m[it.key()] = it.value();
    co_return m;
}

// Runs without the identity gate, so null means that no 200 answer came. The id is sent as given,
// even when empty.
QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchSettlement(QString txId)
{
    co_return co_await getObject(QStringLiteral("/v1/rpc/transfer/settlement?tx_id=") + encodeQueryComponent(txId), false);
}

// Gated, unlike fetchSettlement and fetchFinalityProof, so null can also mean a document that does
// not name the pinned chain.
QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchExplorerTx(QString txId)
{
    co_return co_await getObject(QStringLiteral("/v1/rpc/explorer/search?tx_id=") + encodeQueryComponent(txId), true);
}

QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchFinalityProof(QString txId)
{
    co_return co_await getObject(QStringLiteral("/v1/rpc/tx/finality_proof?tx_id=") + encodeQueryComponent(txId), false);
}

QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchBalanceCanonicalParity(QString address)
{
    address = address.trimmed();
    if (address.isEmpty())
        co_return std::nullopt;
    co_return co_await getObject(QStringLiteral("/v1/rpc/balance/canonical-parity?address=") + encodeQueryComponent(address), false);
}

QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchPowPosConnectionCompatibility()
{
    co_return co_await getObject(QStringLiteral("/v1/rpc/pow-pos/connection-compatibility"), false);
}

QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchPowPosManagerContract()
{
    co_return co_await getObject(QStringLiteral("/v1/rpc/pow-pos/manager-contract"), false);
}

// Like the two pow-pos reads above it, skips the identity gate and takes the document as sent; one
// that is no object still raises.
QCoro::Task<std::optional<Json>> ZarnKw6BlockchainRpcClient::fetchMiningCanonicalWorkTemplate()
{
    co_return co_await getObject(QStringLiteral("/v1/rpc/mining/canonical-work-template"), false);
}

} // namespace zarn
