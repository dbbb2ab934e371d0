#pragma once

#include <QObject>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace zarn {

// Whether the account server (the sync relay) answered the last request sent to it.
// The relay's senders report each outcome; badges that say the test network is live
// follow it. Until a request has gone out the server counts as reachable.
class ZarnServerReachability : public QObject {
    Q_OBJECT
public:
    static ZarnServerReachability &instance();

    bool reachable() const { return m_reachable; }
    // One request's outcome: an answer of any status, or none from any candidate.
    void report(bool answered);
    // Back to the state before any request (tests).
    void reset() { report(true); }

    // How to ask the server whether it answers again. With one installed, a server that
    // stopped answering is asked every kRetry until it does, so the badges turn back
    // without waiting for the user's next request. None: only requests report.
    using Probe = std::function<QCoro::Task<bool>()>;
    static constexpr std::chrono::milliseconds kRetry{15'000};
    void setProbe(Probe probe) { m_probe = std::move(probe); }
    bool watching() const { return m_watching; }

Q_SIGNALS:
    void changed(bool reachable);

private:
    ZarnServerReachability() = default;
    QCoro::Task<void> watch();
    bool m_reachable = true;
    bool m_watching = false;
    Probe m_probe;
};

} // namespace zarn
