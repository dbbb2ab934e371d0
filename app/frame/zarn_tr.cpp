/*
 * Returns source texts as they stand and fills their numbered placeholders from a list.
 */
#include "frame/zarn_tr.h"

namespace zarn {

// Until the language service is wired in: the source text itself.
QString zarnTr(const QString &turkishSource) { return turkishSource; }

// With the single argument BTC, "{0} / {5}" becomes "BTC / {5}": a number out of range stays as
// written. Inserted text is not scanned again.
QString zarnTrf(const QString &turkishSource, const QStringList &args)
{
    QString out;
    out.reserve(turkishSource.size());
    for (qsizetype i = 0; i < turkishSource.size(); ++i) {
        if (turkishSource[i] == QLatin1Char('{')) {
            const qsizetype close = turkishSource.indexOf(QLatin1Char('}'), i + 1);
            if (close > i + 1) {
                bool ok = false;
                const int n = turkishSource.mid(i + 1, close - i - 1).toInt(&ok);
                if (ok && n >= 0 && n < args.size()) {
                    out += args[n];
                    i = close;
                    continue;
                }
            }
        }
        out += turkishSource[i];
    }
    return out;
}

} // namespace zarn
