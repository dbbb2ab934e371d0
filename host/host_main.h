#pragma once

#include <QString>
#include <QStringList>

namespace zarn::host {

// Opens the main window for the module in dataFolder (relative to the program's
// folder) and runs the event loop until the window is closed. Needs the application
// object. Returns 0 after a normal close, 1 when the engine or its view cannot be
// created (no window is ever shown then).
int runHostWindow(const QStringList &arguments, const QString &dataFolder = QStringLiteral("data"));

} // namespace zarn::host
