#include "host/host_main.h"

#include "engine/engine_project.h"
#include "host/app_window.h"

#include <QCoreApplication>

namespace zarn::host {

int runHostWindow(const QStringList &arguments, const QString &dataFolder)
{
    engine::EngineProject project(dataFolder);
    project.entrypointArguments = arguments;

    AppWindow window(project);
    if (!window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window.setQuitWhenClosed(true);
    QCoreApplication::exec();
    return 0;
}

} // namespace zarn::host
