#include "engine/engine_application.h"
#include "engine/engine_project.h"
#include "host/app_window.h"
#include "host/arguments.h"
#include "platform_config.h"

int main(int argc, char **argv)
{
    // Taken before Qt removes the options it understands: the module sees every argument.
    const QStringList arguments = zarn::host::collectArguments(argc, argv);

    zarn::engine::EngineApplication application(argc, argv);
    // The per-user data folder is named after these; they must stay stable.
    QCoreApplication::setOrganizationName(QString::fromUtf8(zarn::build::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(zarn::build::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zarn::build::kProductVersion));

    zarn::engine::EngineProject project(QStringLiteral("data"));
    project.entrypointArguments = arguments;

    zarn::host::AppWindow window(project);
    if (!window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window.setQuitWhenClosed(true);
    application.exec();
    return 0;
}
