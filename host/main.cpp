#include "engine/engine_application.h"
#include "host/arguments.h"
#include "host/font_selection.h"
#include "host/host_main.h"
#include "platform_config.h"

int main(int argc, char **argv)
{
    // Taken before Qt removes the options it understands: the module sees every argument.
    const QStringList arguments = zarn::host::collectArguments(argc, argv);

    zarn::host::applyFontSelection(zarn::host::defaultFontFarm());
    zarn::engine::EngineApplication application(argc, argv);
    // The per-user data folder is named after these; they must stay stable.
    QCoreApplication::setOrganizationName(QString::fromUtf8(zarn::build::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(zarn::build::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zarn::build::kProductVersion));

    return zarn::host::runHostWindow(arguments);
}
