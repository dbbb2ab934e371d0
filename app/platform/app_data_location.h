#pragma once

#include <QString>

#include <optional>

namespace zarn {

// Where the product keeps its per-user files. The folder names come from the
// host's version block (company and product, build settings) and must stay stable
// from release to release: the store file lives under them.
class AppDataLocation {
public:
    // Replaces each of < > : " / \ | ? * by "_", drops trailing blanks and dots and
    // cuts to 255 characters; nothing when the result is empty.
    static std::optional<QString> cleanName(const QString &name);

    // <XDG data home>/<company>/<product>; a missing company leaves its level out,
    // a missing product becomes the executable's base name. Not created here.
    // Empty when the data home is unknown (or not absolute).
    static QString applicationSupportDirectory();
    static QString applicationSupportDirectory(const QString &dataHome, const QString &company, const QString &product);

    // <XDG config home>/<company>/<product>
    static QString userConfigDirectory();

    // Creates the missing levels of an absolute folder path, each new one 0700.
    // Returns false (errno set) when a level cannot be created.
    static bool createPrivatePath(const QString &absolutePath);
};

} // namespace zarn
