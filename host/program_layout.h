#pragma once

#include "engine/engine_project.h"

#include <QString>

namespace zarn::host {

// Where the program finds its module, the module's assets and its font farm, as
// folders relative to the program's own folder (the engine resolves them).
struct ProgramLayout {
    QString moduleFolder; // app.so and the libraries it loads
    QString assetsFolder;
    QString fontFarm;

    engine::EngineProject project() const { return engine::EngineProject(moduleFolder, assetsFolder); }
    // The module's file as the engine resolves it once the application object exists;
    // usable before that.
    QString moduleFile(const QString &programFolder) const;
};

// The build tree keeps everything in data/ beside the program. An installed program
// keeps its module in the package's library folder, its assets in the package's data
// folder and its font farm in the system's cache folder, all reached from the
// program's folder, so a tree unpacked anywhere works without an environment variable.
// data/ wins when it holds a module.
ProgramLayout programLayout(const QString &programFolder);

// The folder of the running executable with links resolved (what the engine
// resolves against); usable before the application object exists.
QString programFolder();

// The layout's folder made absolute against programFolder.
QString absoluteIn(const QString &programFolder, const QString &relative);

} // namespace zarn::host
