#pragma once

#include "platform/user_bound_protector.h"
#include "wallet/store/dpapi_json_file_map_storage.h"
#include "wallet/store/secure_key_value_store.h"

#include <memory>

namespace zarn {

// The product's store: one user-bound encrypted file in the application-support
// folder, read without locking and changed under the file lock by a verified
// staged copy. Every call re-reads the whole file; nothing is cached.
class WindowsSecureStore final : public SecureStoreBackend {
public:
    struct Config {
        // The folder that holds the store file; the application-support folder when empty.
        QString directory;
        // The user-bound protection; the process-wide one when null.
        std::shared_ptr<UserBoundProtector> protector;
    };

    explicit WindowsSecureStore(Config config = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The store file's path (resolving it creates the folder).
    QString storeFile() const { return m_storage.resolveFile(); }

    // Creates the store and installs it as the front end's platform implementation.
    // A failure is reported on the console and start-up goes on; false then.
    static bool registerWith();

private:
    DpapiJsonFileMapStorage m_storage;
};

} // namespace zarn
