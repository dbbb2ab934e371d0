#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace zarn {

// What the desktop says about the machine and the user's session beyond the windows:
// the machine is about to sleep, or the session is locked. Both count as away.
class DesktopSessionMonitor : public QObject {
    Q_OBJECT
public:
    virtual bool sleeping() const = 0;
    virtual bool locked() const = 0;

Q_SIGNALS:
    void changed();
};

// Follows the login manager over D-Bus: the manager's PrepareForSleep, and Lock,
// Unlock and LockedHint of the session this process runs in. Without the bus, the
// service or a session, it reports neither and the windows alone decide.
class LogindSessionMonitor final : public DesktopSessionMonitor {
    Q_OBJECT
public:
    // Follows the login manager on a bus already connected; tests hand in a private
    // bus. The session is looked up with an asynchronous call.
    explicit LogindSessionMonitor(QDBusConnection bus, quint32 pid);
    // The program's system bus. Connecting is a blocking exchange with the bus daemon,
    // which also waits for any other bus connection Qt is making (the session bus, which
    // without a bus in the environment first runs dbus-launch), so it is made on a
    // worker; the monitor follows the login manager once the connection is in.
    static std::shared_ptr<DesktopSessionMonitor> onSystemBus();
    // The same with the connection connect makes on a worker. A monitor destroyed first
    // drops the connection when it arrives.
    static std::shared_ptr<LogindSessionMonitor> connectingWith(std::function<QDBusConnection()> connect, quint32 pid);

    bool sleeping() const override { return m_sleeping; }
    bool locked() const override { return m_locked; }
    // The object path of this process's session once it is known; empty before.
    QString sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onLock();
    void onUnlock();
    void onSessionPropertiesChanged(const QString &interfaceName, const QVariantMap &changed, const QStringList &invalidated);

private:
    explicit LogindSessionMonitor(quint32 pid);
    void attach(QDBusConnection bus);
    void watchSession(const QString &path);
    void setSleeping(bool on);
    void setLocked(bool on);

    quint32 m_pid = 0;
    QDBusConnection m_bus{QString()};
    QString m_sessionPath;
    bool m_sleeping = false;
    bool m_locked = false;
};

} // namespace zarn
