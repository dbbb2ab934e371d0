/*
 * Maps relative asset names to paths under one folder and reads them. The folder is a process-wide
 * setting; while it is empty, each call derives the default again. read() goes through path(), so
 * both refuse the same names.
 */
#include "platform/module_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace zarn {
namespace {

QString &configured()
{
    static QString dir;
    return dir;
}

} // namespace

QString ModuleAssets::directory()
{
    if (!configured().isEmpty())
        return configured();
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("data/assets"));
}

// A relative argument is resolved now, so a later change of working directory does not move it.
void ModuleAssets::setDirectory(const QString &absolutePath) { configured() = QDir::cleanPath(QDir(absolutePath).absolutePath()); }

void ModuleAssets::reset() { configured().clear(); }

QString ModuleAssets::path(const QString &relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || relativePath.contains(QLatin1Char('\\')))
        return {};
    const QString root = QDir::cleanPath(directory());
    const QString full = QDir::cleanPath(root + QLatin1Char('/') + relativePath);
    // The trailing slash matters: with root /a/assets, "../assets2/x" cleans to /a/assets2/x,
    // which a bare prefix test would accept.
    if (!full.startsWith(root + QLatin1Char('/')))
        return {};
    return full;
}

std::optional<QByteArray> ModuleAssets::read(const QString &relativePath)
{
    const QString full = path(relativePath);
    if (full.isEmpty())
        return std::nullopt;
    QFile f(full);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace zarn
