#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace zarn {

// Raised when protecting or opening a blob fails; osError is errno where the
// system gave one (0 for a blob that does not authenticate).
class UserBoundProtectionError : public std::runtime_error {
public:
    UserBoundProtectionError(const std::string &what, int osError) : std::runtime_error(what), m_osError(osError) {}
    int osError() const { return m_osError; }

private:
    int m_osError;
};

// Encryption bound to the operating-system user: AES-256-GCM under a 32-byte
// master key kept in a 0600 file inside a 0700 folder of the user's config
// directory, created on first use. A blob is
//   version (1 byte, 0x01) | nonce (12) | ciphertext | tag (16)
// with the version byte as associated data. A blob made under another master key
// (another user, another machine) does not open.
class UserBoundProtector {
public:
    static constexpr std::uint8_t kBlobVersion = 0x01;
    static constexpr int kKeySize = 32;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr const char kKeyFileName[] = "master.key";

    // Keeps its master key in keyDirectory (created 0700 when missing).
    explicit UserBoundProtector(QString keyDirectory = defaultKeyDirectory());
    virtual ~UserBoundProtector();

    UserBoundProtector(const UserBoundProtector &) = delete;
    UserBoundProtector &operator=(const UserBoundProtector &) = delete;

    // A protector with a fixed master key and no key file (tests, tools).
    static std::shared_ptr<UserBoundProtector> withKey(const QByteArray &masterKey);

    virtual QByteArray protect(const QByteArray &plaintext);
    virtual QByteArray unprotect(const QByteArray &blob);

    QString keyDirectory() const { return m_keyDirectory; }

    // <user config directory>/<company>/zarn_x_app/user_protection
    static QString defaultKeyDirectory();

    static std::shared_ptr<UserBoundProtector> shared();
    static void setShared(std::shared_ptr<UserBoundProtector> protector);

private:
    struct FixedKey {};
    UserBoundProtector(FixedKey, const QByteArray &masterKey);

    // Loads the master key; only protecting may create it (opening a blob never
    // writes anything). Throws UserBoundProtectionError.
    void ensureKey(bool mayCreate);
    void loadOrCreateKeyFile(bool mayCreate);

    QString m_keyDirectory;
    std::mutex m_mutex;
    std::array<std::uint8_t, kKeySize> m_key{};
    bool m_haveKey = false;
};

} // namespace zarn
