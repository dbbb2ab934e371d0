/*
 * Decides whether an outbound node URL may be contacted and remembers whether the balance is
 * stale. The calls that keep state share one process-wide BridgeState, so a policy, endpoint or
 * stale mark set by one caller is seen by the next. validateOutboundRpcEndpoint asks an installed
 * policy first and otherwise uses shippedPolicy. The state has no lock, so callers must not use it
 * from several threads at once.
 */
#include "chain/node_runtime_bridge.h"

namespace zarn {
namespace {

// As shipped: no pins, so https is refused before any connection; cleartext only to
// the isolated lab loopback.
NodeEndpointVerdict shippedPolicy(const QUrl &uri)
{
    NodeEndpointVerdict v;
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().trimmed().toLower();
    if (scheme == QLatin1String("https")) {
        v.rejectionCode = QStringLiteral("UNPINNED_HOST_REJECTED");
        v.userMessage = QStringLiteral("Hedef sunucu için sabitlenmiş TLS sertifikası bulunamadı.");
        return v;
    }
    if (scheme == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"))) {
        v.allowed = true;
        v.acceptedCode = QStringLiteral("ISOLATED_LAB_LOOPBACK");
        v.userMessage = QStringLiteral("İzole yerel laboratuvar loopback bağlantısına izin verildi.");
        return v;
    }
    v.rejectionCode = QStringLiteral("CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION");
    v.userMessage = QStringLiteral("Üretim profilinde şifresiz HTTP bağlantısı yasaktır.");
    return v;
}

struct BridgeState {
    NodeRuntimeBridge::Policy policy;
    std::optional<QString> preferredEndpoint;
    bool stale = false;
    std::optional<QString> staleReason;
};

// Built on first use, so it does not depend on the order in which static objects elsewhere are
// initialized.
BridgeState &state()
{
    static BridgeState s;
    return s;
}

const char kShippedEndpoint[] = "https://testnet-rpc.zarn.network/rpc";

} // namespace

NodeEndpointVerdict NodeRuntimeBridge::validateOutboundRpcEndpoint(const QUrl &uri)
{
    auto &s = state();
    // An empty std::function tests false, so setPolicy({}) also brings the shipped policy back.
    return s.policy ? s.policy(uri) : shippedPolicy(uri);
}

void NodeRuntimeBridge::markBalanceStale(const QString &reason)
{
    state().stale = true;
    state().staleReason = redactErrorLog(reason);
}

void NodeRuntimeBridge::markBalanceFresh()
{
    state().stale = false;
    state().staleReason.reset();
}

QString NodeRuntimeBridge::redactErrorLog(const QString &text) { return text; }

bool NodeRuntimeBridge::balanceStale() { return state().stale; }

std::optional<QString> NodeRuntimeBridge::staleReason() { return state().staleReason; }

QString NodeRuntimeBridge::preferredEndpoint()
{
    const auto &p = state().preferredEndpoint;
    return p ? *p : QString::fromLatin1(kShippedEndpoint);
}

QStringList NodeRuntimeBridge::candidateEndpoints() { return {preferredEndpoint()}; }

bool NodeRuntimeBridge::isUsableForEmailCall(const QString &endpoint)
{
    const QUrl url(endpoint.trimmed(), QUrl::TolerantMode);
    // A bare host name parses without a scheme, so it is refused here.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1")
        || host == QLatin1String("10.0.2.2"))
        return true;
    return url.scheme() == QLatin1String("https");
}

void NodeRuntimeBridge::setPolicy(Policy policy) { state().policy = std::move(policy); }

void NodeRuntimeBridge::setPreferredEndpoint(std::optional<QString> endpoint)
{
    state().preferredEndpoint = std::move(endpoint);
}

// A fresh BridgeState also drops the stale mark and its reason, not just the two overrides.
void NodeRuntimeBridge::reset() { state() = BridgeState{}; }

} // namespace zarn
