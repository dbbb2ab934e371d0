#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zarn {

// The vault's primitives: PBKDF2-HMAC-SHA256, AES-256-GCM (12-byte nonce, 16-byte
// tag) and SHA-256, on OpenSSL. Every function is pure and thread-safe, so the
// derivation can run on a worker thread.
namespace vault_cipher {

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 12;
inline constexpr int kTagBytes = 16;

// Throws std::runtime_error when OpenSSL fails (never for a wrong password).
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int outBytes = kKeyBytes);

struct Sealed {
    QByteArray ciphertext;
    QByteArray tag;
};

Sealed aesGcmEncrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad);
// Absent when the tag does not verify (wrong key, changed header or ciphertext).
std::optional<QByteArray> aesGcmDecrypt(const QByteArray &key, const QByteArray &nonce, const QByteArray &ciphertext,
                                        const QByteArray &tag, const QByteArray &aad);

QByteArray sha256(const QByteArray &data);

// Standard base64 with padding; absent for text that is not exactly that.
std::optional<QByteArray> decodeBase64Strict(const QString &text);

void cleanse(QByteArray &bytes);

// Overwrites the buffer with zeros when the scope ends, on every path.
class ScopedCleanse {
public:
    explicit ScopedCleanse(QByteArray &bytes) : m_bytes(bytes) {}
    ~ScopedCleanse() { cleanse(m_bytes); }
    ScopedCleanse(const ScopedCleanse &) = delete;
    ScopedCleanse &operator=(const ScopedCleanse &) = delete;

private:
    QByteArray &m_bytes;
};

} // namespace vault_cipher

// How a record key is derived from a password. The product always uses the real
// PBKDF2 with the iteration count it is given; tests may hand a service a cheaper
// derivation so that a suite does not spend minutes on key stretching. The record
// format, the iteration counts written and the accepted range never change.
using VaultKeyDerivation = std::function<QByteArray(const QByteArray &password, const QByteArray &salt, int iterations)>;

VaultKeyDerivation defaultVaultKeyDerivation();

} // namespace zarn
