#include "host/app_window.h"

#include "host/native_plugins.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QVBoxLayout>

#include <utility>

#include <sys/stat.h>

#if QT_CONFIG(xcb)
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace zarn::host {
namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x06, 0x0E, 0x1B), base(0x0D, 0x1B, 0x2E), text(0xE6, 0xED, 0xF5);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x22, 0xD3, 0xEE));
    p.setColor(QPalette::HighlightedText, window);
    return p;
}

// Asks the window manager for a dark or light title bar (honoured by window managers
// that draw GTK-style decorations); elsewhere the frame keeps its look.
void setTitleBarVariant(QWidget *window, bool dark)
{
#if QT_CONFIG(xcb)
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *c = x11->connection();
    auto intern = [c](const char *name) -> xcb_atom_t {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    };
    const xcb_atom_t variant = intern("_GTK_THEME_VARIANT"), utf8 = intern("UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    const char *value = dark ? "dark" : "light";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), variant, utf8, 8, uint32_t(strlen(value)), value);
    xcb_flush(c);
#else
    Q_UNUSED(window);
    Q_UNUSED(dark);
#endif
}

} // namespace

AppWindow::AppWindow(engine::EngineProject project, std::unique_ptr<ColorSchemePortal> portal)
    : m_project(std::move(project)), m_portal(std::move(portal))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_portal && sessionBusAdvertised())
        m_portal = std::make_unique<ColorSchemePortal>(QDBusConnection::sessionBus());
    if (m_portal)
        QObject::connect(m_portal.get(), &ColorSchemePortal::changed, this, [this] { applySystemTheme(); });
}

bool AppWindow::sessionBusAdvertised()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat st {};
    return ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

AppWindow::~AppWindow() { m_controller.reset(); }

bool AppWindow::open(const QString &title, QPoint origin, QSize size)
{
    m_controller.reset();
    setWindowTitle(title);
    move(origin);
    resize(size);
    applySystemTheme();
    return afterCreate();
}

bool AppWindow::afterCreate()
{
    auto controller = std::make_unique<engine::ViewController>(width(), height(), m_project);
    if (!controller->engine() || !controller->view()) {
        m_error = controller->errorString();
        return false;
    }
    m_error.clear();
    m_controller = std::move(controller);
    registerNativePlugins(*m_controller->engine());
    layout()->addWidget(m_controller->view());
    m_controller->view()->setFocus();
    m_controller->engine()->setNextFrameCallback([this] { reveal(); });
    m_controller->forceRedraw();
    return true;
}

void AppWindow::setApplicationIconAfterReveal(QIcon icon)
{
    if (m_revealed)
        QGuiApplication::setWindowIcon(icon);
    else
        m_applicationIcon = std::move(icon);
}

void AppWindow::reveal()
{
    if (m_revealed)
        return;
    m_revealed = true;
    // A window shows its children before it maps itself, and showing the view announces
    // it: the first announcement connects Qt's accessibility bridge to the session bus,
    // and where no bus is advertised that starts one (a fork of the whole process).
    // Shown just after the map it comes where it does for a window without children;
    // the first paint waits for the map anyway and finds the view laid out in place.
    QWidget *view = m_controller ? m_controller->view() : nullptr;
    const bool showViewAfter = view && !view->isHidden();
    if (showViewAfter)
        view->hide();
    show();
    if (showViewAfter)
        view->show();
    if (!m_applicationIcon.isNull()) {
        // Queued behind the paint the showing asked for.
        QMetaObject::invokeMethod(
            this, [icon = std::exchange(m_applicationIcon, QIcon())] { QGuiApplication::setWindowIcon(icon); },
            Qt::QueuedConnection);
    }
}

std::optional<bool> AppWindow::systemPrefersDark()
{
    // Read once, before the module gives the application its own palette; changes
    // while running come from the settings portal.
    static const std::optional<bool> answer = readSystemPreference();
    return answer;
}

std::optional<bool> AppWindow::readSystemPreference()
{
    const QByteArray gtkTheme = qgetenv("GTK_THEME").toLower();
    if (!gtkTheme.isEmpty())
        return gtkTheme.endsWith(":dark") || gtkTheme.contains("-dark");
    // A platform theme that follows the desktop hands out its palette; Qt's built-in
    // light palette says nothing about the user's choice.
    const QPalette system = QGuiApplication::palette();
    if (system.color(QPalette::Window).lightness() < 128)
        return true;
    return std::nullopt;
}

std::optional<bool> AppWindow::preference() const
{
    if (qgetenv("GTK_THEME").isEmpty() && m_portal)
        if (const auto portal = m_portal->prefersDark())
            return portal;
    return systemPrefersDark();
}

void AppWindow::applySystemTheme()
{
    if (m_applyingTheme)
        return;
    m_applyingTheme = true;
    const auto dark = preference();
    if (dark) {
        setPalette(*dark ? darkPalette() : QGuiApplication::palette());
        setTitleBarVariant(this, *dark);
    }
    m_applyingTheme = false;
}

bool AppWindow::event(QEvent *event)
{
    if (m_controller && m_controller->engine() && m_controller->engine()->handleTopLevelEvent(event))
        return true;
    // Qt tells only top-level windows; the engine passes it on to the module.
    if (event->type() == QEvent::ApplicationFontChange && m_controller && m_controller->engine())
        m_controller->engine()->reloadSystemFonts();
    return QWidget::event(event);
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        m_controller.reset(); // stops the module and the plug-ins before the loop ends
}

} // namespace zarn::host
