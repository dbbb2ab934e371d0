#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarn {

// Every failure of reading, decrypting, locking or publishing reaches the caller
// as one of these; message() is the store's own text. File-system errors carry the
// path they concern, protection and OS failures the operating-system error code,
// argument errors the name of the argument.
class SecureStoreException : public std::runtime_error {
public:
    enum class Kind { FileSystem, Format, GenerationChanged, LockTimeout, Protection, Unavailable, Other, State, Argument };

    SecureStoreException(Kind kind, const QString &message, QString path = {}, int osError = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_path(std::move(path)), m_osError(osError) {}

    static SecureStoreException argument(const QString &argumentName, const QString &message)
    {
        SecureStoreException e(Kind::Argument, message);
        e.m_argument = argumentName;
        return e;
    }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }
    QString path() const { return m_path; }
    int osError() const { return m_osError; }
    QString argumentName() const { return m_argument; }
    // Errors of the file system, including a clear noticed mid-operation.
    bool isFileSystemError() const { return m_kind == Kind::FileSystem || m_kind == Kind::GenerationChanged; }

private:
    Kind m_kind;
    QString m_path;
    int m_osError = 0;
    QString m_argument;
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
