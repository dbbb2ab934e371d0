#pragma once

#include <QString>
#include <QStringList>

namespace zarn::engine {

// What the engine is asked to run: three paths relative to the program's folder,
// all inside one data folder, and the arguments for the module's default entry.
struct EngineProject {
    explicit EngineProject(const QString &dataFolder = QStringLiteral("data"));
    // The module (with the engine's data file) and its assets in folders of their own,
    // as an installed program keeps them.
    EngineProject(const QString &moduleFolder, const QString &assetsFolder);

    QString assetsPath;   // "<data>/assets": the module's assets
    QString dataFilePath; // "<data>/icudtl.dat": the engine's own data file (optional here)
    QString modulePath;   // "<data>/app.so": the application module
    QStringList entrypointArguments;

    // A project path made absolute against the folder of the running program
    // (absolute paths stay as they are).
    static QString resolve(const QString &path);
};

} // namespace zarn::engine
