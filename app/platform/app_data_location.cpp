/*
 * Builds the per-user data and config folder paths and creates such a path on disk. Both public
 * lookups take a generic base folder, resolve its links and append the cleaned company and product
 * names; an empty base passes through as an empty result. Building a path touches nothing on disk,
 * so a caller must run createPrivatePath before writing there.
 */
#include "platform/app_data_location.h"

#include "platform_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace zarn {
namespace {

QString productName()
{
    // A name made only of dots and blanks cleans to nothing and so also ends up at the
    // executable's name.
    if (auto cleaned = AppDataLocation::cleanName(QString::fromUtf8(build::kProductName)))
        return *cleaned;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The generic location's own folder; resolved through links once so that a home
// folder reached through a link still gives a chain of real directories.
QString resolvedBase(QStandardPaths::StandardLocation location)
{
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return {};
    // canonicalFilePath is empty for a folder that does not exist yet; the absolute path then
    // serves, with its links unresolved.
    const QString canonical = QFileInfo(base).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(base).absoluteFilePath()) : canonical;
}

} // namespace

std::optional<QString> AppDataLocation::cleanName(const QString &name)
{
    static const QString kForbidden = QStringLiteral("<>:\"/\\|?*");
    QString out = name;
    for (auto &ch : out) {
        if (kForbidden.contains(ch))
            ch = QLatin1Char('_');
    }
    // This also keeps a name from climbing out of its parent: ".." loses both dots and counts as
    // no name, while "Acme. " becomes "Acme".
    while (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('.')))
        out.chop(1);
    if (out.size() > 255)
        out.truncate(255);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString AppDataLocation::applicationSupportDirectory(const QString &dataHome, const QString &company, const QString &product)
{
    // Without a home there is no folder: never fall back to the root or the working folder.
    if (dataHome.isEmpty() || !dataHome.startsWith(QLatin1Char('/')))
        return {};
    QString path = dataHome;
    // With data home "/d", no company and product "App" the result is "/d/App".
    if (auto c = cleanName(company))
        path += QLatin1Char('/') + *c;
    auto p = cleanName(product);
    path += QLatin1Char('/') + (p ? *p : QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    return QDir::cleanPath(path);
}

QString AppDataLocation::applicationSupportDirectory()
{
    return applicationSupportDirectory(resolvedBase(QStandardPaths::GenericDataLocation), QString::fromUtf8(build::kCompanyName),
                                       productName());
}

QString AppDataLocation::userConfigDirectory()
{
    return applicationSupportDirectory(resolvedBase(QStandardPaths::GenericConfigLocation), QString::fromUtf8(build::kCompanyName),
                                       productName());
}

bool AppDataLocation::createPrivatePath(const QString &absolutePath)
{
    const QString clean = QDir::cleanPath(absolutePath);
    if (!clean.startsWith(QLatin1Char('/'))) {
        errno = EINVAL;
        return false;
    }
    // Walks down from the root: "/a/b/c" is checked as "/a", then "/a/b", then "/a/b/c", so each
    // parent exists before its child is made.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        // stat follows links, so a link to a directory passes as a level. Levels that exist keep
        // the permissions they have.
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        // EEXIST is accepted because another process may create the level between stat and mkdir.
        // Any other failure leaves mkdir's errno for the caller, and levels made so far stay in
        // place.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace zarn
