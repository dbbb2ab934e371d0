#include "engine/engine_application.h"
#include "host/arguments.h"
#include "host/command_line.h"
#include "host/font_selection.h"
#include "host/host_main.h"
#include "host/program_layout.h"
#include "host/startup_overlap.h"
#include "host_config.h"
#include "platform_config.h"

#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace {

// The window icon, read from its file as the PNG it is whenever the window system asks
// for it, and not kept. A QIcon made from the file name asks every installed image
// plug-in whether it reads the file, which loads all of them (and Qt SVG) before the
// first window; one made from a picture holds the decoded picture for the whole run.
class PngIconEngine final : public QIconEngine {
public:
    explicit PngIconEngine(QString path) : m_path(std::move(path))
    {
        QImageReader header(m_path, "png");
        header.setAutoDetectImageFormat(false);
        m_size = header.size();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        QImageReader file(m_path, "png");
        file.setAutoDetectImageFormat(false);
        const QImage image = file.read();
        if (image.isNull() || image.size() == size)
            return QPixmap::fromImage(image);
        return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return m_size.isValid() ? m_size.scaled(size.boundedTo(m_size), Qt::KeepAspectRatio) : QSize();
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return m_size.isValid() ? QList<QSize>{m_size} : QList<QSize>{};
    }
    bool isNull() override { return !m_size.isValid(); }
    QIconEngine *clone() const override { return new PngIconEngine(*this); }
    QString key() const override { return QStringLiteral("zarn-png"); }

private:
    QString m_path;
    QSize m_size;
};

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
    // The module maps, and the fonts are chosen, while the application object is made.
    zarn::host::StartupOverlap overlap;
    overlap.loadModule(layout.moduleFile(folder));
    overlap.chooseFonts(zarn::host::absoluteIn(folder, layout.fontFarm).toStdString());
    zarn::engine::EngineApplication application(argc, argv);
    overlap.waitForFonts(); // the application object lays out no text; the module does
    overlap.connectSessionBus();
    // The per-user data folder is named after these; they must stay stable.
    QCoreApplication::setOrganizationName(QString::fromUtf8(zarn::build::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(zarn::build::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zarn::build::kProductVersion));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(zarn::build::kDesktopId));
    const QIcon icon(new PngIconEngine(zarn::host::absoluteIn(folder, layout.assetsFolder + QStringLiteral("/images/zarn_logo_c.png"))));

    overlap.waitForModule();
    const int code = zarn::host::runHostWindow(arguments, layout.project(), icon);
    overlap.wait(); // before the application object goes
    return code;
}
