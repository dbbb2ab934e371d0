#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zarn::test {

// A D-Bus daemon of the test's own, on a socket in a temporary folder, with no
// service activation: nothing of the machine's answers on it, only what the test
// registers. Where dbus-daemon is not installed, available() is false.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool available() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new named connection to the bus (one per party: the code under test, each fake).
    QDBusConnection connect(const QString &name);
    // Returns once the daemon has handled everything sent on the connection so far
    // (match rules included), so a signal sent next reaches it.
    static void roundTrip(const QDBusConnection &connection);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace zarn::test
