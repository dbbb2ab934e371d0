#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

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
    // The system bus in the program; tests hand in a private bus. Nothing is waited
    // for: the session is looked up with an asynchronous call.
    explicit LogindSessionMonitor(QDBusConnection bus, quint32 pid);
    static std::shared_ptr<DesktopSessionMonitor> onSystemBus();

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
    void watchSession(const QString &path);
    void setSleeping(bool on);
    void setLocked(bool on);

    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_sleeping = false;
    bool m_locked = false;
};

} // namespace zarn
