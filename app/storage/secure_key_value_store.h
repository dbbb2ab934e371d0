#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarn {

// Every failure of reading, decrypting, locking or publishing reaches the caller
// as one of these; the message is the store's own text.
class SecureStoreException : public std::runtime_error {
public:
    enum class Kind { FileSystem, Format, GenerationChanged, LockTimeout, Protection, Unavailable, Other };

    SecureStoreException(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

// The platform side that keeps the values (the encrypted file store in the product,
// an in-memory map in tests).
class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Front end every subsystem calls: read, write and delete of one text value.
// A default-constructed store dispatches to the installed platform implementation;
// tests may hand a service its own backend.
class SecureKeyValueStore {
public:
    SecureKeyValueStore() = default;
    explicit SecureKeyValueStore(std::shared_ptr<SecureStoreBackend> backend) : m_backend(std::move(backend)) {}

    QCoro::Task<std::optional<QString>> read(QString key) const;
    QCoro::Task<void> write(QString key, QString value) const;
    QCoro::Task<void> deleteKey(QString key) const;

    static void setPlatformImplementation(std::shared_ptr<SecureStoreBackend> backend);
    static std::shared_ptr<SecureStoreBackend> platformImplementation();

    // The per-account key suffix: every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
    static QString accountSuffix(const QString &accountId);

private:
    std::shared_ptr<SecureStoreBackend> backend() const;
    std::shared_ptr<SecureStoreBackend> m_backend;
};

} // namespace zarn
