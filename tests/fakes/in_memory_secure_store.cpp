/*
 * Serves reads, writes and removals from a map, with failures a test arms beforehand. A call is
 * logged first, then fails if the store is broken, then uses up a matching one-shot failure, and
 * only then reaches the map. The scoped helper swaps such a store in as the platform
 * implementation and puts the previous one back when it goes out of scope.
 */
#include "fakes/in_memory_secure_store.h"

namespace zarn::test {

void InMemorySecureStore::maybeThrow(std::optional<Failure> &f, const QString &key)
{
    if (f && (f->key.isEmpty() || f->key == key)) {
        const QString message = f->message;
        // Disarmed before the throw, so one arming fails one call; the message is copied out first
        // because the reset destroys it.
        f.reset();
        throw SecureStoreException(SecureStoreException::Kind::Other, message);
    }
}

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key)
{
    log << QStringLiteral("read:") + key;
    if (m_broken)
        throw SecureStoreException(SecureStoreException::Kind::Other, QStringLiteral("store broken"));
    maybeThrow(m_failRead, key);
    if (m_readOverride && m_readOverride->first == key) {
        std::optional<QString> text = m_readOverride->second;
        // Used up by this read, so the next one sees the map again.
        m_readOverride.reset();
        co_return text;
    }
    auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemorySecureStore::write(QString key, QString value)
{
    log << QStringLiteral("write:") + key;
    if (m_broken)
        throw SecureStoreException(SecureStoreException::Kind::Other, QStringLiteral("store broken"));
    maybeThrow(m_failWrite, key);
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemorySecureStore::remove(QString key)
{
    log << QStringLiteral("delete:") + key;
    if (m_broken)
        throw SecureStoreException(SecureStoreException::Kind::Other, QStringLiteral("store broken"));
    maybeThrow(m_failDelete, key);
    values.remove(key);
    co_return;
}

ScopedInMemoryStore::ScopedInMemoryStore()
    : store(std::make_shared<InMemorySecureStore>()), previous(SecureKeyValueStore::platformImplementation())
{
    SecureKeyValueStore::setPlatformImplementation(store);
}

ScopedInMemoryStore::~ScopedInMemoryStore() { SecureKeyValueStore::setPlatformImplementation(previous); }

} // namespace zarn::test
