/*
 * Plays four public chain endpoints on one local server, from balances and heights a test sets.
 * installRoutes() maps a test host per chain to its own path prefix and points the endpoint
 * settings at those hosts, so handle() can tell the chain from the path. Bitcoin is served there
 * as plain GET resources, while eth, bnb and sol POSTs go to rpc(), which answers as JSON-RPC 2.0.
 */
#include "fakes/fake_public_chains.h"

#include "chain/public/usdt_networks.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/routing_http_transport.h"

namespace zarn::test {

using json = nlohmann::json;

std::shared_ptr<RoutingHttpTransport> FakePublicChains::installRoutes()
{
    auto routing = std::make_shared<RoutingHttpTransport>(std::make_shared<QtHttpTransport>());
    routing->addRoute(QUrl(QStringLiteral("https://btc.test")), url(QStringLiteral("/btc")));
    routing->addRoute(QUrl(QStringLiteral("https://eth.test")), url(QStringLiteral("/eth")));
    routing->addRoute(QUrl(QStringLiteral("https://bnb.test")), url(QStringLiteral("/bnb")));
    routing->addRoute(QUrl(QStringLiteral("https://sol.test")), url(QStringLiteral("/sol")));
    Platform::setHttp(routing);
    // Changes shared settings that outlast this call; the hosts must match the routes above, or
    // requests would miss this server.
    PublicChainEndpoints::current() = {QStringLiteral("https://btc.test"), QStringLiteral("https://eth.test"),
                                       QStringLiteral("https://bnb.test"), QStringLiteral("https://sol.test")};
    return routing;
}

FakeResponse FakePublicChains::handle(const RecordedRequest &request)
{
    // Routes registered by a test win over the built-in answers, so a single method and path can
    // be overridden.
    if (hasRoute(request.method, request.path))
        return FakeHttpServer::handle(request);
    if (request.method == "GET" && request.path == QLatin1String("/btc/api/blocks/tip/height"))
        return FakeResponse::text(btcTipHeight);
    const QString prefix = QStringLiteral("/btc/api/address/");
    if (request.method == "GET" && request.path.startsWith(prefix)) {
        const QString address = request.path.mid(prefix.size());
        // An address without an entry gets default stats rather than an error.
        const BtcStats s = btc.value(address);
        json doc = {{"address", address.toStdString()},
                    {"chain_stats", {{"funded_txo_sum", s.chainFunded}, {"spent_txo_sum", s.chainSpent}, {"tx_count", 1}}},
                    {"mempool_stats", {{"funded_txo_sum", s.mempoolFunded}, {"spent_txo_sum", s.mempoolSpent}, {"tx_count", 0}}}};
        return FakeResponse::json(doc);
    }
    for (const char *net : {"eth", "bnb", "sol"}) {
        if (request.method == "POST" && request.path == QStringLiteral("/") + QLatin1String(net))
            return rpc(QString::fromLatin1(net), request);
    }
    return FakeHttpServer::handle(request);
}

FakeResponse FakePublicChains::rpc(const QString &net, const RecordedRequest &request)
{
    // With exceptions off, bad JSON yields a discarded value; that, and a non-object such as a
    // batch array, gets -32700 with a null id.
    const json call = json::parse(request.body.toStdString(), nullptr, false);
    if (call.is_discarded() || !call.is_object())
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}});
    const std::string method = call.value("method", std::string());
    const json params = call.value("params", json::array());
    json result;
    if (method == "eth_chainId") {
        // Any net other than eth takes the bnb value, here and in the block number and balance
        // branches.
        result = (net == QLatin1String("eth") ? ethChainId : bnbChainId).toStdString();
    } else if (method == "eth_blockNumber") {
        result = (net == QLatin1String("eth") ? ethBlockHex : bnbBlockHex).toStdString();
    } else if (method == "getSlot") {
        result = solSlot;
    } else if (method == "eth_getBalance") {
        // Lowercased because addresses may arrive with checksum capitals; the keys a test puts in
        // the map must therefore be lowercase.
        const QString who = QString::fromStdString(params.at(0).get<std::string>()).toLower();
        result = (net == QLatin1String("eth") ? ethWeiHex : bnbWeiHex).value(who, QStringLiteral("0x0")).toStdString();
    } else if (method == "eth_call") {
        const QString to = QString::fromStdString(params.at(0).value("to", std::string())).toLower();
        const QString data = QString::fromStdString(params.at(0).value("data", std::string()));
        // The owner is the last 20 bytes of the call data: after an 8-digit selector comes a
        // 64-digit padded word, whose final 40 hex digits are the address.
        const QString owner = QStringLiteral("0x") + data.right(40).toLower();
        // Keys look like "eth|0xtoken|0xowner"; without an entry the answer is 64 zero digits, one
        // 32-byte word for a balance of 0.
        result = (QStringLiteral("0x") + erc20Hex.value(net + QLatin1Char('|') + to + QLatin1Char('|') + owner, QString(64, QLatin1Char('0'))))
                     .toStdString();
    } else if (method == "getBalance") {
        result = {{"context", {{"slot", 1}}}, {"value", solLamports.value(QString::fromStdString(params.at(0).get<std::string>()))}};
    } else if (method == "getTokenAccountsByOwner") {
        const QString owner = QString::fromStdString(params.at(0).get<std::string>());
        json list = json::array();
        // Lists each token account held for the owner; a filter passed as the second parameter is
        // not applied.
        for (const auto &a : solTokens.value(owner)) {
            list.push_back({{"pubkey", "acct"},
                            {"account",
                             {{"data",
                               {{"parsed",
                                 {{"info",
                                   {{"mint", a.mint.toStdString()},
                                    {"owner", a.owner.toStdString()},
                                    {"tokenAmount", {{"amount", a.amount.toStdString()}, {"decimals", a.decimals}}}}}}}}}}}});
        }
        result = {{"context", {{"slot", 1}}}, {"value", list}};
    } else {
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", call.value("id", json())}, {"error", {{"code", -32601}, {"message", "Method not found"}}}});
    }
    // Echoes the caller's id so that the answer can be paired with its call; a call without one
    // gets null.
    return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", call.value("id", json())}, {"result", result}});
}

} // namespace zarn::test
