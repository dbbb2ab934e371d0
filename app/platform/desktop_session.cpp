/*
 * Follows the login manager over D-Bus and turns what it says into two flags, sleeping and locked,
 * with changed() emitted when one of them flips. attach() subscribes to the sleep signal and asks
 * which session the process belongs to; the reply leads to watchSession(), which subscribes to
 * that session and then asks for its present lock state. Signals and replies all end in
 * setSleeping() or setLocked(), which drop repeats. A failed step simply ends the chain there,
 * leaving the flags as they were.
 */
#include "platform/desktop_session.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace zarn {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");
// A login manager that does not answer within this leaves the windows alone in charge.
constexpr int kCallTimeoutMs = 5000;

} // namespace

LogindSessionMonitor::LogindSessionMonitor(quint32 pid) : m_pid(pid) {}

LogindSessionMonitor::LogindSessionMonitor(QDBusConnection bus, quint32 pid) : m_pid(pid) { attach(std::move(bus)); }

void LogindSessionMonitor::attach(QDBusConnection bus)
{
    // m_bus starts as an unconnected placeholder, so it has to be replaced before any subscription
    // or call goes through it.
    m_bus = std::move(bus);
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
    QDBusMessage lookup = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetSessionByPID"));
    lookup << m_pid;
    // The monitor is both parent of the watcher and context of the lambda, so a reply that comes
    // after its destruction never runs with a dangling this.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // No login manager, or a process outside any session (a service, a container).
        if (reply.isError())
            return;
        watchSession(reply.value().path());
    });
}

std::shared_ptr<LogindSessionMonitor> LogindSessionMonitor::connectingWith(std::function<QDBusConnection()> connect, quint32 pid)
{
    // The constructor used here is private, which std::make_shared could not reach.
    std::shared_ptr<LogindSessionMonitor> monitor(new LogindSessionMonitor(pid));
    // The watcher belongs to the monitor: once the monitor is gone nothing is told.
    auto *watcher = new QFutureWatcher<QDBusConnection>(monitor.get());
    // The lambda holds a raw pointer because the monitor is also its context object. A shared_ptr
    // captured here would keep the monitor alive until the worker had finished.
    QObject::connect(watcher, &QFutureWatcherBase::finished, monitor.get(), [watcher, target = monitor.get()] {
        watcher->deleteLater();
        target->attach(watcher->result());
    });
    // Set after finished is connected, so that even a connection made at once is reported.
    watcher->setFuture(QtConcurrent::run(std::move(connect)));
    return monitor;
}

std::shared_ptr<DesktopSessionMonitor> LogindSessionMonitor::onSystemBus()
{
    return connectingWith([] { return QDBusConnection::systemBus(); }, quint32(QCoreApplication::applicationPid()));
}

void LogindSessionMonitor::watchSession(const QString &path)
{
    // Only the first path counts. Subscribing a second time would deliver the session's signals
    // twice.
    if (path.isEmpty() || !m_sessionPath.isEmpty())
        return;
    m_sessionPath = path;
    // The subscriptions come before the Get call below, so a lock that happens while the question
    // is under way is not missed.
    m_bus.connect(kService, path, kSessionInterface, QStringLiteral("Lock"), this, SLOT(onLock()));
    m_bus.connect(kService, path, kSessionInterface, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    m_bus.connect(kService, path, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // A session that is already locked when the program starts.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, path, kPropertiesInterface, QStringLiteral("Get"));
    get << kSessionInterface << kLockedHint;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError())
            return;
        const QVariant value = reply.value().variant();
        if (value.metaType().id() == QMetaType::Bool)
            setLocked(value.toBool());
    });
}

// logind sends true just before the machine sleeps and false after it wakes, so the argument is
// the new state itself.
void LogindSessionMonitor::onPrepareForSleep(bool start) { setSleeping(start); }

void LogindSessionMonitor::onLock() { setLocked(true); }

void LogindSessionMonitor::onUnlock() { setLocked(false); }

void LogindSessionMonitor::onSessionPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                                      const QStringList &invalidated)
{
    Q_UNUSED(invalidated);
    // The signal is shared by all interfaces of the session object; only the Session interface has
    // the hint.
    if (interfaceName != kSessionInterface)
        return;
    const auto it = changed.find(kLockedHint);
    // A change that does not carry the hint as a real bool leaves the lock state as it is.
    if (it != changed.end() && it->metaType().id() == QMetaType::Bool)
        setLocked(it->toBool());
}

void LogindSessionMonitor::setSleeping(bool on)
{
    if (on == m_sleeping)
        return;
    m_sleeping = on;
    Q_EMIT changed();
}

void LogindSessionMonitor::setLocked(bool on)
{
    // One lock can be told twice, by the Lock signal and by LockedHint: the first sets m_locked
    // and emits, the second finds it equal and stays silent.
    if (on == m_locked)
        return;
    m_locked = on;
    Q_EMIT changed();
}

} // namespace zarn
