#pragma once

#include "chain/node/node_configuration.h"
#include "chain/node/node_errors.h"
#include "chain/node/rpc_service.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "fakes/fake_clock.h"
#include "devnet/services/fake_own_node.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {

// Like runTask, but an exception of the task reaches the caller: the library's
// waitFor() keeps waiting forever when the awaited task throws.
template<typename T>
QCoro::Task<std::optional<T>> catchingTask(QCoro::Task<T> task, std::exception_ptr *error)
{
    try {
        co_return co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

template<typename T>
T runNodeTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(catchingTask(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// One fake own node, a fake clock, fresh client state and the node's validator key
// installed as the product's. Loopback by default; useDirect() switches to the
// in-process transport whose step limits run on the fake clock.
class NodeFixture : public testing::Test {
protected:
    explicit NodeFixture(FakeHttpServer::Options options = {}) : node(options) {}

    void SetUp() override
    {
        Platform::setClock(clock);
        QtHttpTransportOptions transportOptions;
        if (node.isTls())
            transportOptions.extraCaCertificates = {node.certificate()};
        Platform::setHttp(std::make_shared<QtHttpTransport>(transportOptions));
        NodeConfiguration config = NodeConfiguration::builtIn();
        config.validatorPublicKeyHex = node.validatorPublicKeyHex();
        NodeConfiguration::set(config);
        ZarnRpcService::resetSharedStateForTests();
        auto &runtime = ZarnV24LiveSecurityRuntime::shared();
        runtime.setPinningPolicy(ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback));
        runtime.markBalanceFresh();
    }

    void TearDown() override
    {
        ZarnRpcService::resetSharedStateForTests();
        NodeConfiguration::reset();
        ZarnTestnetEndpointResolver::resetSettings();
        ZarnV24LiveSecurityRuntime::shared().setPinningPolicy(
            ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback));
        Platform::reset();
    }

    void useDirect() { Platform::setHttp(node.directTransport()); }

    using Json = ZarnRpcService::Json;

    Json call(const QString &method, Json params, int id, bool bypass = false)
    {
        return runNodeTask(ZarnRpcService::postJsonRpc(node.endpoint(), method, std::move(params), id, bypass));
    }

    // The error text of a call, or "<ok>".
    QString callError(const QString &endpoint, const QString &method, Json params, int id)
    {
        try {
            runNodeTask(ZarnRpcService::postJsonRpc(endpoint, method, std::move(params), id));
        } catch (const NodeError &e) {
            return e.text();
        }
        return QStringLiteral("<ok>");
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeOwnNode node;
};

inline const QString kGenesisAccount = QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount);
inline const QString kFounder1 = QStringLiteral("ZARN1f000000000000000000000000000000000000001");

} // namespace zarn::test
