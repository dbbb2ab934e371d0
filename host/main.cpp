#include "engine/engine_application.h"
#include "host/app_window.h"
#include "host/arguments.h"
#include "host/command_line.h"
#include "host/font_selection.h"
#include "host/host_main.h"
#include "host/png_icon.h"
#include "host/program_layout.h"
#include "host/startup_overlap.h"
#include "host_config.h"
#include "platform_config.h"

#include <QIcon>

#include <cstdio>

int main(int argc, char **argv)
{
    // Taken before Qt removes the options it understands: the module sees every argument.
    const QStringList arguments = zarn::host::collectArguments(argc, argv);
    // Answered before any window or display is needed.
    switch (zarn::host::hostRequest(arguments)) {
    case zarn::host::HostRequest::help:
        std::fputs(zarn::host::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case zarn::host::HostRequest::version:
        std::fputs(zarn::host::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case zarn::host::HostRequest::run:
        break;
    }

    const QString folder = zarn::host::programFolder();
    const zarn::host::ProgramLayout layout = zarn::host::programLayout(folder);
    // While the application object is made the fonts are chosen and, once the display
    // platform has loaded its libraries, the module maps and an advertised session bus
    // connects.
    zarn::host::StartupOverlap overlap;
    const auto cues = zarn::host::StartupOverlap::platformLoadCues(arguments);
    overlap.loadModule(layout.moduleFile(folder), cues);
    // The first cue is the platform's own library. Where no bus is advertised,
    // connecting starts one, a fork of the whole process that would stall every thread
    // here; Qt's accessibility bridge does that once the window is up.
    if (zarn::host::AppWindow::sessionBusAdvertised())
        overlap.connectSessionBus(cues.empty() ? std::string() : cues.front().library);
    overlap.chooseFonts(zarn::host::absoluteIn(folder, layout.fontFarm).toStdString());
    zarn::engine::EngineApplication application(argc, argv);
    overlap.applicationMade();
    overlap.waitForFonts(); // the application object lays out no text; the module does
    // The per-user data folder is named after these; they must stay stable.
    QCoreApplication::setOrganizationName(QString::fromUtf8(zarn::build::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(zarn::build::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zarn::build::kProductVersion));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(zarn::build::kDesktopId));
    const QIcon icon(new zarn::host::PngIconEngine(zarn::host::absoluteIn(folder, layout.assetsFolder + QStringLiteral("/images/zarn_logo_c.png"))));

    overlap.waitForModule();
    const int code = zarn::host::runHostWindow(arguments, layout.project(), icon);
    overlap.wait(); // before the application object goes
    return code;
}
