/*
 * Decides whether a connection is allowed under a table of certificate pins per host.
 * verifyConnection() judges the URL before connecting; for a pinned https host the real decision
 * falls later, when the hook from certificateCheck() passes the presented chain to
 * verifyPresentedCertificate(). An unusable value in the pin text stays in the table as a pin that
 * matches nothing, so a host with no usable pin is refused at the handshake.
 */
#include "chain/endpoints/tls_certificate_pinning_policy.h"

#include "endpoints_config.h"

#include <QCryptographicHash>

#include <openssl/x509.h>

#include <memory>

namespace zarn {
namespace {

ZarnTlsPinVerificationResult allowedResult(const char *code, const char *message)
{
    return {true, QString::fromLatin1(code), QString(), QString::fromUtf8(message)};
}

ZarnTlsPinVerificationResult refusedResult(const char *code, const char *message)
{
    return {false, QString(), QString::fromLatin1(code), QString::fromUtf8(message)};
}

} // namespace

ZarnTlsPinVerificationResult ZarnTlsPinVerificationResult::isolatedLabLoopback()
{
    return allowedResult("ISOLATED_LAB_LOOPBACK", "İzole yerel laboratuvar loopback bağlantısına izin verildi.");
}

ZarnTlsPinVerificationResult ZarnTlsPinVerificationResult::unpinnedHostRejected()
{
    return refusedResult("UNPINNED_HOST_REJECTED", "Hedef sunucu için sabitlenmiş TLS sertifikası bulunamadı.");
}

ZarnTlsPinVerificationResult ZarnTlsPinVerificationResult::certificatePinMismatch()
{
    return refusedResult("CERTIFICATE_PIN_MISMATCH", "Sunucu TLS sertifikası sabitlenmiş pinlerle eşleşmedi.");
}

ZarnTlsPinVerificationResult ZarnTlsPinVerificationResult::cleartextForbiddenInProduction()
{
    return refusedResult("CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION", "Üretim profilinde şifresiz HTTP bağlantısı yasaktır.");
}

// Allowed here means only that the connection may start; the certificate still has to match a pin.
ZarnTlsPinVerificationResult ZarnTlsPinVerificationResult::pinnedHostAwaitingHandshake()
{
    return allowedResult("PINNED_HOST_HANDSHAKE_CHECK",
                         "Sunucu TLS sertifikası bağlantı sırasında sabitlenmiş pinlerle doğrulanacak.");
}

ZarnTlsPinVerificationResult ZarnTlsPinVerificationResult::certificatePinMatched()
{
    return allowedResult("CERTIFICATE_PIN_MATCHED", "Sunucu TLS sertifikası sabitlenmiş pinlerle eşleşti.");
}

// Empty input yields an empty digest, not the SHA-256 of nothing, so matches() rejects it by
// length.
QByteArray ZarnTlsCertificatePinningPolicy::certificateSha256(const QByteArray &der)
{
    if (der.isEmpty())
        return {};
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

// Hashes the DER of the public key structure only, so such a pin keeps matching a renewed
// certificate that has the same key. Each failure returns an empty digest.
QByteArray ZarnTlsCertificatePinningPolicy::subjectPublicKeyInfoSha256(const QByteArray &der)
{
    if (der.isEmpty())
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, der.size()), &X509_free);
    if (!x509)
        return {};
    // Points into the certificate and is owned by it, so it is not freed here.
    X509_PUBKEY *spki = X509_get_X509_PUBKEY(x509.get());
    if (!spki)
        return {};
    // With a null out pointer OpenSSL allocates the buffer, which has to be released with
    // OPENSSL_free after the copy.
    unsigned char *out = nullptr;
    const int len = i2d_X509_PUBKEY(spki, &out);
    if (len <= 0 || !out)
        return {};
    const QByteArray spkiDer(reinterpret_cast<const char *>(out), len);
    OPENSSL_free(out);
    return QCryptographicHash::hash(spkiDer, QCryptographicHash::Sha256);
}

bool ZarnCertificatePinEntry::matches(const QByteArray &certificate) const
{
    // Without the length check, a malformed pin and a failed digest would both be empty and
    // compare as equal.
    if (sha256.size() != 32 || certificate.isEmpty())
        return false;
    const QByteArray digest = kind == Kind::CertificateSha256
                                  ? ZarnTlsCertificatePinningPolicy::certificateSha256(certificate)
                                  : ZarnTlsCertificatePinningPolicy::subjectPublicKeyInfoSha256(certificate);
    return digest.size() == 32 && digest == sha256;
}

// Keys that become equal after trimming and lower-casing are merged, so their pin lists add up.
ZarnTlsCertificatePinningPolicy::ZarnTlsCertificatePinningPolicy(ZarnNetworkEnvironmentProfile profile,
                                                                 ZarnCertificatePinTable pins)
    : m_profile(profile)
{
    // Hosts are looked up trimmed and in lower case.
    for (auto &[host, entries] : pins)
        m_pins[host.trimmed().toLower()].append(entries);
}

ZarnTlsCertificatePinningPolicy ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile profile)
{
    return {profile, parsePinTable(QString::fromUtf8(build::kNodeTlsPins))};
}

// Entries are separated by semicolons, each a host, an equals sign and a comma-separated list of
// values with an spki: or cert: prefix. A host that appears twice collects the pins of both
// entries.
ZarnCertificatePinTable ZarnTlsCertificatePinningPolicy::parsePinTable(const QString &text)
{
    ZarnCertificatePinTable table;
    const QStringList hosts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &rawEntry : hosts) {
        const QString entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString host = (eq < 0 ? entry : entry.left(eq)).trimmed().toLower();
        if (host.isEmpty())
            continue;
        auto &pins = table[host];
        // A host without an equals sign gets one empty value and so one pin that never matches:
        // verifyConnection() lets the connection start, and the handshake check refuses it.
        const QStringList values = eq < 0 ? QStringList{QString()} : entry.mid(eq + 1).split(QLatin1Char(','));
        for (const QString &rawValue : values) {
            const QString value = rawValue.trimmed();
            ZarnCertificatePinEntry pin;
            QString hex;
            if (value.startsWith(QLatin1String("spki:"), Qt::CaseInsensitive)) {
                hex = value.mid(5);
            } else if (value.startsWith(QLatin1String("cert:"), Qt::CaseInsensitive)) {
                pin.kind = ZarnCertificatePinEntry::Kind::CertificateSha256;
                hex = value.mid(5);
            }
            // 64 hex digits make the 32 bytes of a SHA-256 digest. The characters are checked here
            // because QByteArray::fromHex() skips invalid ones instead of failing. A value without
            // a known prefix leaves hex empty and fails as well.
            bool hexOnly = hex.size() == 64;
            for (QChar c : hex)
                hexOnly = hexOnly && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                      (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')));
            if (hexOnly)
                pin.sha256 = QByteArray::fromHex(hex.toLatin1());
            pins.append(pin); // a malformed pin has no digest and never matches
        }
    }
    return table;
}

// A non-null result holds at least one pin and points into m_pins, so it is valid only while this
// policy lives. The port plays no part in the lookup.
const QList<ZarnCertificatePinEntry> *ZarnTlsCertificatePinningPolicy::pinsFor(const QUrl &uri) const
{
    const auto it = m_pins.find(uri.host().trimmed().toLower());
    if (it == m_pins.end() || it->second.isEmpty())
        return nullptr;
    return &it->second;
}

ZarnTlsPinVerificationResult ZarnTlsCertificatePinningPolicy::verifyConnection(const QString &uri) const
{
    return verifyConnection(QUrl(uri.trimmed(), QUrl::TolerantMode));
}

ZarnTlsPinVerificationResult ZarnTlsCertificatePinningPolicy::verifyConnection(const QUrl &uri) const
{
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().trimmed().toLower();
    if (scheme == QLatin1String("https")) {
        // No certificate exists yet: an unpinned host is refused outright, a pinned
        // one is decided by certificateCheck() during the handshake.
        return pinsFor(uri) ? ZarnTlsPinVerificationResult::pinnedHostAwaitingHandshake()
                            : ZarnTlsPinVerificationResult::unpinnedHostRejected();
    }
    // Cleartext needs both the lab profile and one of these two hosts; the IPv6 loopback is not
    // among them.
    if (m_profile == ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback && scheme == QLatin1String("http") &&
        (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")))
        return ZarnTlsPinVerificationResult::isolatedLabLoopback();
    return ZarnTlsPinVerificationResult::cleartextForbiddenInProduction();
}

ZarnTlsPinVerificationResult ZarnTlsCertificatePinningPolicy::verifyPresentedCertificate(
    const QUrl &uri, const QList<QByteArray> &chain) const
{
    const ZarnTlsPinVerificationResult before = verifyConnection(uri);
    if (!before.allowed || uri.scheme().toLower() != QLatin1String("https"))
        return before;
    // Only the leaf is bound to the key the server proved in the handshake; the rest
    // of a presented chain is whatever the peer chose to send.
    if (chain.isEmpty())
        return ZarnTlsPinVerificationResult::certificatePinMismatch();
    // pinsFor() cannot be null here, since verifyConnection() allows https only for a host with
    // pins.
    for (const ZarnCertificatePinEntry &pin : *pinsFor(uri))
        if (pin.matches(chain.constFirst()))
            return ZarnTlsPinVerificationResult::certificatePinMatched();
    return ZarnTlsPinVerificationResult::certificatePinMismatch();
}

// An empty hook is not an approval: for anything but https, verifyConnection() gives the verdict.
ZarnTlsCertificatePinningPolicy::CertificateCheck ZarnTlsCertificatePinningPolicy::certificateCheck(const QUrl &uri) const
{
    if (uri.scheme().toLower() != QLatin1String("https"))
        return {};
    // A copy, so the hook stays valid however long the transport keeps it.
    return [policy = *this, uri](const QList<QByteArray> &chain) {
        return policy.verifyPresentedCertificate(uri, chain).allowed;
    };
}

} // namespace zarn
