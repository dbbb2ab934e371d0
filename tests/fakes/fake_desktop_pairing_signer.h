#pragma once

#include "markets/native_dex_envelope.h"
#include "markets/shared_native_dex_bridge.h"
#include "platform/clock.h"
#include "wallet/keys/ed25519.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn::test {

// Stands in for the phone's desktop pairing controller: paired sessions with their
// wallet and key, and the envelope signing with its checks and codes.
class FakeDesktopPairingSigner {
public:
    struct Session {
        QString wallet;
        QDateTime expiresAtUtc;
        QString publicKeyHex; // the key paired with the session
        bool revoked = false;
        bool highSecurityVault = false;
    };

    explicit FakeDesktopPairingSigner(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

    void addSession(const QString &sessionId, Session session) { m_sessions.insert(sessionId, std::move(session)); }
    Session &session(const QString &sessionId) { return m_sessions[sessionId]; }

    // EngineStateError "PAIRING_SESSION_NOT_FOUND", "PAIRING_SESSION_REVOKED",
    // "PAIRING_SESSION_EXPIRED", "HIGH_SECURITY_VAULT_STRONG_AUTH_REQUIRED",
    // "WALLET_IDENTITY_MISMATCH", "ENVELOPE_NONCE_REPLAY_BLOCKED", or the web export
    // guard's "WEB_SECRET_EXPORT_BLOCKED: ..." refusal.
    QCoro::Task<ZarnSignedNativeDexEnvelope> signEnvelopeForDesktop(std::shared_ptr<const ZarnEd25519KeyPair> keyPair,
                                                                    ZarnUnsignedNativeDexEnvelope envelope,
                                                                    QString sessionId);

    // The bridge's view of the paired sessions' keys.
    ZarnSharedNativeDexBridge::SessionKeyLookup sessionKeyLookup() const;

    static QString hex(std::span<const std::uint8_t> bytes);

private:
    ZarnSignedNativeDexEnvelope sign(const ZarnEd25519KeyPair &keyPair, const ZarnUnsignedNativeDexEnvelope &envelope,
                                     const QString &sessionId);

    std::shared_ptr<Clock> m_clock;
    QMap<QString, Session> m_sessions;
    QSet<QString> m_signedNonces;
};

} // namespace zarn::test
