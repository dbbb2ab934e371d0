#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarn {

// Where the module's assets folder is: the engine hands it to the module at start
// (data/assets beside the program); until then, or without an engine, the same
// folder is derived from the program's location. Tests point it at the source tree.
class ModuleAssets {
public:
    static QString directory();
    static void setDirectory(const QString &absolutePath);
    static void reset();

    // Absolute path of an asset given relative to the folder ("l10n/zarn_l10n_en.json");
    // empty for absolute paths and paths that climb out of the folder.
    static QString path(const QString &relativePath);
    // The asset's bytes, or nothing when it is missing, unreadable or outside the folder.
    static std::optional<QByteArray> read(const QString &relativePath);
};

} // namespace zarn
