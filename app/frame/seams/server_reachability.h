#pragma once

#include <QObject>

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

Q_SIGNALS:
    void changed(bool reachable);

private:
    ZarnServerReachability() = default;
    bool m_reachable = true;
};

} // namespace zarn
