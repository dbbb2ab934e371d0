/*
 * Runs the main window through to an exit status, with the arguments handed to the module inside
 * its project.
 */
#include "host/host_main.h"

#include "host/app_window.h"

#include <QCoreApplication>

#include <cstdio>

namespace zarn::host {

int runHostWindow(const QStringList &arguments, engine::EngineProject project, const QIcon &applicationIcon)
{
    project.entrypointArguments = arguments;

    // Copied, not moved: the failure message below still reads the project's modulePath.
    AppWindow window(project);
    if (!window.open(QStringLiteral("ZARN X"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "zarn_x_app: cannot start the module %s: %s\n",
                     engine::EngineProject::resolve(project.modulePath).toLocal8Bit().constData(),
                     window.errorString().toLocal8Bit().constData());
        return 1;
    }
    window.setQuitWhenClosed(true);
    if (!applicationIcon.isNull())
        window.setApplicationIconAfterReveal(applicationIcon);
    // The loop's own exit code is dropped, so the status is 0 however the loop ends.
    QCoreApplication::exec();
    return 0;
}

int runHostWindow(const QStringList &arguments, const QString &dataFolder)
{
    return runHostWindow(arguments, engine::EngineProject(dataFolder));
}

} // namespace zarn::host
