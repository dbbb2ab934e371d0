#pragma once

#include "engine/engine_project.h"
#include "engine/view_controller.h"
#include "host/color_scheme_portal.h"

#include <QIcon>
#include <QWidget>

#include <memory>
#include <optional>

namespace zarn::host {

// The main window: hosts the engine's view over its whole area, registers the native
// plug-ins, and stays hidden until the engine has drawn its first frame. It follows
// the desktop's light or dark preference while it runs, and has the engine take up
// a changed application font.
class AppWindow final : public QWidget {
public:
    // No portal: the settings portal on the session bus, where one is advertised.
    explicit AppWindow(engine::EngineProject project, std::unique_ptr<ColorSchemePortal> portal = nullptr);
    ~AppWindow() override;

    // Origin and size in logical pixels; Qt applies the screen's scale, so the window
    // covers the same share of the screen at every DPI. False when the engine or its
    // view cannot be created (the window then never shows).
    bool open(const QString &title, QPoint origin, QSize size);
    void setQuitWhenClosed(bool quit) { setAttribute(Qt::WA_QuitOnClose, quit); }
    // The application's window icon, given once the window has drawn its first frame:
    // the window system asks for every size of it as the window is made, which held
    // the first window back by some 5 ms.
    void setApplicationIconAfterReveal(QIcon icon);

    engine::ViewController *viewController() const { return m_controller.get(); }
    bool revealed() const { return m_revealed; }
    // Why the last open() failed; empty after a successful one.
    QString errorString() const { return m_error; }

    // True when the desktop asks for dark applications (GTK_THEME, or the palette of a
    // platform theme that follows the desktop); nothing when it cannot be told.
    static std::optional<bool> systemPrefersDark();
    static std::optional<bool> readSystemPreference(); // uncached, for tests
    // GTK_THEME when set, else the settings portal's colour scheme, else the start-up
    // palette; nothing when none of them tells.
    std::optional<bool> preference() const;
    // With no preference nothing changes (the title bar keeps its look).
    void applySystemTheme();
    // Whether the session names a message bus: DBUS_SESSION_BUS_ADDRESS, or the socket
    // $XDG_RUNTIME_DIR/bus. Where none is, asking for the session bus has libdbus start
    // dbus-launch for this display (a new bus, which holds no desktop portal), in the
    // window's way: some 4 ms before the first frame. The colour scheme then comes from
    // GTK_THEME and the palette alone.
    static bool sessionBusAdvertised();
    bool hasPortal() const { return m_portal != nullptr; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool afterCreate();
    void reveal();

    engine::EngineProject m_project;
    std::unique_ptr<ColorSchemePortal> m_portal;
    std::unique_ptr<engine::ViewController> m_controller;
    bool m_revealed = false;
    QIcon m_applicationIcon;
    QString m_error;
    bool m_applyingTheme = false;
};

} // namespace zarn::host
