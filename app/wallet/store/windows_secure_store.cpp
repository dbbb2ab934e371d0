/*
 * Adapts the key-value interface to an encrypted map file: a read loads one value, while write and
 * remove pass a small edit of the map to the storage's mutate and await it. The constructor fills
 * in the default folder and protector.
 */
#include "wallet/store/windows_secure_store.h"

#include "platform/app_data_location.h"

#include <QDebug>

#include <openssl/crypto.h>

namespace zarn {
namespace {

DpapiJsonFileMapStorage makeStorage(WindowsSecureStore::Config config)
{
    QString directory = config.directory.isEmpty() ? AppDataLocation::applicationSupportDirectory() : config.directory;
    auto protector = config.protector ? config.protector : UserBoundProtector::shared();
    return DpapiJsonFileMapStorage(std::move(directory), std::move(protector));
}

} // namespace

WindowsSecureStore::WindowsSecureStore(Config config) : m_storage(makeStorage(std::move(config))) {}

QCoro::Task<std::optional<QString>> WindowsSecureStore::read(QString key)
{
    std::optional<std::string> value = m_storage.loadValue(key.toStdString());
    if (!value)
        co_return std::nullopt;
    const QString text = QString::fromStdString(*value);
    // Wipes the plain value before its buffer is freed; unlike a plain memset, this call is not
    // optimised away. The returned QString remains a separate copy.
    OPENSSL_cleanse(value->data(), value->size());
    co_return text;
}

QCoro::Task<void> WindowsSecureStore::write(QString key, QString value)
{
    const std::string k = key.toStdString();
    const std::string v = value.toStdString();
    // Captures copies, so the edit does not depend on this function's locals.
    VaultChange change = [k, v](VaultMap &map) { map[k] = v; };
    co_await m_storage.mutate(std::move(change), true, false);
}

QCoro::Task<void> WindowsSecureStore::remove(QString key)
{
    const std::string k = key.toStdString();
    VaultChange change = [k](VaultMap &map) { map.erase(k); };
    co_await m_storage.mutate(std::move(change), false, true);
}

bool WindowsSecureStore::registerWith()
{
    // The store is built inside the try, so a std::exception from its constructor also ends as
    // false.
    try {
        SecureKeyValueStore::setPlatformImplementation(std::make_shared<WindowsSecureStore>());
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Secure storage registration failed: ") + QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace zarn
