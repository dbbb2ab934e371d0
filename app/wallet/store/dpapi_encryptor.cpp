/*
 * Encrypts and decrypts whole buffers through the shared protector, with both directions keeping
 * the same rules: empty input is refused, the work runs on a private copy that is wiped
 * afterwards, a protector error becomes a store exception carrying its OS code, and an empty
 * result counts as failure.
 */
#include "wallet/store/dpapi_encryptor.h"

#include "wallet/store/secure_key_value_store.h"

#include <openssl/crypto.h>

namespace zarn {
namespace {

// An own copy of the input, overwritten on every exit.
struct ScrubbedCopy {
    // Built from pointer and length to force a real copy. A plain QByteArray copy would share the
    // caller's buffer, and data() in the destructor would then detach and wipe a fresh duplicate.
    explicit ScrubbedCopy(const QByteArray &source) : bytes(source.constData(), source.size()) {}
    ~ScrubbedCopy() { OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size())); }
    QByteArray bytes;
};

} // namespace

QByteArray DpapiEncryptor::encrypt(const QByteArray &plaintext) const
{
    if (plaintext.isEmpty())
        throw SecureStoreException::argument(QStringLiteral("plaintext"), QStringLiteral("Plaintext must not be empty."));
    ScrubbedCopy input(plaintext);
    QByteArray out;
    try {
        out = m_protector->protect(input.bytes);
    } catch (const UserBoundProtectionError &e) {
        throw SecureStoreException(SecureStoreException::Kind::Protection, QStringLiteral("Failure on CryptProtectData()"), {},
                                   e.osError());
    }
    if (out.isEmpty())
        throw SecureStoreException(SecureStoreException::Kind::State, QStringLiteral("DPAPI returned a null encrypted buffer."));
    return out;
}

QByteArray DpapiEncryptor::decrypt(const QByteArray &encrypted) const
{
    if (encrypted.isEmpty())
        throw SecureStoreException::argument(QStringLiteral("encrypted"), QStringLiteral("Encrypted data must not be empty."));
    ScrubbedCopy input(encrypted);
    QByteArray out;
    try {
        out = m_protector->unprotect(input.bytes);
    } catch (const UserBoundProtectionError &e) {
        throw SecureStoreException(SecureStoreException::Kind::Protection, QStringLiteral("Failure on CryptUnprotectData()"), {},
                                   e.osError());
    }
    // encrypt() refuses empty plaintext, so an empty result here cannot be something it stored.
    if (out.isEmpty())
        throw SecureStoreException(SecureStoreException::Kind::State, QStringLiteral("DPAPI returned a null decrypted buffer."));
    return out;
}

} // namespace zarn
