#pragma once

#include <QByteArray>

#include <optional>

namespace zarn::x25519 {

inline constexpr int kKeyBytes = 32;

// The public key of a 32-byte private key; nothing for any other length.
std::optional<QByteArray> publicKeyOf(const QByteArray &privateKey);
// The 32-byte shared secret with a peer's public key; nothing when either key is not
// 32 bytes or the peer's key has small order (the result would be all zeros).
std::optional<QByteArray> sharedSecret(const QByteArray &privateKey, const QByteArray &peerPublicKey);

} // namespace zarn::x25519
