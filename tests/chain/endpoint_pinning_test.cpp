/*
 * Checks the pinning policy without a network, on certificates generated in memory. The policy
 * decides in two stages: verifyConnection looks at the address alone before a connection exists,
 * then the function from certificateCheck, or verifyPresentedCertificate for a verdict with a
 * code, judges the chain the server shows. Both stages read the pin table the policy was built
 * with, keyed by host. The last test covers the text form of that table, where an unreadable pin
 * must not turn into a host without pins.
 */
#include <gtest/gtest.h>

#include "chain/endpoints/tls_certificate_pinning_policy.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

using namespace zarn;

namespace {

// A fresh self-signed P-256 certificate and the SHA-256 of its key's
// SubjectPublicKeyInfo, taken straight from the key (not from the certificate).
struct TestCertificate {
    QByteArray certificate; // DER
    QByteArray spkiSha256;
};

// Each call generates a new key, so two certificates made here differ in key as well as in name,
// and their hashes have to be computed in the test.
TestCertificate makeCertificate(const char *commonName)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), &X509_free);
    // X.509 versions are stored counting from zero, so 2 means version 3.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), key.get());
    X509_NAME *name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // Issuer and subject are the same name and the key signs its own certificate, which makes it
    // self-signed. The signature covers the fields set above, so signing has to come last.
    X509_set_issuer_name(x509.get(), name);
    X509_sign(x509.get(), key.get(), EVP_sha256());

    unsigned char *der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer and leaves it to the caller.
    // QByteArray copies the bytes, so the buffer can be freed right after.
    const int derLen = i2d_X509(x509.get(), &der);
    const QByteArray certDer(reinterpret_cast<const char *>(der), derLen);
    OPENSSL_free(der);
    unsigned char *spki = nullptr;
    const int spkiLen = i2d_PUBKEY(key.get(), &spki);
    const QByteArray spkiDer(reinterpret_cast<const char *>(spki), spkiLen);
    OPENSSL_free(spki);
    return {certDer, QCryptographicHash::hash(spkiDer, QCryptographicHash::Sha256)};
}

ZarnTlsCertificatePinningPolicy labPolicy(ZarnCertificatePinTable pins = {})
{
    return {ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback, std::move(pins)};
}

} // namespace

TEST(EndpointPinning, ConnectionTableBeforeAnyHandshake)
{
    struct Case {
        const char *uri;
        ZarnNetworkEnvironmentProfile profile;
        bool allowed;
        const char *code;
    };
    using E = ZarnNetworkEnvironmentProfile;
    // The cleartext exception needs the lab profile, the http scheme and the IPv4 loopback address
    // or localhost, letter case ignored; the ws row and the same address under production are
    // refused. An https address gets past the scheme rule but fails for lack of pins, even on
    // loopback.
    const Case cases[] = {
        {"http://127.0.0.1:8549/rpc", E::isolatedLocalLabLoopback, true, "ISOLATED_LAB_LOOPBACK"},
        {"HTTP://LocalHost:8549/rpc", E::isolatedLocalLabLoopback, true, "ISOLATED_LAB_LOOPBACK"},
        {"http://[::1]:8549/rpc", E::isolatedLocalLabLoopback, false, "CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION"},
        {"http://10.0.2.2:8549/rpc", E::isolatedLocalLabLoopback, false, "CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION"},
        {"http://node.example.org/rpc", E::isolatedLocalLabLoopback, false, "CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION"},
        {"ws://127.0.0.1:8549/rpc", E::isolatedLocalLabLoopback, false, "CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION"},
        {"not a uri", E::isolatedLocalLabLoopback, false, "CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION"},
        {"http://127.0.0.1:8549/rpc", E::production, false, "CLEARTEXT_HTTP_FORBIDDEN_IN_PRODUCTION"},
        {"https://node.example.org/rpc", E::isolatedLocalLabLoopback, false, "UNPINNED_HOST_REJECTED"},
        {"https://127.0.0.1:8549/rpc", E::isolatedLocalLabLoopback, false, "UNPINNED_HOST_REJECTED"},
        {"https://node.example.org/rpc", E::production, false, "UNPINNED_HOST_REJECTED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        const ZarnTlsCertificatePinningPolicy policy(c.profile, {});
        const ZarnTlsPinVerificationResult r = policy.verifyConnection(QString::fromUtf8(c.uri));
        EXPECT_EQ(r.allowed, c.allowed);
        EXPECT_EQ(r.code(), QString::fromUtf8(c.code));
        // Exactly one of the two codes is set, and there is always a message.
        EXPECT_EQ(r.acceptedCode.isEmpty(), !c.allowed);
        EXPECT_EQ(r.rejectionCode.isEmpty(), c.allowed);
        EXPECT_FALSE(r.userMessage.isEmpty());
    }
}

TEST(EndpointPinning, PinnedHostIsDecidedByTheLeafCertificateDuringTheHandshake)
{
    const TestCertificate node = makeCertificate("node.example.org");
    const TestCertificate other = makeCertificate("attacker.example.org");
    const QByteArray nodeCertSha = QCryptographicHash::hash(node.certificate, QCryptographicHash::Sha256);

    ZarnCertificatePinTable pins;
    // The blanks and capitals in this key must not matter: the lookups below use the plain
    // lower-case host and still have to find the entry.
    pins[QStringLiteral(" Node.Example.ORG ")] = {{ZarnCertificatePinEntry::Kind::SubjectPublicKeyInfoSha256,
                                                    node.spkiSha256}};
    // This pin covers the hash of the whole certificate, so a renewed certificate with the same
    // key would no longer match it, unlike the key pin above.
    pins[QStringLiteral("cert.example.org")] = {{ZarnCertificatePinEntry::Kind::CertificateSha256, nodeCertSha}};
    const ZarnTlsCertificatePinningPolicy policy = labPolicy(pins);

    const QUrl nodeUrl(QStringLiteral("https://NODE.example.org/rpc"));
    const auto before = policy.verifyConnection(nodeUrl);
    EXPECT_TRUE(before.allowed);
    EXPECT_EQ(before.acceptedCode, QStringLiteral("PINNED_HOST_HANDSHAKE_CHECK"));

    struct Case {
        const char *name;
        const char *url;
        QList<QByteArray> chain;
        bool accepted;
    };
    const Case cases[] = {
        {"pinned key as leaf", "https://node.example.org/rpc", {node.certificate}, true},
        {"pinned key as leaf with more chain", "https://node.example.org/rpc", {node.certificate, other.certificate},
         true},
        {"other key", "https://node.example.org/rpc", {other.certificate}, false},
        // Only the leaf is proven by the handshake: a pinned certificate further down
        // a presented chain does not count.
        {"pinned key only behind the leaf", "https://node.example.org/rpc", {other.certificate, node.certificate},
         false},
        {"empty chain", "https://node.example.org/rpc", {}, false},
        {"whole-certificate pin", "https://cert.example.org/rpc", {node.certificate}, true},
        {"whole-certificate pin, other certificate", "https://cert.example.org/rpc", {other.certificate}, false},
        {"host without pins", "https://unpinned.example.org/rpc", {node.certificate}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url(QString::fromUtf8(c.url));
        // The hook answers with a plain bool and verifyPresentedCertificate with a verdict; the
        // loop holds both to the same outcome for the same chain. A hook exists even for the host
        // without pins, where it rejects the certificate.
        const auto check = policy.certificateCheck(url);
        ASSERT_TRUE(check);
        EXPECT_EQ(check(c.chain), c.accepted);
        const auto verdict = policy.verifyPresentedCertificate(url, c.chain);
        EXPECT_EQ(verdict.allowed, c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(verdict.rejectionCode == QLatin1String("CERTIFICATE_PIN_MISMATCH") ||
                        verdict.rejectionCode == QLatin1String("UNPINNED_HOST_REJECTED"));
        }
    }
    // Cleartext has no handshake to hook into.
    EXPECT_FALSE(policy.certificateCheck(QUrl(QStringLiteral("http://127.0.0.1:8549/rpc"))));
}

TEST(EndpointPinning, PinTableTextFailsClosedOnMalformedPins)
{
    const TestCertificate node = makeCertificate("node.example.org");
    const QString good = QString::fromLatin1(node.spkiSha256.toHex());
    // Semicolons separate hosts and commas separate pins. The text yields three hosts: one with
    // two pins, one whose pin is not hex, and one with no pin given. The empty piece between the
    // two semicolons adds nothing, blanks around names and pins are dropped, and hex digits may be
    // upper case.
    const auto table = ZarnTlsCertificatePinningPolicy::parsePinTable(
        QStringLiteral(" Node.Example.org = spki:%1 , cert:%2 ; broken.example.org=spki:zz12 ;; bare.example.org")
            .arg(good.toUpper(), QString(64, QLatin1Char('0'))));
    ASSERT_EQ(table.size(), 3u);
    ASSERT_EQ(table.at(QStringLiteral("node.example.org")).size(), 2);
    EXPECT_EQ(table.at(QStringLiteral("node.example.org"))[0].sha256, node.spkiSha256);
    EXPECT_EQ(table.at(QStringLiteral("node.example.org"))[1].kind, ZarnCertificatePinEntry::Kind::CertificateSha256);

    const ZarnTlsCertificatePinningPolicy policy = labPolicy(table);
    EXPECT_TRUE(policy.certificateCheck(QUrl(QStringLiteral("https://node.example.org/rpc")))({node.certificate}));
    // A host whose pins cannot be read stays pinned, and nothing matches it.
    for (const char *host : {"https://broken.example.org/rpc", "https://bare.example.org/rpc"}) {
        SCOPED_TRACE(host);
        const QUrl url(QString::fromLatin1(host));
        // The host is let through to the handshake because its entry exists, and is refused there
        // with the mismatch code rather than the one for hosts without pins.
        EXPECT_TRUE(policy.verifyConnection(url).allowed);
        EXPECT_EQ(policy.verifyPresentedCertificate(url, {node.certificate}).rejectionCode,
                  QStringLiteral("CERTIFICATE_PIN_MISMATCH"));
    }
    EXPECT_TRUE(ZarnTlsCertificatePinningPolicy::parsePinTable(QString()).empty());
}
