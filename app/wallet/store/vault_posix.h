/*
 * Gives the store code an owning wrapper for descriptors, helpers that split an absolute path into
 * folder and name, and builders for its two common exceptions. The splitting helpers expect the
 * output of absolutePath.
 */
#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace zarn::vault_posix {

// An owned file descriptor, closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&o) noexcept : m_fd(o.release()) {}
    // Closes the descriptor held so far before taking the new one; the self check keeps an object
    // from closing its own.
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = o.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // The caller takes over closing the descriptor.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second reset, or the destructor, do nothing.
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Absolute, normalised; links are not resolved and case is kept.
inline QString absolutePath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
// "/a/b" gives "/a"; "/a" gives "/".
inline QString parentOf(const QString &absolute)
{
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}
// Encoded as bytes for the *at calls; "/" gives an empty name.
inline QByteArray baseNameOf(const QString &absolute) { return QFile::encodeName(absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1)); }

inline SecureStoreException fileSystemError(const char *text, const QString &path, int osError = 0)
{
    return SecureStoreException(SecureStoreException::Kind::FileSystem, QString::fromUtf8(text), path, osError);
}
inline SecureStoreException stateError(const char *text)
{
    return SecureStoreException(SecureStoreException::Kind::State, QString::fromUtf8(text));
}

} // namespace zarn::vault_posix
