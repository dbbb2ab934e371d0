#include "engine/engine_application.h"
#include "host/arguments.h"
#include "host/command_line.h"
#include "host/font_selection.h"
#include "host/host_main.h"
#include "host/program_layout.h"
#include "host_config.h"
#include "platform_config.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>

namespace {

// The window icon, read as the PNG it is: a QIcon made from the file name asks every
// installed image plug-in whether it reads the file, which loads all of them (and Qt SVG)
// before the first window.
QIcon windowIcon(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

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
    zarn::host::applyFontSelection(zarn::host::absoluteIn(folder, layout.fontFarm).toStdString());
    zarn::engine::EngineApplication application(argc, argv);
    // The per-user data folder is named after these; they must stay stable.
    QCoreApplication::setOrganizationName(QString::fromUtf8(zarn::build::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(zarn::build::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zarn::build::kProductVersion));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(zarn::build::kDesktopId));
    QGuiApplication::setWindowIcon(windowIcon(zarn::host::absoluteIn(folder, layout.assetsFolder + QStringLiteral("/images/zarn_logo_c.png"))));

    return zarn::host::runHostWindow(arguments, layout.project());
}
