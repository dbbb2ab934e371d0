#pragma once

#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// Serves replies younger than two seconds from a small LRU cache, joins identical
// requests already on the way, and stops calling a node that failed three times in
// a row for a growing back-off. Ages and back-off run on the monotonic clock.
class ZarnRpcCoalescerAndFreshnessGuard {
public:
    using Value = nlohmann::ordered_json;
    using Loader = std::function<QCoro::Task<Value>()>;

    static constexpr qint64 kFreshnessUs = 2'000'000;
    static constexpr std::size_t kMaxEntries = 512;
    static constexpr int kFailureThreshold = 3;
    static constexpr qint64 kBaseBackoffMs = 50;
    static constexpr qint64 kMaxBackoffMs = 2000;

    QCoro::Task<Value> execute(QString key, Loader loader, bool bypassCache = false);
    void invalidateAll();
    void invalidateBySubstring(const QString &text);

    std::size_t cacheSize() const { return m_cache.size(); }
    bool isCached(const QString &key) const { return m_index.count(key) != 0; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    // Monotonic microseconds before which every request is refused, if open.
    std::optional<qint64> openUntilUs() const { return m_openUntilUs; }
    static qint64 backoffMsForFailures(int failures);

private:
    struct CachedEntry {
        QString key;
        Value value;
        qint64 storedAtUs = 0;
        qint64 ttlUs = kFreshnessUs;
    };
    struct Pending {
        bool settled = false;
        Value value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct PendingAwaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->settled; }
        void await_suspend(std::coroutine_handle<> h) { pending->waiters.push_back(h); }
        Value await_resume() const;
    };

    QCoro::Task<void> runLoader(QString key, Loader loader, std::shared_ptr<Pending> pending);
    void store(const QString &key, Value value);

    std::list<CachedEntry> m_cache; // front = least recently used
    std::unordered_map<QString, std::list<CachedEntry>::iterator> m_index;
    std::unordered_map<QString, std::shared_ptr<Pending>> m_inFlight;
    int m_consecutiveFailures = 0;
    std::optional<qint64> m_openUntilUs;
};

} // namespace zarn
