/*
 * Checks how the window picks up the desktop's dark or light preference and how a font change
 * reaches the module's widgets. The portal tests run a fake settings service and the reader under
 * test on two connections to a private bus, so the real desktop has no say. Both ends live in the
 * test's thread, so answers and signals arrive only while events are processed, and the tests wait
 * on conditions instead of checking at once. Environment variables and the application font are
 * shared by the whole process and are put back after use.
 */
#include <gtest/gtest.h>

#include "host/app_window.h"
#include "host/color_scheme_portal.h"
#include "support/async.h"
#include "support/private_bus.h"

#include <QApplication>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace zarn::test {
namespace {

using host::AppWindow;
using host::ColorSchemePortal;

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
// The window colour that marks the dark palette; the tests compare against it to tell whether dark
// is applied.
const QColor kDarkWindow(0x06, 0x0E, 0x1B);

engine::EngineProject echoProject()
{
    return engine::EngineProject(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA));
}

TEST(ColorScheme, PortalValuesMeanDarkLightOrNothing)
{
    struct Case {
        const char *name;
        QVariant value;
        std::optional<bool> expected;
    };
    // The type counts as well as the number: 1u is an unsigned variant and means dark, while a
    // plain 1 is a signed one and means nothing. An extra variant layer around 1u is unwrapped
    // first.
    const std::vector<Case> cases = {
        {"prefer dark", QVariant::fromValue(1u), true},
        {"prefer light", QVariant::fromValue(2u), false},
        {"no preference", QVariant::fromValue(0u), std::nullopt},
        {"unknown value", QVariant::fromValue(7u), std::nullopt},
        {"wrapped once more, as Read answers", QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), true},
        {"a signed number is not the portal's", QVariant::fromValue(1), std::nullopt},
        {"text", QVariant(QStringLiteral("prefer-dark")), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorSchemePortal::fromValue(c.value), c.expected);
    }
}

// The desktop portal's settings interface, answering what the test sets.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Must stay unsigned, since a signed value is not accepted as a preference. 1 is dark, 2 is
    // light, 0 is no preference.
    uint colorScheme = 0;
    // One "group key" entry per Read, so a test can see exactly what was asked and how often.
    QStringList asked;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        asked << group + QLatin1Char(' ') + key;
        // The portal wraps the value in a second variant here.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme))));
    }
};

// Gives each test a bus of its own, with one connection playing the desktop and one for the code
// under test. Serving the portal is left to the test, because one of them needs a bus without it.
// The bus is declared first and so is destroyed last, after the connections and the portal object
// that use it.
class PortalOnABus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        service = bus.connect(QStringLiteral("fake-portal"));
        client = bus.connect(QStringLiteral("program"));
        ASSERT_TRUE(service.isConnected() && client.isConnected());
    }
    void serve()
    {
        // The object goes up before the name is claimed, so whoever finds the name finds something
        // that answers.
        ASSERT_TRUE(service.registerObject(kPortalPath, &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void settingChanged(const QString &group, const QString &key, uint value)
    {
        // The signal carries the value in one variant, unlike the answer to Read, which has two;
        // the reader has to cope with both. A successful send means only that the message was
        // queued, not that the client has seen it.
        QDBusMessage message = QDBusMessage::createSignal(kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"));
        message << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        ASSERT_TRUE(service.send(message));
    }

    PrivateBus bus;
    // QDBusConnection has no default constructor, so these start as unconnected placeholders until
    // SetUp replaces them.
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    FakeSettingsPortal portal;
};

TEST_F(PortalOnABus, TheWindowFollowsTheDesktopsColourScheme)
{
    portal.colorScheme = 1;
    serve();
    auto reader = std::make_unique<ColorSchemePortal>(client);
    // The window takes over the reader, so this plain pointer is kept to look at it and is good
    // only while the window lives.
    ColorSchemePortal *seen = reader.get();
    AppWindow window(echoProject(), std::move(reader));
    ASSERT_TRUE(processEventsUntil([&] { return seen->settled(); }));
    // Comparing the whole list also proves that the setting was read just once.
    EXPECT_EQ(portal.asked, QStringList{QStringLiteral("org.freedesktop.appearance color-scheme")});
    EXPECT_EQ(seen->prefersDark(), true);
    EXPECT_EQ(window.preference(), true);
    EXPECT_EQ(window.palette().color(QPalette::Window), kDarkWindow);
    // Messages of one connection are handled in order, so a completed round trip means that what
    // the client sent before it has reached the bus by the time the first signal goes out.
    PrivateBus::roundTrip(client);

    struct Step {
        const char *name;
        QString group;
        QString key;
        uint value;
        bool dark; // the window afterwards
    };
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    // The steps build on each other. The two middle ones carry 1, which would turn the window dark
    // if the key or the group were not compared, so light has to survive them.
    const std::vector<Step> steps = {
        {"switched to light", appearance, QStringLiteral("color-scheme"), 2, false},
        {"another setting", appearance, QStringLiteral("accent-color"), 1, false},
        {"another group", QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1, false},
        {"back to dark", appearance, QStringLiteral("color-scheme"), 1, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Signals come in order: an ignored one shows in the next step's state.
        settingChanged(step.group, step.key, step.value);
        EXPECT_TRUE(processEventsUntil([&] { return seen->prefersDark() == step.dark; }, 2000));
        EXPECT_EQ(window.palette().color(QPalette::Window) == kDarkWindow, step.dark);
    }
}

// The portal is not served here, so the read has no one to answer it. The reader must still
// settle, with no preference, and leave the palette as it was.
TEST_F(PortalOnABus, WithoutAPortalNothingChanges)
{
    auto reader = std::make_unique<ColorSchemePortal>(client);
    ColorSchemePortal *seen = reader.get();
    AppWindow window(echoProject(), std::move(reader));
    // Taken before events run, so a change made when the read ends would show.
    const QPalette before = window.palette();
    ASSERT_TRUE(processEventsUntil([&] { return seen->settled(); }));
    EXPECT_EQ(seen->prefersDark(), std::nullopt);
    // A theme named in the environment can supply a preference by itself, so the check holds only
    // without one.
    if (qgetenv("GTK_THEME").isEmpty()) {
        EXPECT_EQ(window.preference(), std::nullopt) << "the offscreen platform's light default says nothing";
    }
    EXPECT_EQ(window.palette(), before);

    // With a connection that does not exist there is nothing to wait for: the reader is settled
    // straight from the constructor, with no events processed.
    ColorSchemePortal noBus(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_TRUE(noBus.settled());
    EXPECT_EQ(noBus.prefersDark(), std::nullopt);
}

// A session that names no bus gets no portal, so nothing asks libdbus to start one.
TEST(ColorScheme, ThePortalIsAskedOnlyWhereTheSessionNamesABus)
{
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir withSocket, withFile, empty;
    ASSERT_TRUE(withSocket.isValid() && withFile.isValid() && empty.isValid());
    // The socket is bound, which creates the "bus" entry in the folder, but does not listen. The
    // case that uses it therefore shows that an existing socket is enough and no connection is
    // tried.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(withSocket.filePath(QStringLiteral("bus")));
    // Strictly less leaves room for the closing zero, which the zeroed struct already holds.
    ASSERT_LT(socketPath.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Has the same name as the socket but is an ordinary file, so a check for mere existence would
    // be caught.
    QFile file(withFile.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        const char *name;
        QByteArray address; // empty: unset
        QString runtime;    // empty: unset
        bool advertised;
    };
    const Case cases[] = {
        {"address named", "unix:path=/nonexistent/bus", QString(), true},
        {"runtime bus socket", QByteArray(), withSocket.path(), true},
        {"runtime folder without a bus", QByteArray(), empty.path(), false},
        {"a plain file called bus", QByteArray(), withFile.path(), false},
        {"neither", QByteArray(), QString(), false},
    };
    // Both variables are set or unset for each case, so nothing carries over from the one before.
    // The loop uses EXPECT only, and the ASSERTs come before the environment is touched; an ASSERT
    // in here could return without restoring it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", c.address);
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        EXPECT_EQ(AppWindow::sessionBusAdvertised(), c.advertised);
        if (!c.advertised) {
            // Built only where no bus is advertised; the preference then has to come from the
            // system's own hint.
            AppWindow window(echoProject());
            EXPECT_FALSE(window.hasPortal());
            EXPECT_EQ(window.preference(), AppWindow::systemPrefersDark());
        }
    }
    ::close(fd);
    // A null value means the variable was not set, which differs from set but empty, so the test
    // is isNull and not isEmpty.
    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    restore("XDG_RUNTIME_DIR", savedRuntime);
}

// Counts the application font changes a widget is told about.
class FontChangeProbe : public QObject {
public:
    int told = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationFontChange)
            ++told;
        // False lets the event go on to the widget, so watching does not change what the module
        // gets.
        return false;
    }
};

TEST(AppWindowFonts, AChangedApplicationFontReachesTheModule)
{
    AppWindow window(echoProject());
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(640, 480)));
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    auto *label = window.findChild<QLabel *>(QStringLiteral("echo-arguments"));
    ASSERT_NE(label, nullptr);
    QWidget *moduleRoot = label;
    // Climbs from a known label to the widget directly under the controller's view, which is the
    // root of the module's own widgets. It also stops at a widget without a parent.
    while (moduleRoot->parentWidget() && moduleRoot->parentWidget() != window.viewController()->view())
        moduleRoot = moduleRoot->parentWidget();
    FontChangeProbe probe;
    moduleRoot->installEventFilter(&probe);

    const QFont saved = QApplication::font();
    QFont bigger = saved;
    // The size is -1 for a font set in pixels, so 14 is used then; otherwise a 9 point font
    // becomes 12. Either way the font differs from the saved one, as an equal font might cause no
    // change event.
    bigger.setPointSizeF(saved.pointSizeF() > 0 ? saved.pointSizeF() + 3 : 14);
    QApplication::setFont(bigger);
    QCoreApplication::processEvents();
    // At least one, because the number of notices for a single change is not fixed.
    EXPECT_GE(probe.told, 1) << "the module's root hears of the new font";
    // The font belongs to the whole application, so later tests would inherit the bigger one.
    QApplication::setFont(saved);
    moduleRoot->removeEventFilter(&probe);
    window.close();
}

} // namespace
} // namespace zarn::test

#include "theme_and_fonts_test.moc"
