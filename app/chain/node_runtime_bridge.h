#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace zarn {

// Verdict of the outbound endpoint policy on one URL. When the host has pins the
// verdict is "allowed" before connecting and `certificateCheck` compares the
// presented chain during the handshake; a mismatch aborts before the body is sent.
struct NodeEndpointVerdict {
    bool allowed = false;
    QString acceptedCode;
    QString rejectionCode;
    QString userMessage;
    std::function<bool(const QList<QSslCertificate> &chain)> certificateCheck;
};

// The own-node client's view of the live security runtime and the endpoint
// resolver: the outbound check, stale/fresh marking and error redaction.
class NodeRuntimeBridge {
public:
    using Policy = std::function<NodeEndpointVerdict(const QUrl &uri)>;

    static NodeEndpointVerdict validateOutboundRpcEndpoint(const QUrl &uri);
    static void markBalanceStale(const QString &reason);
    static void markBalanceFresh();
    static QString redactErrorLog(const QString &text);
    static bool balanceStale();
    static std::optional<QString> staleReason();

    static QString preferredEndpoint();
    static QStringList candidateEndpoints();
    // The e-mail call skips invalid URIs and cleartext to hosts that are not loopback.
    static bool isUsableForEmailCall(const QString &endpoint);

    // Test seams: replace the policy or the preferred endpoint; reset() restores both.
    static void setPolicy(Policy policy);
    static void setPreferredEndpoint(std::optional<QString> endpoint);
    static void reset();
};

} // namespace zarn
