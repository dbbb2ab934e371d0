/*
 * Derives a project's paths from one data folder, or from separate module and assets folders, and
 * makes relative ones absolute on request.
 */
#include "engine/engine_project.h"

#include <QCoreApplication>
#include <QDir>

namespace zarn::engine {

EngineProject::EngineProject(const QString &dataFolder)
    : assetsPath(dataFolder + QStringLiteral("/assets")),
      dataFilePath(dataFolder + QStringLiteral("/icudtl.dat")),
      modulePath(dataFolder + QStringLiteral("/app.so"))
{
}

EngineProject::EngineProject(const QString &moduleFolder, const QString &assetsFolder)
    : assetsPath(assetsFolder),
      dataFilePath(moduleFolder + QStringLiteral("/icudtl.dat")),
      modulePath(moduleFolder + QStringLiteral("/app.so"))
{
}

QString EngineProject::resolve(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    // The program's folder is known only once an application object exists; before that the
    // working directory is the base. With base /opt/x, "data/app.so" gives "/opt/x/data/app.so".
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir::cleanPath(QDir(base).filePath(path));
}

} // namespace zarn::engine
