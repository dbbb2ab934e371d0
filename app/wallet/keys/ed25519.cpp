/*
 * Makes Ed25519 keys, signatures and checks through OpenSSL's EVP interface. A key pair builds its
 * OpenSSL key once from the seed and caches the public key, so signing needs only a new digest
 * context. The static functions wrap a short-lived pair for one-off use. Signing and key setup
 * report failure by throwing, while verification answers false.
 */
#include "wallet/keys/ed25519.h"

#include "wallet/keys/key_errors.h"

#include <openssl/evp.h>

#include <memory>

namespace zarn {
namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

[[noreturn]] void libraryFailure() { throw KeyStateError(QStringLiteral("ED25519_LIBRARY_FAILURE")); }

} // namespace

ZarnEd25519KeyPair::ZarnEd25519KeyPair(std::span<const std::uint8_t> privateSeed)
{
    if (privateSeed.size() != ZarnEd25519::kSeedSize)
        throw KeyArgumentError(QStringLiteral("Ed25519 özel anahtar tohumu 32 bayt olmalıdır."));
    // On success m_key is owned by this object and freed in the destructor.
    m_key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateSeed.data(), privateSeed.size());
    if (!m_key)
        libraryFailure();
    std::size_t len = m_publicKey.size();
    if (EVP_PKEY_get_raw_public_key(m_key, m_publicKey.data(), &len) != 1 || len != m_publicKey.size()) {
        // A constructor that throws never gets its destructor run, so the key must be freed here
        // or it would leak.
        EVP_PKEY_free(m_key);
        m_key = nullptr;
        throw KeyStateError(QStringLiteral("Geçersiz ZARN Ed25519 açık anahtar uzunluğu."));
    }
}

// OpenSSL clears its copy of the private key when the key is freed.
ZarnEd25519KeyPair::~ZarnEd25519KeyPair() { EVP_PKEY_free(m_key); }

Ed25519Signature ZarnEd25519KeyPair::sign(std::span<const std::uint8_t> message) const
{
    MdCtx ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key) != 1)
        libraryFailure();
    Ed25519Signature signature{};
    std::size_t len = signature.size();
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) != 1 || len != signature.size())
        libraryFailure();
    return signature;
}

Ed25519PublicKey ZarnEd25519::publicKeyFromSeed(std::span<const std::uint8_t> privateSeed)
{
    // publicKey() returns a reference into the temporary pair; returning by value copies the array
    // before that pair is destroyed.
    return ZarnEd25519KeyPair(privateSeed).publicKey();
}

Ed25519Signature ZarnEd25519::sign(std::span<const std::uint8_t> privateSeed, std::span<const std::uint8_t> message)
{
    return ZarnEd25519KeyPair(privateSeed).sign(message);
}

bool ZarnEd25519::verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> signature)
{
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL can also return a negative value for an error, which would
    // count as true in a plain test.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace zarn
