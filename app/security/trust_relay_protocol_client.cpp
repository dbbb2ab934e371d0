/*
 * Answers a stored login request at most once, by moving its id from the pending map to the
 * acknowledged set.
 */
#include "security/trust_relay_protocol_client.h"

namespace zarn {

void ZarnTrustRelayProtocolClient::addPendingLoginRequest(const QString &requestId, PendingLoginRequest request)
{
    // Re-adding an id replaces its device and session, but an id already acknowledged stays
    // refused.
    m_pending[requestId] = std::move(request);
}

nlohmann::ordered_json ZarnTrustRelayProtocolClient::decideLoginRequest(const QString &requestId)
{
    const auto it = m_pending.find(requestId);
    if (it == m_pending.end() || m_acknowledged.contains(requestId))
        return {{"ok", false}, {"code", "TRUST_REQUEST_UNKNOWN_OR_ALREADY_ACKED"}};
    // This refusal acknowledges nothing and erases nothing, so the request stays pending.
    if (m_revokedDevices.contains(it->second.deviceId) || m_revokedSessions.contains(it->second.sessionId))
        return {{"ok", false}, {"code", "TRUST_REVOKED_DEVICE_OR_SESSION_REJECTED"}};
    m_acknowledged.insert(requestId);
    m_pending.erase(it);
    return {{"ok", true},
            {"code", "LOGIN_REJECT_SIGNED_RECEIPT"},
            {"request_id", requestId.toStdString()},
            {"desktop_auto_login_ready", false},
            {"financial_signing_authorized", false}};
}

} // namespace zarn
