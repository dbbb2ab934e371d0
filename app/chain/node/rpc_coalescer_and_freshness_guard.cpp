/*
 * Takes a keyed load through three gates: an open back-off refuses it, a fresh cached value
 * answers it, and a load already running for the key is shared. Otherwise execute() starts
 * runLoader(), which updates the cache and the failure count and then resumes the waiters. The
 * state has no locks, so calls must stay on one thread.
 */
#include "chain/node/rpc_coalescer_and_freshness_guard.h"

#include "chain/node/node_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

ZarnRpcCoalescerAndFreshnessGuard::Value ZarnRpcCoalescerAndFreshnessGuard::PendingAwaiter::await_resume() const
{
    if (pending->error)
        std::rethrow_exception(pending->error);
    return pending->value;
}

// From the third failure on, 50 ms doubles each time: 3 gives 50, 4 gives 100, 8 gives 1600, and 9
// would give 3200 but is capped at 2000. Holding the exponent at 10 keeps the shift from
// overflowing.
qint64 ZarnRpcCoalescerAndFreshnessGuard::backoffMsForFailures(int failures)
{
    if (failures < kFailureThreshold)
        return 0;
    const int e = failures - kFailureThreshold;
    const qint64 m = e >= 10 ? 1024 : (qint64(1) << e);
    return std::min(kBaseBackoffMs * m, kMaxBackoffMs);
}

QCoro::Task<ZarnRpcCoalescerAndFreshnessGuard::Value>
ZarnRpcCoalescerAndFreshnessGuard::execute(QString key, Loader loader, bool bypassCache)
{
    const qint64 now = Platform::clock().monotonicUs();
    // Tested before the cache, so neither a fresh entry nor bypassCache gets past an open circuit.
    if (m_openUntilUs && now < *m_openUntilUs)
        throw StaleDataRejectedException(QString::fromUtf8("CIRCUIT_OPEN_BACKOFF_ACTIVE"));

    if (!bypassCache) {
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            auto entry = it->second;
            if (now - entry->storedAtUs <= entry->ttlUs) {
                m_cache.splice(m_cache.end(), m_cache, entry); // most recent end
                // A copy: co_return of a non-const lvalue would move the cached value out.
                Value hit = entry->value;
                co_return hit;
            }
            m_cache.erase(entry);
            m_index.erase(it);
        }
    }

    // bypassCache skips only stored values; such a call still joins a load in flight.
    std::shared_ptr<Pending> pending;
    if (auto f = m_inFlight.find(key); f != m_inFlight.end()) {
        pending = f->second;
    } else {
        pending = std::make_shared<Pending>();
        // Registered before the loader starts: a load that finishes without suspending must find
        // this entry to remove it.
        m_inFlight[key] = pending;
        // Eager; dropping the handle detaches it, and it settles the pending result.
        runLoader(key, std::move(loader), pending);
    }
    // Named: the compiler destroys a temporary awaiter twice.
    PendingAwaiter awaiter{pending};
    co_return co_await awaiter;
}

QCoro::Task<void> ZarnRpcCoalescerAndFreshnessGuard::runLoader(QString key, Loader loader,
                                                              std::shared_ptr<Pending> pending)
{
    try {
        auto load = loader();
        pending->value = co_await load;
    } catch (...) {
        pending->error = std::current_exception();
    }
    if (!pending->error) {
        m_consecutiveFailures = 0;
        m_openUntilUs.reset();
        store(key, pending->value);
    } else {
        // One failed load empties the whole cache, and the count spans all keys.
        invalidateAll();
        ++m_consecutiveFailures;
        if (m_consecutiveFailures >= kFailureThreshold)
            m_openUntilUs = Platform::clock().monotonicUs() + backoffMsForFailures(m_consecutiveFailures) * 1000;
    }
    // Removed before the waiters resume, so one that calls execute() again cannot join this
    // finished load.
    if (auto f = m_inFlight.find(key); f != m_inFlight.end() && f->second == pending)
        m_inFlight.erase(f);
    pending->settled = true;
    auto waiters = std::move(pending->waiters);
    for (auto h : waiters)
        h.resume();
}

void ZarnRpcCoalescerAndFreshnessGuard::store(const QString &key, Value value)
{
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_cache.erase(it->second);
        m_index.erase(it);
    }
    while (m_cache.size() >= kMaxEntries) {
        m_index.erase(m_cache.front().key);
        m_cache.pop_front();
    }
    m_cache.push_back(CachedEntry{key, std::move(value), Platform::clock().monotonicUs(), kFreshnessUs});
    m_index[key] = std::prev(m_cache.end());
}

void ZarnRpcCoalescerAndFreshnessGuard::invalidateAll()
{
    m_cache.clear();
    m_index.clear();
}

void ZarnRpcCoalescerAndFreshnessGuard::invalidateBySubstring(const QString &text)
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->key.contains(text, Qt::CaseSensitive)) {
            m_index.erase(it->key);
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zarn
