/*
 * Builds a throwaway P-256 key and a self-signed X.509 certificate with OpenSSL, then hands both
 * to Qt as PEM text held in memory. The smart-pointer aliases free their OpenSSL objects on each
 * way out, so a failed check can throw midway. The certificate's fields and extension are filled
 * in before it is signed, because the signature covers them.
 */
#include "devnet/services/test_tls_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace zarn::test {
namespace {

template<typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The BIO keeps ownership of the bytes behind data; QByteArray copies them, so the result outlives
// the BIO.
QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

TestTlsIdentity TestTlsIdentity::generate(const QString &commonName)
{
    PkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");

    X509Ptr cert(X509_new());
    check(cert != nullptr, "certificate allocation failed");
    // X.509 counts versions from zero: 2 means v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Offsets are in seconds from now, so the window runs from one hour ago to 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    check(san != nullptr, "subjectAltName failed");
    // The certificate takes a copy of the extension, so this one is still ours to free.
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing failed");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), cert.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);

    TestTlsIdentity out;
    out.certificate = QSslCertificate(bioText(certBio.get()), QSsl::Pem);
    out.key = QSslKey(bioText(keyBio.get()), QSsl::Ec, QSsl::Pem);
    // Qt reports unreadable PEM as a null object rather than by throwing.
    check(!out.certificate.isNull() && !out.key.isNull(), "Qt could not read the generated identity");
    return out;
}

} // namespace zarn::test
