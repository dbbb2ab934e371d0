#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

namespace zarn {

// The environment the policy runs in. Every profile other than the isolated
// loopback lab is a production profile that allows no cleartext connection.
enum class ZarnNetworkEnvironmentProfile {
    isolatedLocalLabLoopback,
    production,
};

// One accepted key or certificate of a host, as a SHA-256 digest.
struct ZarnCertificatePinEntry {
    enum class Kind {
        SubjectPublicKeyInfoSha256, // digest of the DER SubjectPublicKeyInfo (survives re-issue)
        CertificateSha256,          // digest of the whole DER certificate
    };
    Kind kind = Kind::SubjectPublicKeyInfoSha256;
    QByteArray sha256; // 32 raw bytes; anything else never matches

    bool matches(const QByteArray &certificateDer) const;
};

using ZarnCertificatePinTable = std::map<QString, QList<ZarnCertificatePinEntry>>;

// A verdict on one connection; a constant value.
struct ZarnTlsPinVerificationResult {
    bool allowed = false;
    QString acceptedCode;  // set only when allowed
    QString rejectionCode; // set only when refused
    QString userMessage;   // Turkish source text

    static ZarnTlsPinVerificationResult isolatedLabLoopback();
    static ZarnTlsPinVerificationResult unpinnedHostRejected();
    static ZarnTlsPinVerificationResult certificatePinMismatch();
    static ZarnTlsPinVerificationResult cleartextForbiddenInProduction();
    // A pinned host before the handshake: the connection may be opened, and the
    // certificate check of certificateCheck() decides during the handshake.
    static ZarnTlsPinVerificationResult pinnedHostAwaitingHandshake();
    // A pinned host whose presented leaf certificate matched one of its pins.
    static ZarnTlsPinVerificationResult certificatePinMatched();

    QString code() const { return allowed ? acceptedCode : rejectionCode; }
};

// Decides per call whether a connection to a URL may be opened and, for pinned
// https hosts, whether the certificate the server presents is acceptable.
class ZarnTlsCertificatePinningPolicy {
public:
    using CertificateCheck = std::function<bool(const QList<QByteArray> &derChain)>;

    ZarnTlsCertificatePinningPolicy(ZarnNetworkEnvironmentProfile profile, ZarnCertificatePinTable pins);

    // The policy with the built-in pin table (shipped empty).
    static ZarnTlsCertificatePinningPolicy builtIn(ZarnNetworkEnvironmentProfile profile);
    // Parses "host=spki:<hex>,cert:<hex>;host2=..." (see endpoints.config.cmake). A
    // malformed pin stays in the table as one that never matches, so a host meant to
    // be pinned fails closed instead of turning unpinned.
    static ZarnCertificatePinTable parsePinTable(const QString &text);

    ZarnNetworkEnvironmentProfile profile() const { return m_profile; }
    const ZarnCertificatePinTable &pins() const { return m_pins; }

    // Before a connection exists.
    ZarnTlsPinVerificationResult verifyConnection(const QUrl &uri) const;
    ZarnTlsPinVerificationResult verifyConnection(const QString &uri) const;
    // With the chain the server presented (leaf first).
    ZarnTlsPinVerificationResult verifyPresentedCertificate(const QUrl &uri, const QList<QByteArray> &derChain) const;
    // The handshake hook for HttpRequest::certificateCheck: for https it accepts only
    // a leaf that matches a pin of the URL's host (no pins: refuses every chain); for
    // other schemes it is empty.
    CertificateCheck certificateCheck(const QUrl &uri) const;

    static QByteArray subjectPublicKeyInfoSha256(const QByteArray &certificateDer);
    static QByteArray certificateSha256(const QByteArray &certificateDer);

private:
    const QList<ZarnCertificatePinEntry> *pinsFor(const QUrl &uri) const;

    ZarnNetworkEnvironmentProfile m_profile;
    ZarnCertificatePinTable m_pins;
};

} // namespace zarn
