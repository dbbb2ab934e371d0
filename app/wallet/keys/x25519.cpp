/*
 * Wraps OpenSSL's X25519 to get a public key from a private one and to compute a shared secret
 * with a peer. Both functions check key lengths first, load the raw bytes into OpenSSL objects and
 * return nothing on any failure. They hold no state between calls.
 */
#include "wallet/keys/x25519.h"

#include <openssl/evp.h>

#include <memory>

namespace zarn::x25519 {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

} // namespace

std::optional<QByteArray> publicKeyOf(const QByteArray &privateKey)
{
    // OpenSSL is given kKeyBytes as the length below and would read past the end of a shorter
    // array.
    if (privateKey.size() != kKeyBytes)
        return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), kKeyBytes), &EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    QByteArray out(kKeyBytes, '\0');
    size_t size = kKeyBytes;
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(out.data()), &size) != 1 || size != kKeyBytes)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> sharedSecret(const QByteArray &privateKey, const QByteArray &peerPublicKey)
{
    if (privateKey.size() != kKeyBytes || peerPublicKey.size() != kKeyBytes)
        return std::nullopt;
    // The unique_ptr owners release whatever was created on each early return, also when only one
    // of the two keys loads.
    Key own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), kKeyBytes), &EVP_PKEY_free);
    Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), kKeyBytes), &EVP_PKEY_free);
    if (!own || !peer)
        return std::nullopt;
    Context ctx(EVP_PKEY_CTX_new(own.get(), nullptr), &EVP_PKEY_CTX_free);
    // The order is fixed: the context must be initialised for derivation before it accepts a peer.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        return std::nullopt;
    QByteArray out(kKeyBytes, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t size = kKeyBytes;
    // OpenSSL refuses a small-order peer key here (an all-zero result).
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &size) != 1 || size != kKeyBytes)
        return std::nullopt;
    return out;
}

} // namespace zarn::x25519
