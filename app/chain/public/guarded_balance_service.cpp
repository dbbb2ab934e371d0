/*
 * Reads a native coin balance from a public chain and turns it into display text. query picks the
 * endpoint by network and sends its requests through requestJson, directly for Bitcoin and through
 * rpc for the JSON-RPC chains. A reply reaches the formatting step only after the host, transport,
 * body, JSON and balance checks have passed in that order. Failures are exceptions, which surface
 * where the caller awaits the task.
 */
#include "chain/public/guarded_balance_service.h"

#include "chain/public/native_balance_service.h"
#include "chain/public/rpc_balance_guard.h"
#include "chain/public/rpc_endpoint_guard.h"
#include "chain/public/rpc_response_guard.h"
#include "chain/public/usdt_networks.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace zarn {
namespace {

// Rebuilt for each request from the current endpoints, so the allow-list follows a changed
// configuration.
QSet<QString> pageHosts()
{
    const auto e = PublicChainEndpoints::current();
    QSet<QString> hosts;
    for (const QString &url : {e.btcExplorer, e.eth, e.bnb, e.sol})
        hosts.insert(QUrl(url).host().toLower());
    return hosts;
}

json solParams(const QString &address) { return json::array({address.toStdString(), json{{"commitment", "finalized"}}}); }
json balanceParams(const QString &address) { return json::array({address.toStdString(), "latest"}); }

// Guarded request: allow-listed host, status 200, bounded strict UTF-8 body, JSON.
QCoro::Task<json> requestJson(QString url, std::optional<QByteArray> body)
{
    // Must come before the request is built and sent: a refused host then never sees the address.
    validateAllowedRpcHost(url, pageHosts());
    HttpRequest request = publicChainRequest(QUrl(url), body, {std::chrono::seconds(8), std::chrono::seconds(10), std::chrono::seconds(10)});
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    // An oversized body is not reported as a transport error here; it goes on to
    // readValidatedRpcHttpResponse with the rest of the response.
    if (!response.transportOk() && response.error != HttpError::BodyTooLarge)
        throw std::runtime_error(httpErrorName(response.error).toStdString());
    const QString text = readValidatedRpcHttpResponse(response);
    json decoded = parseBoundedJsonOrThrow<json>(text.toStdString(), kRpcResponseLimitBytes);
    // The mere presence of the member is a refusal, even when its value is null.
    if (decoded.is_object() && decoded.contains("error"))
        throw std::runtime_error("RPC sorgusu reddedildi.");
    co_return decoded;
}

QCoro::Task<json> rpc(QString endpoint, QString method, json params)
{
    const json answer = co_await requestJson(endpoint, publicJsonRpcBody(method.toStdString(), params));
    co_return validateJsonRpcResponse(answer);
}

// The sign is split off so that formatTokenAmount gets a non-negative amount. The explicit cpp_int
// is needed because negation yields an expression type, and both branches must have one type.
QString scaled(const boost::multiprecision::cpp_int &amount, int decimals)
{
    const bool negative = amount < 0;
    return (negative ? QStringLiteral("-") : QString())
        + formatTokenAmount(negative ? boost::multiprecision::cpp_int(-amount) : amount, decimals);
}

} // namespace

QCoro::Task<QString> GuardedBalanceService::query(QString network, QString address) const
{
    const auto e = PublicChainEndpoints::current();
    if (network == QLatin1String("BTC")) {
        // The address goes into the path as it is, so the caller must have checked its form;
        // LiveBalanceController does so with checkAddress.
        const json doc = co_await requestJson(e.btcExplorer + QStringLiteral("/api/address/") + address, std::nullopt);
        if (!doc.is_object())
            throw std::runtime_error("Bitcoin response must be an object");
        const BitcoinBalance b = validateBitcoinBalance(doc);
        co_return QStringLiteral("Onaylı BTC: ") + scaled(b.confirmedSatoshis, 8) + QStringLiteral("\nMempool net değişim: ")
            + scaled(b.pendingSatoshis, 8) + QStringLiteral(" BTC");
    }
    if (network == QLatin1String("ETH") || network == QLatin1String("BNB")) {
        const QString endpoint = network == QLatin1String("ETH") ? e.eth : e.bnb;
        const json chain = co_await rpc(endpoint, QStringLiteral("eth_chainId"), json::array());
        const std::string expected = network == QLatin1String("ETH") ? std::string("0x1") : std::string("0x38");
        // Compared as exact text: 0x38 is 56, the BNB Chain id. The check comes before the balance
        // read, so an endpoint on another chain cannot supply a balance.
        if (chain != expected)
            throw std::runtime_error("RPC yanlış ağa bağlı.");
        const json balance = co_await rpc(endpoint, QStringLiteral("eth_getBalance"), balanceParams(address));
        co_return network + QStringLiteral(": ") + formatTokenAmount(validateEvmBalance(balance), 18);
    }
    if (network == QLatin1String("SOL")) {
        const json balance = co_await rpc(e.sol, QStringLiteral("getBalance"), solParams(address));
        co_return QStringLiteral("SOL: ") + formatTokenAmount(validateSolBalance(balance), 9);
    }
    throw std::runtime_error("Desteklenmeyen ağ.");
}

} // namespace zarn
