#include "frame/seams/server_reachability.h"

#include "frame/tasks/async_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

ZarnServerReachability &ZarnServerReachability::instance()
{
    static ZarnServerReachability reachability;
    return reachability;
}

void ZarnServerReachability::report(bool answered)
{
    if (answered == m_reachable)
        return;
    m_reachable = answered;
    Q_EMIT changed(answered);
    if (!answered && m_probe && !m_watching)
        zarnStartDetached(watch(), QStringLiteral("server reachability watch"));
}

QCoro::Task<void> ZarnServerReachability::watch()
{
    // The instance lives as long as the process; the loop ends once the server answers
    // (a probe or any request) or the probe is taken away.
    m_watching = true;
    while (!m_reachable && m_probe) {
        co_await Platform::clock().sleep(kRetry);
        if (m_reachable || !m_probe)
            break;
        bool answered = false;
        try {
            auto asking = m_probe();
            answered = co_await std::move(asking);
        } catch (...) {
            answered = false;
        }
        if (answered) {
            m_watching = false;
            report(true);
            co_return;
        }
    }
    m_watching = false;
}

} // namespace zarn
