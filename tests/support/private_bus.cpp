/*
 * Runs a separate dbus-daemon for a test, with its socket in a temporary directory, so the test
 * does not depend on the user's session bus. The constructor starts the daemon and waits for its
 * address, which connect() then uses; if a step before that fails, it returns early and no address
 * is set. The destructor closes the named connections before it stops the daemon.
 */
#include "support/private_bus.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

namespace zarn::test {

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid())
        return;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    m_daemon.setProgram(daemon);
    // With --nofork the daemon stays the process that QProcess started, so the destructor can stop
    // it. The address is printed to descriptor 1, standard output, which is read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000))
        return;
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    // The address may arrive in pieces, so output is gathered up to the newline. A quiet half
    // second is no failure while the daemon runs; its exit, or five seconds in all, ends the wait.
    while (!line.contains('\n') && waited.elapsed() < 5000) {
        if (!m_daemon.waitForReadyRead(500) && m_daemon.state() != QProcess::Running)
            break;
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

void PrivateBus::roundTrip(const QDBusConnection &connection)
{
    // The answer is not used. The call blocks until the bus replies, and the bus handles a
    // connection's messages in order, so whatever was sent on it earlier has reached the bus by
    // then.
    if (connection.isConnected())
        connection.interface()->isServiceRegistered(QStringLiteral("org.example.none"));
}

} // namespace zarn::test
