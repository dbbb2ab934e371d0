/*
 * Wraps OpenSSL's PBKDF2, AES-256-GCM and SHA-256 for QByteArray data, together with strict base64
 * decoding and memory wiping. Encryption and decryption share one context setup, which fixes the
 * key and nonce lengths. Decryption reports unusable or altered input as an empty optional,
 * whereas failures in setup, key derivation, encryption and hashing throw std::runtime_error.
 * Callers must supply a nonce that is new for its key and keep the tag and additional data needed
 * for decryption.
 */
#include "wallet/vault/vault_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zarn::vault_cipher {
namespace {

// Lets unique_ptr release the context on every path, including the throws during setup.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
// The non-const data() detaches a shared QByteArray, so writing through this pointer leaves other
// copies untouched.
unsigned char *u(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

// Selects the cipher first, then the nonce length, and only then loads key and nonce, because
// OpenSSL must know the length before it reads the nonce.
CipherCtx initGcm(const QByteArray &key, const QByteArray &nonce, bool encrypt)
{
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes)
        throw std::runtime_error("AES-GCM: bad key or nonce length");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("AES-GCM: out of memory");
    const int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                           : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    if (ok != 1 || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1)
        throw std::runtime_error("AES-GCM: init failed");
    const int keyed = encrypt ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce))
                              : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce));
    if (keyed != 1)
        throw std::runtime_error("AES-GCM: key setup failed");
    return ctx;
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int outBytes)
{
    if (iterations <= 0 || outBytes <= 0)
        throw std::runtime_error("PBKDF2: bad parameters");
    QByteArray out(outBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), u(salt), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), outBytes, u(out))
        != 1) {
        // A failed derivation may have left partial key material in the buffer.
        cleanse(out);
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

Sealed aesGcmEncrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad)
{
    CipherCtx ctx = initGcm(key, nonce, true);
    int len = 0;
    // A null output pointer tells OpenSSL that these bytes are authenticated but not encrypted.
    // They must be fed in before the plaintext.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1)
        throw std::runtime_error("AES-GCM: aad failed");
    Sealed out;
    // GCM adds no padding: 12 bytes of plaintext give 12 bytes of ciphertext, so this size is
    // enough.
    out.ciphertext.resize(plaintext.size());
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), u(out.ciphertext), &len, u(plaintext), static_cast<int>(plaintext.size())) != 1)
        throw std::runtime_error("AES-GCM: encrypt failed");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), u(out.ciphertext) + len, &tail) != 1)
        throw std::runtime_error("AES-GCM: final failed");
    out.tag.resize(kTagBytes);
    // The tag exists only after the final call.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, u(out.tag)) != 1)
        throw std::runtime_error("AES-GCM: tag failed");
    return out;
}

std::optional<QByteArray> aesGcmDecrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &ciphertext,
                                        const QByteArray &tag, const QByteArray &aad)
{
    // Checked here because initGcm throws on bad lengths, and damaged stored data should give no
    // value instead.
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes || tag.size() != kTagBytes)
        return std::nullopt;
    CipherCtx ctx = initGcm(key, nonce, false);
    int len = 0;
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    QByteArray plain(ciphertext.size(), Qt::Uninitialized);
    if (!ciphertext.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), u(plain), &len, u(ciphertext), static_cast<int>(ciphertext.size())) != 1) {
        cleanse(plain);
        return std::nullopt;
    }
    // The OpenSSL call takes a non-const pointer, hence the copy. The tag must be set before the
    // final call, which compares it.
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, u(tagCopy)) != 1) {
        cleanse(plain);
        return std::nullopt;
    }
    int tail = 0;
    // Until this succeeds the decrypted bytes are unauthenticated, so on failure they are wiped
    // and never returned.
    if (EVP_DecryptFinal_ex(ctx.get(), u(plain) + len, &tail) != 1) {
        cleanse(plain);
        return std::nullopt;
    }
    return plain;
}

QByteArray sha256(const QByteArray &data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), u(out), &len, EVP_sha256(), nullptr) != 1 || len != 32)
        throw std::runtime_error("SHA-256 failed");
    return out;
}

// Requires full padding: "QUI=" decodes to "AB", while "QUI" fails the multiple-of-four test.
// toLatin1 cannot represent other characters, and the round-trip comparison catches those. Empty
// text gives an empty array, so callers check lengths themselves.
std::optional<QByteArray> decodeBase64Strict(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    if (ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// Unlike a plain memset, OPENSSL_cleanse is not optimized away. If the array shares its data,
// data() detaches first and only the new copy is wiped, so pass the sole owner.
void cleanse(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

} // namespace zarn::vault_cipher

namespace zarn {

VaultKeyDerivation defaultVaultKeyDerivation()
{
    // Captures nothing, so the returned callable can be kept for any length of time. The output
    // length is left to the default argument of pbkdf2Sha256.
    return [](const QByteArray &password, const QByteArray &salt, int iterations) {
        return vault_cipher::pbkdf2Sha256(password, salt, iterations);
    };
}

} // namespace zarn
