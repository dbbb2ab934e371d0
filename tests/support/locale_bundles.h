#pragma once

#include "frame/l10n/locale.h"
#include "support/async.h"

#include <QFile>
#include <QString>

namespace zarn::test {

// The merged translation bundles as the build writes them for the program
// (<build>/bin/data/assets/l10n/zarn_l10n_<code>.json), not the fragments under
// assets/l10n/src: a screen test then reads a language exactly as the program shows it.
inline QString mergedBundlePath(const QString &code)
{
    return QStringLiteral(ZARN_RUNTIME_DIR "/data/assets/l10n/zarn_l10n_%1.json").arg(code);
}

// Points the process-wide language service at the merged bundles.
inline void useMergedBundles()
{
    ZarnLocale::instance().setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
}

// Makes code the active language, read from its merged bundle (with the English one
// behind it, as the service falls back). False when the build wrote no bundle for it.
inline bool chooseMergedLanguage(const QString &code)
{
    useMergedBundles();
    if (code != QLatin1String("tr") && !QFile::exists(mergedBundlePath(code)))
        return false;
    runTask(ZarnLocale::instance().choose(code));
    return ZarnLocale::instance().active() == code;
}

} // namespace zarn::test
