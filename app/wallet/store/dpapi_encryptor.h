#pragma once

#include "platform/user_bound_protector.h"

#include <QByteArray>

#include <memory>

namespace zarn {

// Protection of the store file's bytes, bound to the operating-system user.
class DpapiEncryptor {
public:
    explicit DpapiEncryptor(std::shared_ptr<UserBoundProtector> protector) : m_protector(std::move(protector)) {}

    // Failures: "Failure on CryptProtectData()" / "Failure on CryptUnprotectData()"
    // with the OS error code, "DPAPI returned a null encrypted/decrypted buffer.".
    QByteArray encrypt(const QByteArray &plaintext) const;
    QByteArray decrypt(const QByteArray &encrypted) const;

private:
    std::shared_ptr<UserBoundProtector> m_protector;
};

} // namespace zarn
