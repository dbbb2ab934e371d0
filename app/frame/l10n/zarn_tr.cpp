#include "frame/l10n/zarn_tr.h"

#include "frame/l10n/dynamic_l10n.h"
#include "frame/l10n/locale.h"

namespace zarn {

QString zarnTr(const QString &turkishSource) { return ZarnLocale::instance().tr(turkishSource); }

QString zarnTrf(const QString &turkishSource, const QStringList &args)
{
    return ZarnLocale::instance().trf(turkishSource, args);
}

QString zarnTrn(const QString &turkishSource, qint64 count, const QStringList &args)
{
    return ZarnLocale::instance().trn(turkishSource, count, args);
}

QString zarnFill(const QString &turkishSource, const QStringList &args)
{
    return fillPlaceholders(turkishSource, [&args](int n) -> std::optional<QString> {
        if (n < 0 || n >= args.size())
            return std::nullopt;
        return args[n];
    });
}

QString zarnLtr(const QString &run) { return ZarnLocale::instance().ltr(run); }

} // namespace zarn
