// Replies of the own node, the authoritative chain and the public chains.
#include "fuzz/fuzz_harness.h"

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/node_errors.h"
#include "chain/node/rpc_service.h"
#include "chain/node/testnet_tx_receipt.h"
#include "chain/public/guarded_balance_service.h"
#include "chain/public/native_balance_service.h"
#include "chain/public/network_status_service.h"
#include "chain/public/public_chain_errors.h"
#include "chain/public/usdt_networks.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/bounded_json.h"
#include "platform/platform.h"
#include "support/async.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace zarn::fuzz {
namespace {

using Json = nlohmann::ordered_json;

// The targets replace the HTTP transport before they use this address, so no node has to run
// there.
const QString kNodeEndpoint = QStringLiteral("http://127.0.0.1:9/rpc");
// The addresses stay fixed while the replies vary, so a failure in public_chain_reply comes from
// decoding a reply and not from a changed address.
const QString kEvm = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kSol = QStringLiteral("7Np41oeYqPefeNQEHSv1UDhYrehxin3NStELsSKCT4K2");
const QString kBtc = QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");

// The node's identity calls answer as a real node would, so the fuzzed reply reaches
// the balance and history decoding behind the identity gate.
class NodeTransport final : public HttpTransport {
public:
    explicit NodeTransport(QByteArray fuzzed) : m_fuzzed(std::move(fuzzed)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Parsing with exceptions off gives a discarded value for a bad body. That is no object,
        // so the method stays empty and the call falls through to the fuzzed reply.
        const Json call = Json::parse(request.body.toStdString(), nullptr, false);
        const std::string method = call.is_object() ? call.value("method", std::string()) : std::string();
        HttpResponse r;
        r.status = 200;
        // The chain id, the genesis hash and the height must agree with each other and with what
        // the service pins; otherwise the identity gate would stop the run before the fuzzed bytes
        // are read.
        if (method == "zarn_chainId")
            r.body = envelope(call, Json("zarn-testnet-lab-1"));
        else if (method == "zarn_getBlock")
            r.body = envelope(call, Json{{"chain_id", "zarn-testnet-lab-1"},
                                         {"hash", ZarnRpcService::pinnedGenesisHash().toStdString()},
                                         {"height", 0}});
        else if (method == "zarn_blockHeight")
            r.body = envelope(call, Json(12));
        else
            r.body = m_fuzzed;
        co_return r;
    }

private:
    // Wraps a result as a JSON-RPC 2.0 response that repeats the request's id, or null when the
    // request has none, because a caller pairs the response with its request by that id.
    static QByteArray envelope(const Json &call, Json result)
    {
        return QByteArray::fromStdString(Json{{"jsonrpc", "2.0"}, {"id", call.value("id", Json())}, {"result", std::move(result)}}.dump());
    }
    // Kept for the whole life of the transport, since one history read may send several requests
    // and each unlisted method gets these bytes again.
    QByteArray m_fuzzed;
};

// The RPC service and the security runtime keep state for the whole process. Clearing it, and
// pinning the loopback lab profile again, keeps one input's outcome from depending on the inputs
// before it.
void resetNode()
{
    ZarnRpcService::resetSharedStateForTests();
    ZarnV24LiveSecurityRuntime::shared().setPinningPolicy(
        ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback));
}

} // namespace

// Gives the input to the node code twice. In the first block it answers every call, identity calls
// included; in the second, NodeTransport answers those calls properly, so the input reaches the
// decoders that come after them.
ZARN_FUZZ_TARGET(node_reply)
{
    const QByteArray body = bytesOf(input);
    {
        // The scope ends with the block, and its destructor resets the platform before the second
        // block sets up its own services.
        ScopedReplies replies(body);
        resetNode();
        try {
            (void)test::runTask(ZarnRpcService::postJsonRpc(kNodeEndpoint, QStringLiteral("zarn_getBalance"),
                                                            Json::array({ZarnRpcService::kGenesisDemoAccount}), 4));
        } catch (const NodeError &) {
        }
        // Never raises: failures become the offline snapshot.
        (void)test::runTask(ZarnRpcService::fetchLiveTestnetSnapshot(QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount), kNodeEndpoint));
    }
    {
        ScopedReplies replies(body);
        // Must follow ScopedReplies, whose constructor installs a transport of its own. This
        // replaces that transport only and keeps the fake clock.
        Platform::setHttp(std::make_shared<NodeTransport>(body));
        resetNode();
        // The history read below is given no endpoint, unlike the calls in the first block, so
        // settings left in the resolver could change where it goes.
        ZarnTestnetEndpointResolver::resetSettings();
        (void)test::runTask(ZarnRpcService::fetchTestnetTransactionHistory(QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount)));
        // The receipts decoder on its own, for an element of any shape.
        const Json parsed = parseBoundedJson<Json>(body);
        // A discarded value holds no element to decode. The height 12 and the chain id passed
        // below are the ones NodeTransport reports, so the direct call sees the same chain as the
        // history read.
        if (!parsed.is_discarded()) {
            try {
                (void)test::runTask(ZarnTestnetTxReceipt::fromRpcMapAsync(parsed, 12, QStringLiteral("zarn-testnet-lab-1")));
            } catch (const NodeError &) {
            } catch (const nlohmann::ordered_json::type_error &) {
                // A member of the wrong type fails the endpoint (the history read turns it offline).
            }
        }
    }
    // Leaves fresh shared state for whichever target runs next in this process.
    resetNode();
}

// Sends the same input through the handshake, the balance and the balance with legacy addresses.
// Each read has its own try block, so a refusal in one does not keep the next from running.
ZARN_FUZZ_TARGET(chain_document)
{
    ScopedReplies replies(bytesOf(input));
    // This is a copy, while c below is a reference to the shared configuration, so it has to be
    // taken before the first change.
    Kw6Config saved = Kw6Config::current();
    auto &c = Kw6Config::current();
    c.loopbackPrimary = QStringLiteral("http://127.0.0.1:9");
    // With the other endpoint fields emptied, loopbackPrimary is the only one set here that still
    // names an address.
    c.loopbackSecondary.clear();
    c.httpsUrl.clear();
    c.tunnelEndpoint.clear();
    c.extraUrl1.clear();
    c.extraUrl2.clear();
    ZarnMtlsSecurityAdapter gate;
    ZarnKw6BlockchainRpcClient client(&gate);
    // Five characters of prefix and 40 of body. The legacy address further down has the same shape
    // but repeats another letter, so the two never coincide.
    const QString address = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));
    try {
        (void)test::runTask(client.fetchAuthoritativeHandshake());
    } catch (const Kw6DecodingException &) {
    }
    try {
        (void)test::runTask(client.fetchAuthoritativeBalance(address));
    } catch (const Kw6DecodingException &) {
    }
    try {
        (void)test::runTask(client.fetchWalletBalanceWithLegacy(address, {QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'))}));
    } catch (const Kw6DecodingException &) {
    } catch (const nlohmann::ordered_json::parse_error &) {
        // This read hands a reply that is no JSON at all to its caller as the parser's error.
    }
    // Puts every field back at once, including those cleared above, for the targets that follow.
    Kw6Config::current() = saved;
}

// Runs the three balance services for three networks and then the four status reads, all on the
// same reply. The handlers differ from call to call because each service has its own set of
// expected refusals; an exception outside that set is a finding.
ZARN_FUZZ_TARGET(public_chain_reply)
{
    ScopedReplies replies(bytesOf(input));
    const NativeBalanceService native;
    const LiveUsdtService usdt;
    const GuardedBalanceService guarded;
    for (const auto &[network, address] : {std::pair{QStringLiteral("BTC"), kBtc}, std::pair{QStringLiteral("ETH"), kEvm},
                                           std::pair{QStringLiteral("SOL"), kSol}}) {
        try {
            (void)test::runTask(native.query(address, network));
        } catch (const BalanceServiceException &) {
        }
        // The BTC round asks for BNB here and still passes the Bitcoin address, so this call pairs
        // a network with an address of another format. The ETH and SOL rounds use their own
        // network.
        try {
            (void)test::runTask(usdt.query(address, network == QLatin1String("BTC") ? QStringLiteral("BNB") : network));
        } catch (const BalanceServiceException &) {
        } catch (const PublicChainGuardException &) {
        }
        // This service takes the network first and the address second, the reverse of the two
        // above. Both are strings, so the compiler would not notice a swap. The parser's error
        // needs its own handler because nlohmann's exceptions do not derive from
        // std::runtime_error.
        try {
            (void)test::runTask(guarded.query(network, address));
        } catch (const PublicChainGuardException &) {
        } catch (const BalanceServiceException &) {
        } catch (const nlohmann::json::parse_error &) {
            // The guarded page shows a reply that is no JSON as the parser's error.
        } catch (const std::runtime_error &) {
            // Its own refusals ("RPC sorgusu reddedildi.", wrong network) are plain errors.
        }
    }
    // The reads are called through pointers and take no argument. A JSON type error is not among
    // the handlers, so a member of the wrong type that escapes a read counts as a finding.
    for (auto fetch : {&PublicNetworkStatusService::fetchBitcoin, &PublicNetworkStatusService::fetchEthereum,
                       &PublicNetworkStatusService::fetchBNB, &PublicNetworkStatusService::fetchSolana}) {
        try {
            (void)test::runTask(fetch());
        } catch (const nlohmann::json::parse_error &) {
        } catch (const std::runtime_error &) {
            // The status page shows any failure as the same line.
        }
    }
}

} // namespace zarn::fuzz
