/*
 * Reads native coin and USDT balances from public chain endpoints and returns them as display
 * text. Each query checks the address, on the EVM chains confirms the chain id, then requests the
 * balance, checks the shape of the reply and scales the integer amount by the coin's decimals.
 * nativeRequest returns the whole document, since the Bitcoin explorer does not speak JSON-RPC,
 * while usdtRequest returns just the "result" member. Helpers report problems through fail, whose
 * BalanceServiceException carries a kind and a text and surfaces where the task is awaited.
 * Amounts stay integers throughout, so no rounding occurs before formatting.
 */
#include "chain/public/native_balance_service.h"

#include "chain/public/public_chain_errors.h"
#include "chain/public/rpc_endpoint_guard.h"
#include "chain/public/rpc_response_guard.h"
#include "chain/public/usdt_networks.h"
#include "platform/decimal_text.h"
#include "platform/http_transport.h"
#include "platform/whole_match.h"
#include "platform/platform.h"
#include "platform/bounded_json.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::json;
using boost::multiprecision::cpp_int;

namespace zarn {
namespace {

using Kind = BalanceServiceException::Kind;

// The noreturn mark lets functions that return a value, such as bodyText and decode, end a branch
// with this call.
[[noreturn]] void fail(Kind kind, const QString &message) { throw BalanceServiceException(kind, message); }

bool matches(const QString &pattern, const QString &text) { return wholeMatch(QRegularExpression(pattern), text); }

// Sorts the guard's refusals by kind: an oversized body is Plain, while other guard failures count
// as a malformed answer.
QString bodyText(const HttpResponse &response)
{
    try {
        return readBoundedRpcResponse(response);
    } catch (const RpcResponseTooLargeException &e) {
        fail(Kind::Plain, e.text());
    } catch (const PublicChainGuardException &e) {
        fail(Kind::Format, e.text());
    }
}

// Parsing and structure failures give the same text, so the user does not see parser details.
json decode(const QString &text)
{
    try {
        json decoded = parseBoundedJsonOrThrow<json>(text.toStdString(), kRpcResponseLimitBytes);
        checkRpcJsonStructure(decoded);
        return decoded;
    } catch (const json::exception &) {
        fail(Kind::Format, QStringLiteral("Geçersiz JSON yanıtı"));
    } catch (const JsonRpcResponseException &) {
        fail(Kind::Format, QStringLiteral("Geçersiz JSON yanıtı"));
    }
}

// Must run before the status and body are looked at. The size limit is tested first, to give its
// own message instead of a general transport error.
void failOnTransport(const HttpResponse &response)
{
    if (response.error == HttpError::BodyTooLarge)
        fail(Kind::Plain, RpcResponseTooLargeException().text());
    if (!response.transportOk())
        fail(Kind::Plain, response.errorText.isEmpty() ? httpErrorName(response.error) : response.errorText);
}

// Strings and numbers written with a fraction, even 8.0, give nothing instead of being rounded.
std::optional<cpp_int> integerOf(const json &v)
{
    if (v.is_number_integer())
        return cpp_int(v.get<std::int64_t>());
    if (v.is_number_unsigned())
        return cpp_int(v.get<std::uint64_t>());
    return std::nullopt;
}

// Only called on text that passed its pattern; anything else is a bad answer.
cpp_int hexToInt(const QString &digits, const QString &refusal)
{
    const auto value = parseHexDigits(digits);
    if (!value)
        fail(Kind::Format, refusal);
    return *value;
}

// formatTokenAmount gets the magnitude and the sign is put in front: -20000 satoshis become a
// minus followed by 20000 scaled by 8 decimals, which is 0.0002 BTC. A negative amount arises when
// pending spending exceeds pending income.
QString scaled(const cpp_int &amount, int decimals)
{
    const bool negative = amount < 0;
    return (negative ? QStringLiteral("-") : QString()) + formatTokenAmount(negative ? cpp_int(-amount) : amount, decimals);
}

// GET without a body, POST with JSON; status 200, strict UTF-8, JSON, no "error".
QCoro::Task<json> nativeRequest(QString url, std::optional<QByteArray> body)
{
    HttpRequest request = publicChainRequest(QUrl(url), body, {std::chrono::seconds(10), std::chrono::seconds(20), std::chrono::seconds(20)});
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    failOnTransport(response);
    if (response.status != 200)
        fail(Kind::Plain, QStringLiteral("HTTP ") + QString::number(response.status));
    json decoded = decode(bodyText(response));
    // A null "error" counts as success. Replies that are not objects also pass here, so each
    // caller checks the shape itself.
    if (decoded.is_object() && decoded.contains("error") && !decoded["error"].is_null())
        fail(Kind::Plain, QStringLiteral("RPC sorgusu reddedildi: ") + QString::fromStdString(decoded["error"].dump()));
    co_return decoded;
}

QCoro::Task<json> usdtRequest(QString endpoint, QByteArray body)
{
    const auto endpoints = PublicChainEndpoints::current();
    QSet<QString> allowed;
    // The Bitcoin explorer is left out, because no USDT query goes there.
    for (const QString &e : {endpoints.eth, endpoints.bnb, endpoints.sol})
        allowed.insert(QUrl(e).host().toLower());
    // Runs before anything is sent, and the request uses the URL that the check returns.
    const QUrl url = validateAllowedRpcHost(endpoint, allowed);

    HttpRequest request = publicChainRequest(url, body, {std::chrono::seconds(12), std::chrono::seconds(20), std::chrono::seconds(20)});
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    failOnTransport(response);
    if (response.status != 200)
        fail(Kind::Plain, QStringLiteral("RPC HTTP ") + QString::number(response.status));
    const json decoded = decode(bodyText(response));
    if (!decoded.is_object())
        fail(Kind::Format, QStringLiteral("Geçersiz RPC yanıtı"));
    if (decoded.contains("error") && !decoded["error"].is_null())
        fail(Kind::Plain, QStringLiteral("RPC hatası: ") + QString::fromStdString(decoded["error"].dump()));
    // Needed before the read below: operator[] on a const JSON object has no defined result for a
    // missing key.
    if (!decoded.contains("result"))
        fail(Kind::Format, QStringLiteral("RPC sonucu bulunamadı"));
    co_return decoded["result"];
}

cpp_int btcNet(const json &stats)
{
    const auto funded = stats.contains("funded_txo_sum") ? integerOf(stats["funded_txo_sum"]) : std::nullopt;
    const auto spent = stats.contains("spent_txo_sum") ? integerOf(stats["spent_txo_sum"]) : std::nullopt;
    if (!funded || !spent)
        fail(Kind::Format, QStringLiteral("Bitcoin miktari gecersiz"));
    return cpp_int(*funded - *spent);
}

// Returns a pointer into the parent, valid only while that document lives unchanged. A missing key
// and a value that is not an object both give null, so callers need one test per level.
const json *objectAt(const json &parent, const char *key)
{
    const auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? &*it : nullptr;
}

// Built outside the coroutines: GCC 12 mishandles braced lists of literals in a coroutine frame.
json balanceParams(const QString &address) { return json::array({address.toStdString(), "latest"}); }
// nlohmann reads a braced pair that starts with a string as an object member, so the second
// parameter becomes {"commitment":"finalized"}.
json solBalanceParams(const QString &address) { return json::array({address.toStdString(), json{{"commitment", "finalized"}}}); }
// The eth_call parameters: the contract to call with its input data, then the block to read from.
json balanceOfParams(const QString &contract, const QString &data)
{
    return json::array({json{{"to", contract.toStdString()}, {"data", data.toStdString()}}, "latest"});
}
// The three parameters are the owner, a filter that keeps accounts of this mint only, and the
// reply format. The jsonParsed encoding yields the named members that LiveUsdtService::query walks
// through.
json tokenAccountsParams(const QString &owner, const QString &mint)
{
    return json::array({owner.toStdString(), json{{"mint", mint.toStdString()}}, json{{"encoding", "jsonParsed"}, {"commitment", "finalized"}}});
}

// Either letter case is accepted and the mixed-case checksum is not verified.
const char kEvmAddress[] = "^0x[0-9a-fA-F]{40}$";
const char kSolAddress[] = "^[1-9A-HJ-NP-Za-km-z]{32,44}$";

} // namespace

QCoro::Task<QString> NativeBalanceService::query(QString address, QString network) const
{
    // Trimmed first, because the patterns must match the whole text and a pasted blank would fail
    // them.
    address = address.trimmed();
    const auto endpoints = PublicChainEndpoints::current();
    if (network == QLatin1String("BTC")) {
        // Must precede the request, since the address becomes part of the URL path. The pattern
        // lets only letters and digits through, so it cannot add a separator or a query.
        if (!matches(QStringLiteral("^(bc1[ac-hj-np-z02-9]{11,87}|[13][a-km-zA-HJ-NP-Z1-9]{25,34})$"), address))
            fail(Kind::Format, QStringLiteral("Bitcoin adres bicimi gecersiz"));
        const json doc = co_await nativeRequest(endpoints.btcExplorer + QStringLiteral("/api/address/") + address, std::nullopt);
        if (!doc.is_object() || !doc.contains("chain_stats") || !doc["chain_stats"].is_object() || !doc.contains("mempool_stats")
            || !doc["mempool_stats"].is_object())
            fail(Kind::Format, QStringLiteral("Bitcoin yaniti gecersiz"));
        const cpp_int confirmed = btcNet(doc["chain_stats"]);
        // May be negative, which scaled handles; the confirmed and pending amounts are shown
        // separately and not summed.
        const cpp_int pending = btcNet(doc["mempool_stats"]);
        co_return scaled(confirmed, 8) + QStringLiteral(" BTC (onayli)\n") + scaled(pending, 8) + QStringLiteral(" BTC (mempool net degisim)");
    }
    if (network == QLatin1String("ETH") || network == QLatin1String("BNB")) {
        if (!matches(QString::fromLatin1(kEvmAddress), address))
            fail(Kind::Format, QStringLiteral("EVM adresi gecersiz"));
        const QString endpoint = network == QLatin1String("ETH") ? endpoints.eth : endpoints.bnb;
        const json chain = co_await nativeRequest(endpoint, publicJsonRpcBody("eth_chainId", json::array()));
        const std::string expected = network == QLatin1String("ETH") ? std::string("0x1") : std::string("0x38");
        // The id is compared as text, so a number or a differently padded hex string is refused
        // too. This happens before the balance read, so a node on another chain is never asked for
        // one.
        if (!chain.is_object() || !chain.contains("result") || chain["result"] != expected)
            fail(Kind::State, QStringLiteral("Yanlis blockchain agi"));
        const json balance = co_await nativeRequest(endpoint, publicJsonRpcBody("eth_getBalance", balanceParams(address)));
        // A missing result becomes JSON null, which the string test below rejects along with other
        // wrong types.
        const json result = balance.is_object() && balance.contains("result") ? balance["result"] : json();
        if (!result.is_string() || !matches(QStringLiteral("^0x[0-9a-fA-F]+$"), QString::fromStdString(result.get<std::string>())))
            fail(Kind::Format, QStringLiteral("EVM bakiye yaniti gecersiz"));
        // The two characters of 0x are cut off before parsing. For example, 0xde0b6b3a7640000 is
        // 10^18 wei, which 18 decimals turn into 1 ETH.
        co_return scaled(hexToInt(QString::fromStdString(result.get<std::string>()).mid(2), QStringLiteral("EVM bakiye yaniti gecersiz")), 18)
            + QLatin1Char(' ') + network;
    }
    if (network == QLatin1String("SOL")) {
        if (!matches(QString::fromLatin1(kSolAddress), address))
            fail(Kind::Format, QStringLiteral("Solana adres bicimi gecersiz"));
        const json answer = co_await nativeRequest(
            endpoints.sol, publicJsonRpcBody("getBalance", solBalanceParams(address)));
        const json result = answer.is_object() && answer.contains("result") ? answer["result"] : json();
        // The amount sits one level down, in result.value, and counts lamports: 2500000000 with 9
        // decimals is 2.5 SOL.
        const auto lamports = result.is_object() && result.contains("value") ? integerOf(result["value"]) : std::nullopt;
        if (!lamports || *lamports < 0)
            fail(Kind::Format, QStringLiteral("Solana bakiye yaniti gecersiz"));
        co_return scaled(*lamports, 9) + QStringLiteral(" SOL");
    }
    fail(Kind::Argument, QStringLiteral("Desteklenmeyen ag"));
}

QCoro::Task<QString> LiveUsdtService::query(QString address, QString network) const
{
    address = address.trimmed();
    // The table entry supplies the contract or mint and the decimals used below, so neither is
    // taken from the reply.
    const auto usdt = usdtNetworkByCode(network);
    if (!usdt)
        fail(Kind::Argument, QStringLiteral("Desteklenmeyen USDT ağı"));
    const auto endpoints = PublicChainEndpoints::current();
    if (usdt->code == QLatin1String("ETH") || usdt->code == QLatin1String("BNB")) {
        if (!matches(QString::fromLatin1(kEvmAddress), address))
            fail(Kind::Format, QStringLiteral("Geçersiz EVM adresi"));
        const QString endpoint = usdt->code == QLatin1String("ETH") ? endpoints.eth : endpoints.bnb;
        const json chain = co_await usdtRequest(endpoint, publicJsonRpcBody("eth_chainId", json::array()));
        // Compared as a number here, unlike in NativeBalanceService: 0x38 is 3 × 16 + 8 = 56, and
        // the prefix is optional.
        const int expected = usdt->code == QLatin1String("ETH") ? 1 : 56;
        bool chainOk = false;
        if (chain.is_string()) {
            QString digits = QString::fromStdString(chain.get<std::string>());
            if (digits.startsWith(QLatin1String("0x")))
                digits = digits.mid(2);
            const auto id = parseHexDigits(digits);
            // The id is read only when parsing succeeded; text that is not hex leaves the chain
            // unconfirmed.
            chainOk = id && *id == expected;
        }
        if (!chainOk)
            fail(Kind::State, QStringLiteral("RPC yanlış blockchain ağına bağlı"));
        // Input for balanceOf: the function selector, then the address as one 32-byte word. The 40
        // hex digits left after removing 0x get 24 leading zeros to make 64.
        const QString data = QStringLiteral("0x70a08231") + address.mid(2).toLower().rightJustified(64, QLatin1Char('0'));
        const json call = balanceOfParams(usdt->contractOrMint, data);
        const json result = co_await usdtRequest(endpoint, publicJsonRpcBody("eth_call", call));
        // Exactly one 32-byte word is accepted. A bare 0x, the usual answer when no contract lives
        // at the address, is therefore an error and not a zero balance.
        if (!result.is_string() || !matches(QStringLiteral("^0x[0-9a-fA-F]{64}$"), QString::fromStdString(result.get<std::string>())))
            fail(Kind::Format, QStringLiteral("Geçersiz balanceOf sonucu"));
        co_return formatTokenAmount(hexToInt(QString::fromStdString(result.get<std::string>()).mid(2), QStringLiteral("Geçersiz balanceOf sonucu")),
                                    usdt->decimals)
            + QStringLiteral(" USDT");
    }
    // Solana SPL
    if (!matches(QString::fromLatin1(kSolAddress), address))
        fail(Kind::Format, QStringLiteral("Geçersiz Solana adres biçimi"));
    const json params = tokenAccountsParams(address, usdt->contractOrMint);
    const json result = co_await usdtRequest(endpoints.sol, publicJsonRpcBody("getTokenAccountsByOwner", params));
    if (!result.is_object() || !result.contains("value") || !result["value"].is_array())
        fail(Kind::Format, QStringLiteral("Geçersiz Solana token yanıtı"));
    // An owner can hold several accounts of one mint, so their amounts are summed. An empty list
    // leaves the total at 0, which is a valid balance.
    cpp_int total = 0;
    // One bad entry fails the whole query, because a partial sum would look like a real but
    // smaller balance.
    for (const json &entry : result["value"]) {
        if (!entry.is_object())
            fail(Kind::Format, QStringLiteral("Geçersiz token hesabı"));
        const json *account = objectAt(entry, "account");
        if (!account)
            fail(Kind::Format, QStringLiteral("Token hesap verisi eksik"));
        const json *data = objectAt(*account, "data");
        if (!data)
            fail(Kind::Format, QStringLiteral("Token verisi eksik"));
        const json *parsed = objectAt(*data, "parsed");
        if (!parsed)
            fail(Kind::Format, QStringLiteral("Token ayrıştırılamadı"));
        const json *info = objectAt(*parsed, "info");
        // Ties each account to the requested mint and owner, so other tokens or wallets in the
        // reply cannot enter the sum. A missing member reads as null, which never equals the
        // expected text.
        if (!info || info->value("mint", json()) != usdt->contractOrMint.toStdString() || info->value("owner", json()) != address.toStdString())
            fail(Kind::Format, QStringLiteral("Token hesap kimliği uyuşmuyor"));
        const json *amount = objectAt(*info, "tokenAmount");
        // The decimals must match the table, as the total is scaled only once: 1500000 means 1.5
        // with 6 decimals but 0.0015 with 9. The amount must be a string, the form in which Solana
        // sends it to keep large values exact.
        if (!amount || !amount->contains("amount") || !(*amount)["amount"].is_string() || !amount->contains("decimals")
            || (*amount)["decimals"] != usdt->decimals)
            fail(Kind::Format, QStringLiteral("Token miktarı doğrulanamadı"));
        const auto units = parseDecimalDigits(QString::fromStdString((*amount)["amount"].get<std::string>()));
        if (!units)
            fail(Kind::Format, QStringLiteral("Geçersiz token miktarı"));
        // cpp_int grows as needed, so adding many accounts cannot overflow.
        total += *units;
    }
    co_return formatTokenAmount(total, usdt->decimals) + QStringLiteral(" USDT");
}

} // namespace zarn
