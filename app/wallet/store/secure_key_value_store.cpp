/*
 * Forwards each read, write and delete to a backend, preferring the one given to the constructor
 * over the process-wide installed one and throwing Unavailable when there is neither.
 */
#include "wallet/store/secure_key_value_store.h"

namespace zarn {
namespace {

std::shared_ptr<SecureStoreBackend> &installed()
{
    static std::shared_ptr<SecureStoreBackend> backend;
    return backend;
}

} // namespace

void SecureKeyValueStore::setPlatformImplementation(std::shared_ptr<SecureStoreBackend> backend)
{
    installed() = std::move(backend);
}

std::shared_ptr<SecureStoreBackend> SecureKeyValueStore::platformImplementation() { return installed(); }

std::shared_ptr<SecureStoreBackend> SecureKeyValueStore::backend() const
{
    auto b = m_backend ? m_backend : installed();
    if (!b)
        throw SecureStoreException(SecureStoreException::Kind::Unavailable, QStringLiteral("Secure storage is not available"));
    return b;
}

QCoro::Task<std::optional<QString>> SecureKeyValueStore::read(QString key) const
{
    // The local shared pointer keeps the backend alive in the coroutine frame while the call is
    // suspended, even if another implementation is installed meanwhile.
    auto b = backend();
    co_return co_await b->read(key);
}

QCoro::Task<void> SecureKeyValueStore::write(QString key, QString value) const
{
    auto b = backend();
    co_await b->write(key, value);
}

QCoro::Task<void> SecureKeyValueStore::deleteKey(QString key) const
{
    auto b = backend();
    co_await b->remove(key);
}

QString SecureKeyValueStore::accountSuffix(const QString &accountId)
{
    // Replaces in place, one UTF-16 unit at a time, so the length is kept: "ab.c@1" gives
    // "ab_c_1", and a character stored as a surrogate pair gives two underscores.
    QString out = accountId;
    for (auto &ch : out) {
        const ushort c = ch.unicode();
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!keep)
            ch = QLatin1Char('_');
    }
    return out;
}

} // namespace zarn
