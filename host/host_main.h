#pragma once

#include "engine/engine_project.h"

#include <QIcon>
#include <QString>
#include <QStringList>

namespace zarn::host {

// Opens the main window for the project's module and runs the event loop until the
// window is closed. Needs the application object. The icon, when given, becomes the
// application's window icon once the window has drawn its first frame. Returns 0
// after a normal close, 1 when the engine or its view cannot be created (no window
// is ever shown then; the reason goes to standard error).
int runHostWindow(const QStringList &arguments, engine::EngineProject project, const QIcon &applicationIcon = {});

// The same for a module kept with its assets in dataFolder (relative to the
// program's folder, or absolute).
int runHostWindow(const QStringList &arguments, const QString &dataFolder = QStringLiteral("data"));

} // namespace zarn::host
