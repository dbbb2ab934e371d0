// Node status, token calls and the e-mail verification call of the own test node.
#include "chain/node/local_ledger_engine.h"
#include "chain/node/node_errors.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "security/runtime/live_security_runtime.h"
#include "chain/node/rpc_service.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "platform/bounded_json.h"
#include "platform/whole_match.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <limits>

namespace zarn {
namespace {

using Json = ZarnRpcService::Json;

// A given endpoint is the only one tried, with no fallback to the default list. A present but
// empty text still counts as given here.
QStringList endpointsFor(const std::optional<QString> &endpoint)
{
    return endpoint ? QStringList{*endpoint} : ZarnRpcService::defaultEndpointsForCurrentPlatform();
}

// A missing or null member becomes empty text, and a value that is no string is compared by its
// JSON form, so the number 42 reads as "42".
QString trimmedText(const Json &object, const char *member)
{
    return node_json::readText(object, member).value_or(QString()).trimmed();
}

} // namespace

// Asks the endpoints in order and stops at the first that either fails the identity check or
// passes it and gives a usable height. An exception only moves the search on, so it never reaches
// the caller from inside the loop.
QCoro::Task<ZarnRpcService::NodeStatus> ZarnRpcService::probeNodeStatus(std::optional<QString> endpoint)
{
    NodeStatus status;
    for (const QString &e : endpointsFor(endpoint)) {
        try {
            const IdentityProbe probe = co_await identityProbe(e, 1, 2, pinnedGenesisHash(), false);
            // A node that answers with the wrong identity ends the search at once, so the mismatch
            // is reported and not hidden by a later endpoint.
            if (probe.reason) {
                status.state = NodeStatus::State::blocked;
                status.blockReason = *probe.reason;
                co_return status;
            }
            const Json height = co_await postJsonRpc(e, rpc_method::blockHeight(), Json::array(), 3);
            // Guards the narrowing to qint64: 9223372036854775808 would not fit, so that node is
            // passed over for the next one. A value that is not unsigned skips the range test and
            // is left to isInteger, which refuses texts and fractions.
            const bool fits = !height.is_number_unsigned() || height.get<quint64>() <= quint64(std::numeric_limits<qint64>::max());
            if (node_json::isInteger(height) && fits) {
                status.state = NodeStatus::State::connected;
                status.chainId = probe.chainId;
                status.height = height.get<qint64>();
                co_return status;
            }
        } catch (const std::exception &) {
            // next endpoint
        }
    }
    // Reached when no endpoint settled the state. The height then comes from the in-process
    // ledger, which is why checkNodeStatus words this case as the built-in ledger.
    status.height = sharedLedger().height();
    co_return status;
}

QCoro::Task<QString> ZarnRpcService::checkNodeStatus(std::optional<QString> endpoint)
{
    const NodeStatus status = co_await probeNodeStatus(std::move(endpoint));
    switch (status.state) {
    case NodeStatus::State::blocked:
        co_return QString::fromUtf8("Engellendi (%1)").arg(status.blockReason);
    case NodeStatus::State::connected:
        // The three-argument arg fills all places in one pass, so a percent sign inside the chain
        // id is not taken for a place marker. It takes texts only, hence QString::number.
        co_return QString::fromUtf8("Bağlandı (Doğrulanmış Testnet %1) · Blok: %2 · Genesis: %3...")
            .arg(status.chainId, QString::number(status.height), pinnedGenesisHash().left(12));
    case NodeStatus::State::unreachable:
        break;
    }
    co_return QString::fromUtf8("Aktif (Yerleşik deneme defteri) · Blok: %1").arg(status.height);
}

// Checks the whole request before any network call, then tries the endpoints until one returns an
// object. A state error stops the search, while other exceptions are noted and the next endpoint
// is tried.
QCoro::Task<Json> ZarnRpcService::submitTokenCreationViaRpc(TokenCreation request)
{
    static const QRegularExpression symbolRe(QString::fromUtf8("^[A-Z0-9]{2,12}$"));
    // Normalised before the check, and this form is also what is sent: " abc1 " passes and goes
    // out as "ABC1".
    const QString symbol = request.symbol.trimmed().toUpper();
    if (!wholeMatch(symbolRe, symbol))
        throw NodeFormatError(QString::fromUtf8("INVALID_TOKEN_SYMBOL"));
    const QString name = request.name.trimmed();
    // size() counts UTF-16 units, so a character outside the basic plane uses two of the 64.
    if (name.isEmpty() || name.size() > 64)
        throw NodeFormatError(QString::fromUtf8("INVALID_TOKEN_NAME"));
    if (request.decimals < 0 || request.decimals > 18)
        throw NodeFormatError(QString::fromUtf8("INVALID_TOKEN_DECIMALS"));
    if (request.initialSupplyUnits < 1)
        throw NodeFormatError(QString::fromUtf8("INVALID_INITIAL_SUPPLY"));
    // The caller may replace the pinned genesis hash for this one call; the identity check then
    // runs against that value.
    const QString expected = request.expectedGenesisHash.value_or(pinnedGenesisHash());

    QString lastError;
    for (const QString &e : endpointsFor(request.endpoint)) {
        try {
            const IdentityProbe probe = co_await identityProbe(e, 221, 222, expected, true);
            if (probe.reason)
                throw NodeStateError(*probe.reason);
            Json params;
            params["symbol"] = symbol.toStdString();
            params["name"] = name.toStdString();
            params["decimals"] = request.decimals;
            params["initial_supply_units"] = request.initialSupplyUnits;
            params["creator_address"] = request.creatorAddress.toStdString();
            params["chain_id"] = kAuthorizedChainId;
            const Json created = co_await postJsonRpc(e, rpc_method::createToken(), params, 223, true);
            // Thrown inside the try, so the text can end up in lastError.
            if (!created.is_object())
                throw NodeFormatError(QString::fromUtf8("INVALID_TOKEN_CREATION_RESPONSE"));
            co_return created;
        } catch (const NodeStateError &) {
            // This handler has to come first: the general one below would turn an identity
            // mismatch into an offline error.
            throw;
        } catch (const std::exception &error) {
            lastError = nodeErrorText(error);
        }
    }
    // Carries only the failure of the last endpoint that threw; earlier ones are overwritten.
    throw NodeStateError(QString::fromUtf8("TESTNET_RPC_OFFLINE_OR_UNREACHABLE:") + lastError);
}

// Asks each endpoint for the exact id, then searches by prefix on the same endpoint. An empty
// result means a blank id, no match or no usable answer, and the caller cannot tell these apart;
// an identity mismatch is thrown instead.
QCoro::Task<std::optional<Json>> ZarnRpcService::fetchTokenByIdViaRpc(QString tokenId, std::optional<QString> endpoint,
                                                                     std::optional<QString> expectedGenesisHash)
{
    const QString id = tokenId.trimmed();
    // Needed because trimmedText gives empty text for an entry without token_id, which would
    // otherwise equal a blank id.
    if (id.isEmpty())
        co_return std::nullopt;
    const QString expected = expectedGenesisHash.value_or(pinnedGenesisHash());
    for (const QString &e : endpointsFor(endpoint)) {
        try {
            const IdentityProbe probe = co_await identityProbe(e, 211, 212, expected, false);
            if (probe.reason)
                throw NodeStateError(*probe.reason);
            // The inner try keeps a failed direct lookup from skipping the prefix search on this
            // endpoint.
            try {
                Json params;
                params["token_id"] = id.toStdString();
                const Json token = co_await postJsonRpc(e, rpc_method::getToken(), params, 213);
                if (token.is_object() && trimmedText(token, "token_id") == id)
                    co_return token;
            } catch (const std::exception &) {
                // fall through to the prefix search
            }
            Json search;
            search["prefix"] = id.toStdString();
            search["limit"] = 25;
            const Json found = co_await postJsonRpc(e, rpc_method::searchTokens(), search, 214);
            if (found.is_object()) {
                auto tokens = found.find("tokens");
                if (tokens != found.end() && tokens->is_array()) {
                    // A prefix also fits longer ids, so only an exact, case-sensitive match is
                    // taken. If it is not among the returned entries, the next endpoint is asked.
                    for (const Json &t : *tokens)
                        if (t.is_object() && trimmedText(t, "token_id") == id)
                            co_return t;
                }
            }
        } catch (const NodeStateError &) {
            throw;
        } catch (const std::exception &) {
            // next endpoint
        }
    }
    co_return std::nullopt;
}

// Sends the call without an identity probe and returns the first usable reply. A refusal by the
// server comes back as an object with ok set to false, whereas an empty result means that no
// endpoint gave a usable reply.
QCoro::Task<std::optional<Json>> ZarnRpcService::callEmailAuthRpc(std::optional<QString> endpoint, QString method,
                                                                 Json params)
{
    QStringList endpoints;
    // Unlike in endpointsFor, a blank endpoint counts as absent and selects the candidate list.
    if (endpoint && !endpoint->trimmed().isEmpty())
        endpoints << endpoint->trimmed();
    else
        endpoints = ZarnTestnetEndpointResolver::candidateEndpoints();

    for (const QString &e : endpoints) {
        const auto kind = ZarnTestnetEndpointResolver::classify(e);
        // Tested before the request is built, so params are not sent to such an endpoint, even
        // when the caller named it.
        if (kind == ZarnEndpointClassification::forbiddenCleartextNonLoopback
            || kind == ZarnEndpointClassification::invalidUri)
            continue;
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(e);
        // Must be set before the headers, since Content-Length is taken from the encoded body in
        // bytes.
        request.body = encodeEnvelope(method, params, 2401);
        request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                           {"Content-Length", QByteArray::number(request.body.size())}};
        // Connect, head and body each get the full limit; it is not shared among them.
        const auto limit = std::chrono::milliseconds(kEmailStepTimeoutMs);
        request.timeouts.connect = limit;
        request.timeouts.head = limit;
        request.timeouts.body = limit;
        request.maxBodyBytes = kMaxReplyBytes;
        HttpResponse response;
        try {
            response = co_await Platform::http().send(request);
        } catch (const std::exception &) {
            continue;
        }
        if (!response.transportOk() || response.status != 200)
            continue;
        // Stateless makes a sequence cut off at the end an error instead of holding it for a next
        // chunk. The decoding runs on conversion to QString, so hasError is asked only afterwards.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(response.body);
        if (decoder.hasError())
            continue;
        const Json reply = parseBoundedJson<Json>(text.toStdString(), kMaxReplyBytes);
        if (reply.is_discarded() || !reply.is_object())
            continue;
        // An object under result wins over any error member. A result of another type is ignored,
        // and the error member is looked at next.
        if (auto result = reply.find("result"); result != reply.end() && result->is_object()) {
            Json copy = *result;
            co_return copy;
        }
        // An error object is a final answer, so no further endpoint is asked. A numeric code such
        // as -32601 is passed on as text.
        if (auto error = reply.find("error"); error != reply.end() && error->is_object()) {
            Json out;
            out["ok"] = false;
            out["error_code"] = node_json::readText(*error, "code").value_or(QString::fromUtf8("RPC_ERROR")).toStdString();
            out["user_message_tr"] =
                node_json::readText(*error, "message").value_or(QString::fromUtf8("Sunucu isteği reddetti.")).toStdString();
            co_return out;
        }
    }
    co_return std::nullopt;
}

} // namespace zarn
