#pragma once

#include <QObject>

#include <chrono>
#include <optional>

namespace zarn {

// A one-shot timer on the platform clock, so tests move it with the fake clock.
// Restarting moves the deadline; a pending sleep is reused when it wakes no later
// than the new deadline (an idle timer restarted on every click keeps one sleeper).
class ZarnClockTimer final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ZarnClockTimer() override;

    void start(std::chrono::milliseconds interval);
    void cancel();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void launch(qint64 wakeAtMs);
    void woke(quint64 sleeper);

    qint64 m_deadlineMs = 0;                // monotonic
    std::optional<qint64> m_sleeperWakesAt; // monotonic, while a sleeper is current
    quint64 m_sleeper = 0;
    bool m_active = false;
};

} // namespace zarn
