#pragma once

#include "markets/native_dex_envelope.h"
#include "markets/shared_native_dex_bridge.h"
#include "wallet/keys/ed25519.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

namespace zarn {

struct ZarnDesktopQrPairingRequest {
    QString challenge;
    QString nonce;
};

enum class ZarnWalletSecurityLayer { dailyWallet, highSecurityVault };

struct ZarnPairedDesktopSession {
    QString sessionId;
    QString walletAddress;
    ZarnWalletSecurityLayer layer = ZarnWalletSecurityLayer::dailyWallet;
    QString origin;
    QStringList scopes;
    bool active = true;
    QDateTime createdAtUtc;
    QDateTime expiresAtUtc;
    bool revoked = false;
    qint64 expiresAtUtcUs = 0; // the same instant to the microsecond

    bool isExpiredAt(const QDateTime &time) const { return time.toUTC() > expiresAtUtc; }
    // Strictly after the expiry, to the microsecond.
    bool isExpiredAtUs(qint64 utcUs) const { return utcUs > expiresAtUtcUs; }
};

// The wallet's side of a desktop exchange page's pairing: parses the page's link,
// opens a short-lived session with limited scopes, signs native DEX envelopes one
// transaction at a time and keeps anything secret from crossing to the web page.
// Memory only; it sends nothing itself. Refusals are EngineArgumentError and
// EngineStateError carrying the code.
class ZarnMobileDesktopPairingController {
public:
    static constexpr const char *kLabWalletAddress = "zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq";
    static constexpr const char *kLocalDexOrigin = "http://127.0.0.1:8549";
    static constexpr qint64 kSessionSeconds = 1800;

    static ZarnDesktopQrPairingRequest parseQrPairingUri(const QString &text);
    ZarnPairedDesktopSession approvePairing(const QString &accountId, const ZarnDesktopQrPairingRequest &request);
    QCoro::Task<ZarnSignedNativeDexEnvelope> signEnvelopeForDesktop(std::shared_ptr<const ZarnEd25519KeyPair> keyPair,
                                                                    ZarnUnsignedNativeDexEnvelope envelope, QString sessionId);
    static void assertSafeForDesktopWebsite(const nlohmann::ordered_json &map);
    bool revokeSession(const QString &sessionId);

    const QMap<QString, ZarnPairedDesktopSession> &sessions() const { return m_sessions; }
    // The key that signed for a live session of that wallet, for the DEX bridge.
    ZarnSharedNativeDexBridge::SessionKeyLookup sessionKeyLookup() const;

private:
    QSet<QString> m_usedChallenges;
    QSet<QString> m_usedNonces;
    QSet<QString> m_usedEnvelopeNonces;
    QMap<QString, ZarnPairedDesktopSession> m_sessions;
    QMap<QString, QString> m_sessionKeys; // session id -> public key hex of its signing key
};

} // namespace zarn
