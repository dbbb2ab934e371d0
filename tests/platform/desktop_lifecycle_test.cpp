/*
 * Follows the path from desktop events to the session lock: window, focus, sleep and screen-lock
 * inputs map onto one lifecycle state, and a session controller bound to that lifecycle decides
 * whether an absence ends the session. The first tests drive this with a fake clock and a fake
 * desktop session. The later ones put a fake login manager on a private D-Bus and check that the
 * monitor reads sleep and lock from it, also when its connection arrives late or the manager is
 * absent. Waiting is done by running the event loop until a condition holds.
 */
#include <gtest/gtest.h>

#include "accounts/session/session_security_controller.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_desktop_session.h"
#include "platform/app_lifecycle.h"
#include "platform/desktop_session.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/private_bus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <future>
#include <thread>

namespace zarn::test {
namespace {

using Life = AppLifecycleState;
using namespace std::chrono_literals;

TEST(DesktopLifecycle, InputsMapOntoTheLifecycle)
{
    struct Case {
        const char *name;
        DesktopLifecycleInputs in;
        Life expected;
    };
    // Starts from a window that is shown and in front, and lets a row change just what it is
    // about. Inputs it leaves alone keep the struct's defaults, which the first row expects to
    // read as Resumed.
    const auto with = [](auto change) {
        DesktopLifecycleInputs in;
        in.windowShown = true;
        in.windowInFront = true;
        change(in);
        return in;
    };
    // Rows with two conditions fix the precedence: ending wins over sleep, sleep over a locked
    // session, and a window out of sight over mere loss of focus. A window that has not been shown
    // yet counts as Resumed although it is not in front, so starting up is not taken for being
    // away.
    const std::vector<Case> cases = {
        {"active, window in front", with([](auto &) {}), Life::Resumed},
        {"another window has the focus", with([](auto &in) { in.qtState = Qt::ApplicationInactive; }), Life::Resumed},
        {"minimised or hidden", with([](auto &in) { in.windowInFront = false; }), Life::Hidden},
        {"minimised and the focus elsewhere", with([](auto &in) {
             in.windowInFront = false;
             in.qtState = Qt::ApplicationInactive;
         }),
         Life::Hidden},
        {"no window shown yet", with([](auto &in) { in.windowShown = in.windowInFront = false; }), Life::Resumed},
        {"Qt says hidden", with([](auto &in) { in.qtState = Qt::ApplicationHidden; }), Life::Hidden},
        {"Qt says suspended", with([](auto &in) { in.qtState = Qt::ApplicationSuspended; }), Life::Paused},
        {"session locked", with([](auto &in) { in.sessionLocked = true; }), Life::Hidden},
        {"machine going to sleep", with([](auto &in) { in.sleeping = true; }), Life::Paused},
        {"asleep while locked", with([](auto &in) { in.sleeping = in.sessionLocked = true; }), Life::Paused},
        {"ending", with([](auto &in) {
             in.detached = true;
             in.sleeping = true;
         }),
         Life::Detached},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the names makes a mismatch print as words instead of enum numbers.
        EXPECT_STREQ(appLifecycleStateName(QtAppLifecycle::stateFor(c.in)), appLifecycleStateName(c.expected));
    }
}

// The window, the login manager and the clock as a user meets them, with the home's
// local session controller listening to the lifecycle.
class DesktopAway : public ::testing::Test {
protected:
    // Installed before a test body builds its lifecycle and controller, and taken out again in
    // TearDown so that the fake time does not reach later tests.
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(DesktopAway, OnlyRealAbsenceCountsAgainstTheSession)
{
    enum class Away { Focus, Minimise, Hide, Sleep, Lock };
    struct Case {
        const char *name;
        std::chrono::seconds intoSession; // before going away
        Away away;
        std::chrono::seconds gone;
        Life whileAway;
        bool unlockedAfter;
    };
    // The rows bracket the permitted absence: 10 s away keeps the session, 20 s ends it, for a
    // window out of sight. Losing the focus is no absence at all, so 20 s of it leave the session
    // unlocked, even 200 s after it began.
    const std::vector<Case> cases = {
        {"another window for 20 s", 0s, Away::Focus, 20s, Life::Resumed, true},
        {"another window for 20 s, 200 s into the session", 200s, Away::Focus, 20s, Life::Resumed, true},
        {"minimised 10 s", 0s, Away::Minimise, 10s, Life::Hidden, true},
        {"minimised 20 s", 0s, Away::Minimise, 20s, Life::Hidden, false},
        {"hidden 20 s", 0s, Away::Hide, 20s, Life::Hidden, false},
        {"asleep 10 s", 0s, Away::Sleep, 10s, Life::Paused, true},
        {"asleep an hour", 0s, Away::Sleep, 3600s, Life::Paused, false},
        {"session locked 20 s", 0s, Away::Lock, 20s, Life::Hidden, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(320, 240);
        window.show();
        ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
        auto session = std::make_shared<FakeDesktopSession>();
        QtAppLifecycle lifecycle(session);
        ASSERT_EQ(lifecycle.state(), Life::Resumed);
        // Declared after the lifecycle, whose address it is given below, so it is destroyed before
        // it.
        ZarnSessionSecurityController controller;
        controller.startAuthenticatedSession(QStringLiteral("SESS_%1").arg(int(c.away)));
        controller.bindLifecycle(&lifecycle);
        clock->advance(c.intoSession);

        switch (c.away) {
        // Emitting Qt's signal directly keeps the row independent of a window manager really
        // moving the focus.
        case Away::Focus: Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive); break;
        case Away::Minimise: window.showMinimized(); break;
        case Away::Hide: window.hide(); break;
        case Away::Sleep: session->setSleeping(true); break;
        case Away::Lock: session->setLocked(true); break;
        }
        // For loss of focus the expected state equals the starting one, so a wait would succeed at
        // once and prove nothing.
        if (c.whileAway != Life::Resumed) {
            ASSERT_TRUE(processEventsUntil([&] { return lifecycle.state() == c.whileAway; })) << appLifecycleStateName(lifecycle.state());
        }
        // Gives an unwanted change, such as focus loss read as Hidden, the chance to arrive before
        // the state is compared.
        QCoreApplication::processEvents();
        EXPECT_STREQ(appLifecycleStateName(lifecycle.state()), appLifecycleStateName(c.whileAway));

        // The hour asleep must lock the session although monotonic time has not moved, so an
        // absence measured by the monotonic clock alone would fail that row.
        if (c.away == Away::Sleep)
            clock->suspend(c.gone); // the monotonic clock stands still while the machine sleeps
        else
            clock->advance(c.gone);

        switch (c.away) {
        case Away::Focus: Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive); break;
        case Away::Minimise: window.showNormal(); break;
        case Away::Hide: window.show(); break;
        case Away::Sleep: session->setSleeping(false); break;
        case Away::Lock: session->setLocked(false); break;
        }
        // The verdict is read only after the return to Resumed, when the controller has seen both
        // ends of the absence.
        ASSERT_TRUE(processEventsUntil([&] { return lifecycle.state() == Life::Resumed; })) << appLifecycleStateName(lifecycle.state());
        EXPECT_EQ(controller.isUnlocked(), c.unlockedAfter) << sessionStateName(controller.state());
    }
}

// The login manager's manager object and one session, on a private bus.
class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    bool lockedHint() const { return locked; }
    // Tests set this directly. That changes what a property read returns but announces nothing;
    // changes are announced through the fixture's signal().
    bool locked = false;
};

// Answers the session lookup and remembers the process id it was asked about, so a test can tell
// whether a lookup arrived and with which argument.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Zero stands for no lookup so far; a test sets it back to zero to detect a further one.
    quint32 askedPid = 0;
    // Used twice, as the answer to the lookup and as the path serve() exports the session under,
    // so the two cannot drift apart.
    QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");

public Q_SLOTS:
    // Exported slots are called over the bus by their C++ name and argument types, so renaming
    // this or changing uint would break the lookup.
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        askedPid = pid;
        return QDBusObjectPath(sessionPath);
    }
};

// Plays the login manager on a private bus, away from the machine's real one. Nothing is on offer
// until a test calls serve(), so a test can set the state beforehand or leave the manager absent
// altogether.
class LogindOnABus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns from it and also keeps the test body from running, so no test
        // goes on with an unconnected service.
        if (!bus.available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        service = bus.connect(QStringLiteral("fake-logind"));
        ASSERT_TRUE(service.isConnected());
    }
    // Exports both objects before claiming the name, so a client that finds the name owned finds
    // the objects as well.
    void serve()
    {
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerObject(manager.sessionPath, &session, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    // Builds the message by hand, so it can come from a path where no object is registered, as for
    // a session that is not ours.
    void signal(const QString &path, const QString &interfaceName, const QString &name, const QVariantList &args = {})
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interfaceName, name);
        message.setArguments(args);
        ASSERT_TRUE(service.send(message));
    }

    PrivateBus bus;
    // The class has no default constructor, so the member starts as an unconnected handle until
    // SetUp assigns the real connection.
    QDBusConnection service{QString()};
    FakeLogindManager manager;
    FakeLogindSession session;
};

TEST_F(LogindOnABus, FollowsSleepAndTheLockOfThisProcessSession)
{
    session.locked = true; // locked before the program started
    serve();
    QDBusConnection client = bus.connect(QStringLiteral("program"));
    LogindSessionMonitor monitor(client, 4242);
    // No signal has been sent yet, so the locked state can only come from reading the session's
    // LockedHint property.
    ASSERT_TRUE(processEventsUntil([&] { return monitor.locked(); }));
    EXPECT_EQ(manager.askedPid, 4242u);
    EXPECT_EQ(monitor.sessionPath(), manager.sessionPath);
    // A connection's messages are handled in order, so once this exchange is answered, what the
    // monitor sent before it has reached the bus and the signals below will not come too early.
    PrivateBus::roundTrip(client);

    const QString managerPath = QStringLiteral("/org/freedesktop/login1");
    const QString managerIface = QStringLiteral("org.freedesktop.login1.Manager");
    const QString sessionIface = QStringLiteral("org.freedesktop.login1.Session");
    struct Step {
        const char *name;
        std::function<void()> send;
        bool sleeping;
        bool locked;
    };
    // The steps build on each other, starting from the locked state above. The lock of a foreign
    // session expects no change, so its own wait ends at once; were it wrongly followed, the sleep
    // step after it would find locked set and fail.
    const std::vector<Step> steps = {
        {"unlock", [&] { signal(manager.sessionPath, sessionIface, QStringLiteral("Unlock")); }, false, false},
        {"lock", [&] { signal(manager.sessionPath, sessionIface, QStringLiteral("Lock")); }, false, true},
        {"locked hint cleared", [&] {
             signal(manager.sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    {sessionIface, QVariantMap{{QStringLiteral("LockedHint"), false}}, QStringList()});
         },
         false, false},
        {"another session locks", [&] { signal(QStringLiteral("/org/freedesktop/login1/session/_99"), sessionIface, QStringLiteral("Lock")); },
         false, false},
        {"going to sleep", [&] { signal(managerPath, managerIface, QStringLiteral("PrepareForSleep"), {true}); }, true, false},
        {"awake", [&] { signal(managerPath, managerIface, QStringLiteral("PrepareForSleep"), {false}); }, false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Signals arrive in order: a step that is ignored shows in the next one's state.
        step.send();
        EXPECT_TRUE(processEventsUntil([&] { return monitor.sleeping() == step.sleeping && monitor.locked() == step.locked; }, 2000))
            << "sleeping " << monitor.sleeping() << " locked " << monitor.locked();
    }
}

// Connecting to the system bus is a blocking exchange that also waits for any other
// bus connection Qt is making, so the program's monitor connects on a worker: it is
// there at once, and follows the login manager from when the connection is in. One
// that is gone by then drops the connection and asks nothing.
TEST_F(LogindOnABus, ConnectsOnAWorkerAndFollowsOnceTheConnectionIsIn)
{
    session.locked = true;
    serve();
    const auto uiThread = std::this_thread::get_id();
    // A gate for one connection attempt: the test opens it through release, and the worker waits
    // on released. The flags are atomic because the worker writes them while the test thread reads
    // them. The promise has to stay declared before the future that is initialised from it.
    struct Held {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> ranOnUiThread{false};
        std::atomic<bool> ran{false};
    };
    // Makes the function the monitor runs to get its connection. It refers to the gate by
    // reference, so the gate must live until the worker has run; the connection and the shared
    // future are copied in.
    auto heldConnection = [uiThread](Held &held, QDBusConnection connection) {
        return [&held, uiThread, connection, released = held.released] {
            held.ranOnUiThread = std::this_thread::get_id() == uiThread;
            // Bounded: on the user-interface thread nobody could release it.
            released.wait_for(10s);
            held.ran = true;
            return connection;
        };
    };

    Held first;
    auto monitor = LogindSessionMonitor::connectingWith(heldConnection(first, bus.connect(QStringLiteral("program"))), 4242);
    // With the gate shut the monitor already exists and answers "not locked" although the session
    // is locked, and the manager has not been asked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitor->locked()) << "followed before the connection was in";
    EXPECT_EQ(manager.askedPid, 0u);
    first.release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return monitor->locked(); }));
    EXPECT_FALSE(first.ranOnUiThread.load());
    EXPECT_EQ(manager.askedPid, 4242u);
    EXPECT_EQ(monitor->sessionPath(), manager.sessionPath);

    manager.askedPid = 0;
    Held second;
    QDBusConnection late = bus.connect(QStringLiteral("late"));
    // The monitor is destroyed while its worker is still held at the gate, which opens only
    // afterwards. The other process id would tell a late lookup from the first one.
    LogindSessionMonitor::connectingWith(heldConnection(second, late), 4343).reset();
    second.release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return second.ran.load(); }));
    // The ran flag is set before the function returns, so the worker may still be busy. Waiting
    // for the pool and running the loop lets its remaining work happen; the round trips then push
    // a stray lookup through to the fake manager and the last loop run would deliver it. Without
    // these steps the zero below could just mean "not yet".
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    PrivateBus::roundTrip(late);
    PrivateBus::roundTrip(service);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.askedPid, 0u) << "a monitor that was gone asked for its session";
}

TEST_F(LogindOnABus, NoLoginManagerMeansNeitherAsleepNorLocked)
{
    // serve() is not called here, so nobody on this bus owns the login manager's name.
    QDBusConnection client = bus.connect(QStringLiteral("program"));
    LogindSessionMonitor monitor(client, 4242);
    // The lookup fails at once: nobody owns the name and nothing is activated. Its
    // answer is in before the answer to a later call.
    PrivateBus::roundTrip(client);
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor.sessionPath().isEmpty());
    EXPECT_FALSE(monitor.sleeping() || monitor.locked());

    // A connection that was never made has to give the same quiet answers as a bus without the
    // manager.
    LogindSessionMonitor noBus(QDBusConnection(QStringLiteral("never-connected")), 4242);
    EXPECT_FALSE(noBus.sleeping() || noBus.locked());
}

} // namespace
} // namespace zarn::test

#include "desktop_lifecycle_test.moc"
