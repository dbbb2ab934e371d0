#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QMap>
#include <QStringList>

#include <optional>

namespace zarn::test {

// The store's contract on a map, with injected failures. Records every call.
class InMemorySecureStore final : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QMap<QString, QString> values;
    QStringList log; // "read:<key>", "write:<key>", "delete:<key>"

    // The next matching call (empty key = any key) throws with the message.
    void failNextRead(const QString &message, const QString &key = {}) { m_failRead = {key, message}; }
    void failNextWrite(const QString &message, const QString &key = {}) { m_failWrite = {key, message}; }
    void failNextDelete(const QString &message, const QString &key = {}) { m_failDelete = {key, message}; }
    // The next read of the key hands back this text (nothing: absent) instead of the
    // stored value: a store that does not give back what was written.
    void replaceNextRead(const QString &key, std::optional<QString> text) { m_readOverride = {key, std::move(text)}; }
    // Every call fails until cleared.
    void setBroken(bool broken) { m_broken = broken; }

private:
    struct Failure {
        QString key;
        QString message;
    };
    static void maybeThrow(std::optional<Failure> &f, const QString &key);

    std::optional<Failure> m_failRead, m_failWrite, m_failDelete;
    std::optional<std::pair<QString, std::optional<QString>>> m_readOverride;
    bool m_broken = false;
};

// Installs a fresh in-memory store as the platform implementation for one test.
struct ScopedInMemoryStore {
    ScopedInMemoryStore();
    ~ScopedInMemoryStore();
    std::shared_ptr<InMemorySecureStore> store;
    std::shared_ptr<SecureStoreBackend> previous;
};

} // namespace zarn::test
