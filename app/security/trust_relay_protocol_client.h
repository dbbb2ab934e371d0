#pragma once

#include <QSet>
#include <QString>

#include <map>

#include <nlohmann/json.hpp>

namespace zarn {

// In-memory trust relay of desktop login requests: each pending request is
// answered once, and never for a revoked device or session.
class ZarnTrustRelayProtocolClient {
public:
    struct PendingLoginRequest {
        QString deviceId;
        QString sessionId;
    };

    ZarnTrustRelayProtocolClient() = default;

    void addPendingLoginRequest(const QString &requestId, PendingLoginRequest request);
    void revokeDevice(const QString &deviceId) { m_revokedDevices.insert(deviceId); }
    void revokeSession(const QString &sessionId) { m_revokedSessions.insert(sessionId); }

    nlohmann::ordered_json decideLoginRequest(const QString &requestId);

    bool isPending(const QString &requestId) const { return m_pending.count(requestId) != 0; }
    bool isAcknowledged(const QString &requestId) const { return m_acknowledged.contains(requestId); }

private:
    QSet<QString> m_revokedDevices;
    QSet<QString> m_revokedSessions;
    std::map<QString, PendingLoginRequest> m_pending;
    QSet<QString> m_acknowledged;
};

} // namespace zarn
