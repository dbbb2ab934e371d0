#pragma once

#include "wallet/keys/secret_bytes.h"

#include <array>
#include <cstdint>
#include <span>

typedef struct evp_pkey_st EVP_PKEY;

namespace zarn {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// An Ed25519 key pair made from a 32-byte private seed (RFC 8032) through OpenSSL.
// Keep one alive to sign several messages without re-deriving the public key.
class ZarnEd25519KeyPair {
public:
    // Throws KeyArgumentError when the seed is not 32 bytes.
    explicit ZarnEd25519KeyPair(std::span<const std::uint8_t> privateSeed);
    ~ZarnEd25519KeyPair();
    ZarnEd25519KeyPair(const ZarnEd25519KeyPair &) = delete;
    ZarnEd25519KeyPair &operator=(const ZarnEd25519KeyPair &) = delete;

    const Ed25519PublicKey &publicKey() const { return m_publicKey; }
    Ed25519Signature sign(std::span<const std::uint8_t> message) const;

private:
    EVP_PKEY *m_key = nullptr;
    Ed25519PublicKey m_publicKey{};
};

class ZarnEd25519 {
public:
    static constexpr std::size_t kSeedSize = 32;
    static constexpr std::size_t kPublicKeySize = 32;
    static constexpr std::size_t kSignatureSize = 64;

    static Ed25519PublicKey publicKeyFromSeed(std::span<const std::uint8_t> privateSeed);
    static Ed25519Signature sign(std::span<const std::uint8_t> privateSeed, std::span<const std::uint8_t> message);
    // False for a wrong key or signature size, an invalid key or a failed check; never throws.
    static bool verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature);
};

} // namespace zarn
