#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarn {

// A refusal of a website QR: the message is the code ("MAINNET_QR_BLOCKED", ...).
class ZarnQrPairingError : public std::runtime_error {
public:
    enum class Kind { Format, State };
    ZarnQrPairingError(Kind kind, const QString &code) : std::runtime_error(code.toStdString()), m_kind(kind), m_code(code) {}
    Kind kind() const { return m_kind; }
    const QString &code() const { return m_code; }

private:
    Kind m_kind;
    QString m_code;
};

// What a website's sign-in QR may carry and where its links may point. Built-in
// values come from the build; tests set their own.
struct ZarnWebsiteQrConfig {
    QString webDomain;
    QByteArray kdfLabel;
    QByteArray aadLabel;
    bool allowLocalOrigins = false; // localhost, 127.0.0.1, 192.168.x.x and plain http
    qint64 maxWindowSeconds = 300;

    QString webOrigin() const { return QStringLiteral("https://") + webDomain; }
    static ZarnWebsiteQrConfig builtIn();
    static ZarnWebsiteQrConfig &current();
};

struct ZarnQrPairingPayload {
    QString pairingId;
    QString deviceId;
    QString platform;
    QString publicKey; // URL-safe Base64
    QString network;   // "zarn-testnet-v1"
    qint64 issuedAt = 0;
    qint64 expiresAt = 0;
    QString origin;

    // Throws ZarnQrPairingError (format) with the refusal code. `nowSeconds` < 0: the
    // platform clock.
    static ZarnQrPairingPayload parseQrUri(const QString &text, qint64 nowSeconds = -1);
    // `originFromLink`: the fallback is a web link's own origin, which an origin
    // parameter may only repeat.
    static ZarnQrPairingPayload fromParams(const QMap<QString, QString> &params, const QString &fallbackOrigin, qint64 nowSeconds,
                                           bool originFromLink = false);
};

struct ZarnWebsiteQrSession {
    QString sessionId;
    QString pairingId;
    QString accountId;
    QString username;
    QString origin;
    QString deviceLabel;
    QString envelopeJson;
    bool revoked = false;
};

// Checks a website QR's window, makes every pairing id single-use, agrees a key with
// the website's ephemeral X25519 key and seals a session record for it (no transfer
// or signing rights). Memory only; it talks to no server.
class ZarnQrPairingCoordinator {
public:
    static ZarnQrPairingCoordinator &shared();

    ZarnQrPairingPayload approveScannedQrOnMobile(qint64 nowSeconds, const QString &text);
    QCoro::Task<ZarnWebsiteQrSession> approveWebsiteQrLoginOnMobile(QString accountId, qint64 nowSeconds, QString text, QString username);
    QList<ZarnWebsiteQrSession> listConnectedWebsiteSessions(const QString &accountId, bool includeRevoked = true) const;
    bool revokeWebsiteSession(const QString &sessionId);

    // A fresh state, for tests.
    void reset();

private:
    ZarnWebsiteQrSession seal(const ZarnQrPairingPayload &payload, const QString &accountId, qint64 nowSeconds, const QString &username);

    QSet<QString> m_usedPairingIds;
    QList<ZarnWebsiteQrSession> m_sessions; // newest first
};

} // namespace zarn
