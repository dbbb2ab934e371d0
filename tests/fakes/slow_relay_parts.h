#pragma once

#include "fakes/fake_clock.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "wallet/vault/vault_cipher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn::test {

// A relay that took the request and never answers: the exchange ends as the real
// transport ends it when its time runs out (the whole limit, else connect and head),
// on the platform clock, so a test moves time instead of waiting for it.
inline QCoro::Task<HttpResponse> silentRelayExchange(HttpRequest request)
{
    const std::chrono::milliseconds limit = request.timeouts.total.value_or(request.timeouts.connect + request.timeouts.head);
    co_await Platform::clock().sleep(limit);
    HttpResponse timedOut;
    timedOut.error = HttpError::HeadTimeout;
    timedOut.errorText = QStringLiteral("response head time-out");
    co_return timedOut;
}

// The relay client's key stretching (the real PBKDF2) on a machine that is slow for a
// while: armed with a duration, the next stretching lets that much time pass on the
// fake clock before it returns (the clock moves on the UI thread, as a stalled machine's
// timers fire late there). Each arming slows one stretching.
class SlowStretching {
public:
    // Before the first stretching.
    void useClock(std::shared_ptr<FakeClock> clock) { m_clock = std::move(clock); }
    void slowNext(std::chrono::milliseconds by) { m_pending.store(by.count()); }
    int slowed() const { return m_slowed.load(); }

    VaultKeyDerivation derivation()
    {
        return [this](const QByteArray &input, const QByteArray &salt, int iterations) {
            QByteArray key = vault_cipher::pbkdf2Sha256(input, salt, iterations);
            if (const qint64 ms = m_pending.exchange(0); ms && m_clock) {
                ++m_slowed;
                auto clock = m_clock;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [clock, ms] { clock->advance(std::chrono::milliseconds(ms)); },
                    Qt::BlockingQueuedConnection);
            }
            return key;
        };
    }

private:
    std::shared_ptr<FakeClock> m_clock;
    std::atomic<qint64> m_pending{0};
    std::atomic<int> m_slowed{0};
};

} // namespace zarn::test
