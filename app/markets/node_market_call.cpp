/*
 * Sends one JSON-RPC POST to the test node and decodes the reply. exchange() builds the request,
 * checks its address, asks the security gate and only then sends; the returned Exchange tells how
 * far it got. callNodeRpc() narrows that result to a JSON object or nothing. jsonTruncatedInt64()
 * stands apart and reads integers out of decoded JSON.
 */
#include "markets/node_market_call.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/rpc_service.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/bounded_json.h"
#include "platform/http_transport.h"
#include "platform/platform.h"

#include <QUrl>

#include <cmath>
#include <limits>

namespace zarn {

namespace {

HttpRequest buildRequest(const QString &method, const ZarnNodeMarketCall::Json &params)
{
    HttpRequest request;
    request.method = "POST";
    // Strict parsing turns a malformed endpoint into an invalid URL, which exchange() catches
    // before anything is sent.
    request.url = QUrl(ZarnTestnetEndpointResolver::preferredEndpoint(), QUrl::StrictMode);
    request.body = ZarnRpcService::encodeEnvelope(method, params, 1);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    // Counts the encoded bytes, so the body has to be set before this line.
    request.headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(request.body.size())});
    request.timeouts.connect = std::chrono::milliseconds(ZarnNodeMarketCall::kConnectMs);
    request.timeouts.head = std::chrono::milliseconds(ZarnNodeMarketCall::kHeadMs);
    request.timeouts.body = std::chrono::milliseconds(ZarnNodeMarketCall::kBodyMs);
    request.maxBodyBytes = ZarnNodeMarketCall::kMaxBodyBytes;
    return request;
}

} // namespace

QCoro::Task<ZarnNodeMarketCall::Exchange> ZarnNodeMarketCall::exchange(QString method, Json params)
{
    Exchange out;
    HttpRequest request = buildRequest(method, params);
    if (!request.url.isValid() || request.url.host().isEmpty())
        co_return out;
    // The gate needs the finished request, and must be asked before the request is moved into the
    // transport.
    const ZarnTlsPinVerificationResult verdict = ZarnV24LiveSecurityRuntime::shared().gateOutboundRpcRequest(request);
    if (!verdict.allowed)
        co_return out;
    auto sending = Platform::http().send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    // A body past the cap, a time-out or a dropped connection: unanswered.
    if (!response.transportOk())
        co_return out;
    // From here the call counts as answered whatever the status: a 500 reply gives answered =
    // true, status 500 and a body that stays discarded.
    out.answered = true;
    out.status = response.status;
    if (response.status == 200)
        out.body = parseBoundedJson<Json>(response.body, std::size_t(kMaxBodyBytes));
    co_return out;
}

QCoro::Task<std::optional<ZarnNodeMarketCall::Json>> ZarnNodeMarketCall::callNodeRpc(QString method, Json params)
{
    auto exchanging = exchange(method, std::move(params));
    Exchange reply = co_await std::move(exchanging);
    // A discarded body is no object either, so undecodable text also ends here.
    if (!reply.answered || reply.status != 200 || !reply.body.is_object())
        co_return std::nullopt;
    Json body = std::move(reply.body);
    co_return body;
}

std::optional<std::int64_t> jsonTruncatedInt64(const nlohmann::ordered_json &value)
{
    // is_number_integer() is true for unsigned values as well, hence the second test; a signed
    // value fits without a range check.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_float()) {
        // Truncating first turns -3.7 into -3; NaN and infinity pass through trunc() and are
        // caught below. -2^63 itself fits, so the lower bound is strict.
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or past it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

} // namespace zarn
