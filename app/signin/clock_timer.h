#pragma once

#include <QObject>

#include <chrono>

namespace zarn {

// A one-shot timer on the platform clock, so tests move it with the fake clock.
// Restarting or cancelling drops the pending shot.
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
    quint64 m_shot = 0;
    bool m_active = false;
};

} // namespace zarn
