#pragma once

#include "platform/user_bound_protector.h"
#include "wallet/store/dpapi_json_file_map_storage.h"
#include "wallet/store/windows_secure_store.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <memory>

namespace zarn::test {

// Fixed master keys so that child processes of a test share the parent's key.
inline QByteArray storeTestKey(char fill = 'k') { return QByteArray(UserBoundProtector::kKeySize, fill); }

// A store in a fresh temporary folder ("<tmp>/store", not created beforehand).
struct StoreSandbox {
    QTemporaryDir tmp;
    QString dir = tmp.path() + QStringLiteral("/store");
    std::shared_ptr<UserBoundProtector> protector = UserBoundProtector::withKey(storeTestKey());
    WindowsSecureStore store{WindowsSecureStore::Config{dir, protector}};

    QString file() const { return dir + QStringLiteral("/secure_store.dat"); }
    QString lockFile() const { return file() + QStringLiteral(".lock"); }

    std::optional<QString> read(const QString &key) { return runTask(store.read(key)); }
    void write(const QString &key, const QString &value) { runTask(store.write(key, value)); }
    void remove(const QString &key) { runTask(store.remove(key)); }

    QByteArray rawBytes() const
    {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    // Puts an encrypted plaintext of our choosing in place of the store file.
    void plantPlaintext(const QByteArray &plaintext) const
    {
        QDir().mkpath(dir);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(protector->protect(plaintext));
    }
    QStringList pendingFolders() const
    {
        return QDir(dir).entryList({QStringLiteral(".zarn_x_pending_*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    qint64 lockLength() const { return QFileInfo(lockFile()).exists() ? QFileInfo(lockFile()).size() : -1; }
};

// The store's text of the failure of a call, or "" when it succeeded.
inline QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const SecureStoreException &e) {
        return e.message();
    }
    return {};
}

} // namespace zarn::test
