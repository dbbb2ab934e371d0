/*
 * Sets up market tests so that node and market-data requests end at in-process fakes and time
 * stands on a fake clock. SetUp() installs the clock, the routes and fresh shared services;
 * TearDown() puts the shared state back. A test may then list tokens, drop the node or read the
 * calls the node received.
 */
#pragma once

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_market_data.h"
#include "security/runtime/live_security_runtime.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/public_market_catalog.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/routing_http_transport.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {

inline QString u8(const char *text) { return QString::fromUtf8(text); }

// The own test node at the built-in loopback endpoint and the public market-data
// service at https://markets.test, both fakes; a fake clock; no listed tokens.
class MarketFixture : public testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override
    {
        Platform::setClock(clock);
        // Default settings, so an endpoint chosen by an earlier test cannot redirect this one.
        ZarnTestnetEndpointResolver::setSettings({});
        routing = market.installRoutes();
        // Added to the transport that already carries the market routes, so both fakes are reached
        // through the same one.
        routing->addRoute(QUrl(QStringLiteral("http://127.0.0.1:8549")), node.baseUrl());
        ZarnV24LiveSecurityRuntime::shared().setPinningPolicy(
            ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback));
        // The listing service and the logo map are shared by the whole process and would otherwise
        // bring in tokens from another test.
        ZarnDynamicTokenListingService::shared().resetForTests();
        ZarnCoinLogoMap::shared().resetForTests();
    }

    // Runs before the members are destroyed, so the platform is reset while the fakes still exist.
    void TearDown() override
    {
        ZarnDynamicTokenListingService::shared().resetForTests();
        ZarnCoinLogoMap::shared().resetForTests();
        ZarnTestnetEndpointResolver::resetSettings();
        Platform::reset();
    }

    // The node's in-process transport, whose step limits run on the fake clock.
    void useDirectNode() { Platform::setHttp(node.directTransport()); }
    // No node answers at the endpoint.
    void dropNode()
    {
        // Clearing removes the market route too, so it is added again; only the node's address
        // then leads to a port where no fake listens.
        routing->clearRoutes();
        routing->addRoute(marketBase, market.baseUrl());
        routing->addRoute(QUrl(QStringLiteral("http://127.0.0.1:8549")), QUrl(QStringLiteral("http://127.0.0.1:1")));
    }

    // The token stays listed until TearDown(). Its decimals are fixed at 8.
    void listToken(const QString &id, const QString &symbol, const QString &name)
    {
        ZarnListedToken token;
        token.tokenId = id;
        token.symbol = symbol;
        token.name = name;
        token.decimals = 8;
        ZarnDynamicTokenListingService::shared().listToken(token);
    }

    // Returns copies in the order of arrival and leaves out requests without an RPC method. Later
    // calls do not appear in a list already taken.
    std::vector<FakeOwnNode::Received> rpcCalls() const
    {
        std::vector<FakeOwnNode::Received> out;
        for (const auto &r : node.received())
            if (!r.rpcMethod.isEmpty())
                out.push_back(r);
        return out;
    }
    // Throws when the body is not JSON or has no params, which fails the test.
    static Json paramsOf(const FakeOwnNode::Received &r) { return Json::parse(r.body.toStdString()).at("params"); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeOwnNode node;
    FakeMarketData market;
    std::shared_ptr<RoutingHttpTransport> routing;
    const QUrl marketBase = QUrl(QStringLiteral("https://markets.test"));
};

} // namespace zarn::test
