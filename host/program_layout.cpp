/*
 * Works out where the program's module, assets and fonts lie, starting from the executable's own
 * folder. The layout holds folders as configured, and absoluteIn turns them into full paths when a
 * caller needs one.
 */
#include "host/program_layout.h"

#include "host_config.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace zarn::host {

ProgramLayout programLayout(const QString &programFolder)
{
    const QString beside = QStringLiteral("data");
    if (QFileInfo(absoluteIn(programFolder, beside + QStringLiteral("/app.so"))).isFile())
        return {beside, beside + QStringLiteral("/assets"), beside + QStringLiteral("/fonts")};
    const QString modules = QString::fromUtf8(build::kInstalledModuleFolder);
    const QString data = QString::fromUtf8(build::kInstalledDataFolder);
    return {modules, data + QStringLiteral("/assets"), QString::fromUtf8(build::kInstalledFontFarm)};
}

QString ProgramLayout::moduleFile(const QString &programFolder) const
{
    // Takes the path from project(), so this and the engine's project name the same file.
    return absoluteIn(programFolder, project().modulePath);
}

QString programFolder()
{
    std::error_code ec;
    // With an error code a failed read does not throw; the working folder then stands in.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return QDir::currentPath();
    return QString::fromStdString(exe.parent_path().string());
}

QString absoluteIn(const QString &programFolder, const QString &relative)
{
    if (QDir::isAbsolutePath(relative))
        return QDir::cleanPath(relative);
    // Cleaning works on the text alone: "/opt/p/bin" with "../lib/p" gives "/opt/p/lib/p", whether
    // or not it exists.
    return QDir::cleanPath(programFolder + QLatin1Char('/') + relative);
}

} // namespace zarn::host
