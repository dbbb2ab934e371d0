#include "host/app_window.h"

#include "host/native_plugins.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QVBoxLayout>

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

} // namespace

AppWindow::AppWindow(engine::EngineProject project) : m_project(std::move(project))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
    if (!controller->engine() || !controller->view())
        return false;
    m_controller = std::move(controller);
    registerNativePlugins(*m_controller->engine());
    layout()->addWidget(m_controller->view());
    m_controller->view()->setFocus();
    m_controller->engine()->setNextFrameCallback([this] { reveal(); });
    m_controller->forceRedraw();
    return true;
}

void AppWindow::reveal()
{
    if (m_revealed)
        return;
    m_revealed = true;
    show();
}

std::optional<bool> AppWindow::systemPrefersDark()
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

void AppWindow::applySystemTheme()
{
    if (m_applyingTheme)
        return;
    m_applyingTheme = true;
    const auto dark = systemPrefersDark();
    if (dark)
        setPalette(*dark ? darkPalette() : QGuiApplication::palette());
    m_applyingTheme = false;
}

bool AppWindow::event(QEvent *event)
{
    if (m_controller && m_controller->engine() && m_controller->engine()->handleTopLevelEvent(event))
        return true;
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)
        applySystemTheme();
    return QWidget::event(event);
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        m_controller.reset(); // stops the module and the plug-ins before the loop ends
}

} // namespace zarn::host
