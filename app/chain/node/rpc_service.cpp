/*
 * Sends JSON-RPC calls to a node and owns the state they share across the process: one coalescer,
 * one reference ledger and the last height seen at each endpoint. postJsonRpc() hands the
 * coalescer a key and a loader, and the loader runs postJsonRpcUncached() when no cached or
 * running answer exists. That method checks the endpoint before it sends and reports refusals and
 * failed exchanges as NodeError types. identityProbe() makes two such calls and judges the chain
 * by its id and its genesis block.
 */
#include "chain/node/rpc_service.h"

#include "chain/node/local_ledger_engine.h"
#include "chain/node/node_configuration.h"
#include "chain/node/node_errors.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "security/runtime/live_security_runtime.h"
#include "chain/node/rpc_coalescer_and_freshness_guard.h"
#include "chain/node/testnet_tx_receipt.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/transaction_signer.h"
#include "platform/bounded_json.h"

#include <QStringDecoder>
#include <QUrl>

namespace zarn {

// The virtual text() lets a kind such as StaleDataRejectedException keep its own form; an
// exception outside the NodeError family falls back to what(), read as UTF-8.
QString nodeErrorText(const std::exception &error)
{
    if (auto *e = dynamic_cast<const NodeError *>(&error))
        return e->text();
    return QString::fromUtf8(error.what());
}

QCoro::Task<bool> ZarnRpcService::verifyConsensusFinalityEd25519(QString stateHash, qint64 height, QString previousHash,
                                                                 QString signatureHex)
{
    auto check = ZarnConsensusFinality::verifyConsensusFinalityEd25519(stateHash, height, previousHash, signatureHex);
    const bool verified = co_await check;
    co_return verified;
}

std::optional<QByteArray> ZarnRpcService::decodeHexStrict(const QString &text, int byteCount)
{
    return ZarnConsensusFinality::decodeHexStrict(text, byteCount);
}

// Runs on the in-process ledger and makes no RPC call. The expected network is the ledger's own
// "zarn-mainnet-v1", not the "zarn-testnet-lab-1" that the node identity check asks for.
QCoro::Task<ZarnBlockReceipt> ZarnRpcService::broadcastOrExecuteLocally(SignedZarnTransaction transaction,
                                                                       std::optional<qint64> heightOverride)
{
    const QString network = QString::fromLatin1(ZarnLocalLedgerEngine::kNetworkId);
    ZarnBlockReceipt receipt = co_await sharedLedger().submitSignedTransaction(std::move(transaction), network, heightOverride);
    co_return receipt;
}

namespace {

struct SharedState {
    std::unique_ptr<ZarnRpcCoalescerAndFreshnessGuard> coalescer;
    std::unique_ptr<ZarnLocalLedgerEngine> ledger;
    std::map<QString, qint64> heights;
};

SharedState &shared()
{
    static SharedState s;
    return s;
}

// Called just for the three timeout kinds, so the default branch stands for BodyTimeout.
QString timeoutMessage(HttpError error)
{
    switch (error) {
    case HttpError::ConnectTimeout: return QString::fromUtf8("RPC_TIMEOUT_CONNECT");
    case HttpError::HeadTimeout: return QString::fromUtf8("RPC_TIMEOUT_HEAD");
    default: return QString::fromUtf8("RPC_TIMEOUT_BODY");
    }
}

} // namespace

QString ZarnRpcService::pinnedGenesisHash() { return NodeConfiguration::current().pinnedGenesisHash; }

// The ordered JSON type writes members in the order they are first assigned, so moving these lines
// changes the bytes sent.
QByteArray ZarnRpcService::encodeEnvelope(const QString &method, const Json &params, int id)
{
    Json envelope;
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id;
    envelope["method"] = method.toStdString();
    envelope["params"] = params;
    return QByteArray::fromStdString(envelope.dump());
}

// The request id is left out, so calls that differ only in id share one reply. Block zero gives
// the endpoint followed by "|zarn_getBlock|[0]". Parameters stay readable in the key, which is
// what lets invalidateAccountCache() find an address.
QString ZarnRpcService::cacheKey(const QString &endpoint, const QString &method, const Json &params)
{
    return endpoint + QLatin1Char('|') + method + QLatin1Char('|') + QString::fromStdString(params.dump());
}

ZarnRpcCoalescerAndFreshnessGuard &ZarnRpcService::rpcCoalescer()
{
    auto &s = shared();
    if (!s.coalescer)
        s.coalescer = std::make_unique<ZarnRpcCoalescerAndFreshnessGuard>();
    return *s.coalescer;
}

ZarnLocalLedgerEngine &ZarnRpcService::sharedLedger()
{
    auto &s = shared();
    if (!s.ledger)
        s.ledger = std::make_unique<ZarnLocalLedgerEngine>();
    return *s.ledger;
}

std::map<QString, qint64> &ZarnRpcService::lastObservedHeightByEndpoint() { return shared().heights; }

// Destroys the current coalescer and ledger, so references taken earlier from rpcCoalescer() or
// sharedLedger() dangle; the next call to either creates a new object.
void ZarnRpcService::resetSharedStateForTests()
{
    // A coalescer with loads in flight must outlive them; tests reset between cases.
    shared() = SharedState{};
}

void ZarnRpcService::invalidateLiveCache() { rpcCoalescer().invalidateAll(); }

// The address is matched anywhere in the key and with its letter case. An empty address is
// contained in every key and would clear the whole cache.
void ZarnRpcService::invalidateAccountCache(const QString &address) { rpcCoalescer().invalidateBySubstring(address); }

QCoro::Task<ZarnRpcService::Json> ZarnRpcService::postJsonRpc(QString endpoint, QString method, Json params, int id,
                                                              bool bypassCache)
{
    const QString key = cacheKey(endpoint, method, params);
    // The loader holds copies because the coalescer detaches the load, which may go on after this
    // call's frame is gone.
    auto loader = [endpoint, method, params, id]() { return postJsonRpcUncached(endpoint, method, params, id); };
    co_return co_await rpcCoalescer().execute(key, std::move(loader), bypassCache);
}

bool ZarnRpcService::isLoopbackHost(const QString &host)
{
    const QString h = host.toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost") || h == QLatin1String("10.0.2.2")
        || h == QLatin1String("::1");
}

QCoro::Task<ZarnRpcService::Json> ZarnRpcService::postJsonRpcUncached(QString endpoint, QString method, Json params,
                                                                      int id)
{
    const QUrl uri(endpoint, QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty())
        throw NodeFormatError(QString::fromUtf8("INVALID_RPC_ENDPOINT:%1").arg(endpoint));

    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    // Both endpoint checks come before the request is built. The cleartext rule below still
    // applies to an endpoint the runtime has allowed.
    const ZarnTlsPinVerificationResult verdict = runtime.validateOutboundRpcEndpoint(endpoint);
    if (!verdict.allowed)
        throw NodeStateError(verdict.rejectionCode + QLatin1Char(':') + uri.host());
    if (uri.scheme() == QLatin1String("http") && !isLoopbackHost(uri.host()))
        throw NodeStateError(QString::fromUtf8("NON_LOOPBACK_CLEARTEXT_FORBIDDEN:") + uri.host());

    HttpRequest request;
    request.method = "POST";
    request.url = uri;
    request.body = encodeEnvelope(method, params, id);
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"Content-Length", QByteArray::number(request.body.size())}};
    // The 2000 ms limit is set separately for connecting, head and body, so one exchange can
    // outlast a single limit.
    request.timeouts.connect = std::chrono::milliseconds(kStepTimeoutMs);
    request.timeouts.head = std::chrono::milliseconds(kStepTimeoutMs);
    request.timeouts.body = std::chrono::milliseconds(kStepTimeoutMs);
    request.maxBodyBytes = kMaxReplyBytes;
    // A pinned host: the presented certificate is compared during the handshake and
    // a mismatch aborts before the body is sent.
    if (uri.scheme() == QLatin1String("https"))
        request.certificateCheck = runtime.endpointCertificateCheck(endpoint);

    // The transport opens one client for this exchange and drops it on every path.
    const HttpResponse response = co_await Platform::http().send(request);

    // A refused redirect and an oversized body go on to the status check, so the status is
    // reported first: a refused 302 becomes RPC_HTTP_302, while an oversized 200 ends as
    // INVALID_JSON_RPC_RESPONSE.
    switch (response.error) {
    case HttpError::None:
    case HttpError::RedirectRefused:
    case HttpError::BodyTooLarge:
        break;
    case HttpError::ConnectTimeout:
    case HttpError::HeadTimeout:
    case HttpError::BodyTimeout:
        throw NodeTimeoutError(timeoutMessage(response.error));
    case HttpError::CertificateRejected:
        throw NodeStateError(QString::fromUtf8("CERTIFICATE_PIN_MISMATCH:") + uri.host());
    default:
        throw NodeError(QString::fromUtf8("RPC_TRANSPORT_%1:%2").arg(httpErrorName(response.error), response.errorText));
    }
    if (response.status != 200) {
        // Without a status there is nothing to put into RPC_HTTP_, so the transport error is
        // reported instead.
        if (response.status == 0)
            throw NodeError(QString::fromUtf8("RPC_TRANSPORT_%1:%2").arg(httpErrorName(response.error), response.errorText));
        throw NodeHttpError(QString::fromUtf8("RPC_HTTP_%1").arg(response.status), uri);
    }
    // The limit is tested on the transport's flag, the bytes received and the declared length; a
    // body of exactly 1048576 bytes passes.
    if (response.error == HttpError::BodyTooLarge || response.body.size() > kMaxReplyBytes
        || (response.declaredLength && *response.declaredLength > kMaxReplyBytes))
        throw NodeFormatError(QString::fromUtf8("INVALID_JSON_RPC_RESPONSE"));

    // Stateless mode makes a UTF-8 sequence cut off at the end an error. Decoding happens when the
    // result is stored in the QString, so hasError() has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        throw NodeFormatError(QString::fromUtf8("INVALID_JSON_RPC_RESPONSE"));
    const Json reply = parseBoundedJson<Json>(text.toStdString(), kMaxReplyBytes);
    // An error reply without a "result" member also ends here, and its error text is not passed
    // on. A "result" of null counts as present.
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("result"))
        throw NodeFormatError(QString::fromUtf8("INVALID_JSON_RPC_RESPONSE"));
    co_return reply.at("result");
}

// Returns no value when the chain is accepted, otherwise the reason. The order of the checks picks
// the reason: an id containing "mainnet" in any letter case is named as such before the general id
// check, and the genesis block is looked at only once the id fits.
std::optional<QString> ZarnRpcService::validateTestnetIdentityAndGenesis(const Json &genesisBlock,
                                                                         const QString &chainId,
                                                                         const QString &expectedGenesisHash)
{
    if (chainId == QLatin1String(kMainnetChainId) || chainId.toLower().contains(QLatin1String("mainnet")))
        return QString::fromUtf8("WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:") + chainId;
    if (chainId != QLatin1String(kAuthorizedChainId))
        return QString::fromUtf8("WRONG_NETWORK_BLOCKED:UNAUTHORIZED_CHAIN_ID:") + chainId;
    if (!genesisBlock.is_object())
        return QString::fromUtf8("GENESIS_MISMATCH_BLOCKED:MISSING_GENESIS_BLOCK");
    // A missing member reads as empty text, so a block without "chain_id" is refused as a
    // mismatch.
    const auto text = [&](const char *member) {
        auto it = genesisBlock.find(member);
        return it == genesisBlock.end() ? QString() : node_json::toText(*it);
    };
    const QString genesisChain = text("chain_id");
    if (genesisChain != QLatin1String(kAuthorizedChainId))
        return QString::fromUtf8("GENESIS_MISMATCH_BLOCKED:GENESIS_CHAIN_ID:") + genesisChain;
    const QString hash = text("hash");
    if (hash != expectedGenesisHash)
        return QString::fromUtf8("GENESIS_MISMATCH_BLOCKED:HASH_MISMATCH:") + hash;
    return std::nullopt;
}

// Heights may repeat or grow but not fall. With 120 recorded, 120 and 125 pass, while 119 throws
// and leaves the record at 120. An endpoint not seen before starts from -1, so height 0 is
// accepted.
void ZarnRpcService::observeFreshChainState(const QString &endpoint, qint64 height)
{
    if (height < 0)
        throw NodeStateError(QString::fromUtf8("NEGATIVE_HEIGHT_REJECTED:%1").arg(height));
    auto &heights = lastObservedHeightByEndpoint();
    auto it = heights.find(endpoint);
    const qint64 previous = it == heights.end() ? -1 : it->second;
    if (height < previous)
        throw NodeStateError(QString::fromUtf8("STALE_HEIGHT_REGRESSION_REJECTED:%1<%2").arg(height).arg(previous));
    heights[endpoint] = height;
}

QStringList ZarnRpcService::defaultEndpointsForCurrentPlatform() { return {ZarnTestnetEndpointResolver::preferredEndpoint()}; }

// Asks for the chain id and then for block zero. An error in either call leaves through the
// exception, so a returned probe holds both answers, and an empty reason means the chain was
// accepted.
QCoro::Task<ZarnRpcService::IdentityProbe> ZarnRpcService::identityProbe(QString endpoint, int chainIdId, int blockId,
                                                                         QString expectedGenesisHash, bool bypassCache)
{
    IdentityProbe probe;
    const Json chain = co_await postJsonRpc(endpoint, rpc_method::chainId(), Json::array(), chainIdId,
                                            bypassCache);
    probe.chainId = node_json::toText(chain);
    const Json blockZero = Json::array({0});
    probe.genesis = co_await postJsonRpc(endpoint, rpc_method::getBlock(), blockZero, blockId,
                                         bypassCache);
    probe.reason = validateTestnetIdentityAndGenesis(probe.genesis, probe.chainId, expectedGenesisHash);
    co_return probe;
}

} // namespace zarn
