/*
 * Gives callers free functions over the shared ZarnLocale, so they need not fetch the instance
 * themselves. Most calls pass straight through; zarnFill works without the locale, and
 * zarnLtrBrackets edits a text that is already translated.
 */
#include "frame/l10n/zarn_tr.h"

#include "frame/l10n/dynamic_l10n.h"
#include "frame/l10n/locale.h"

#include <QRegularExpression>

#include <algorithm>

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
        // A number without an argument yields no value instead of reading past the list: with two
        // arguments, {2} gets nullopt.
        if (n < 0 || n >= args.size())
            return std::nullopt;
        return args[n];
    });
}

QString zarnLtr(const QString &run) { return ZarnLocale::instance().ltr(run); }

QString zarnWithCode(const QString &words, const QString &code)
{
    if (code.isEmpty())
        return words;
    return zarnTrf(QStringLiteral("{0} (kod: {1})"), {words, code});
}

QString zarnLtrBrackets(const QString &shown)
{
    const ZarnLocale &locale = ZarnLocale::instance();
    if (locale.direction() != Qt::RightToLeft)
        return shown;
    // Matches only brackets with none inside, so "(a (b))" gives "(b)".
    static const QRegularExpression bracket(QStringLiteral("\\([^()]*\\)"));
    QString out;
    qsizetype from = 0;
    for (auto it = bracket.globalMatch(shown); it.hasNext();) {
        const auto m = it.next();
        const QString run = m.captured();
        const bool own = std::any_of(run.begin(), run.end(), [](QChar c) {
            return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
        });
        // Leaving from where it is keeps this bracket in the text: the next piece or the tail
        // copies it unchanged.
        if (own)
            continue;
        out += QStringView(shown).mid(from, m.capturedStart() - from);
        out += ZarnLocale::isolated(run);
        from = m.capturedEnd();
    }
    // With nothing isolated, from is still 0 and this copies the whole text, so the comparison
    // below finds no change and nothing is reported.
    out += QStringView(shown).mid(from);
    // Reported like a filled text: the language answered it, only its order was set.
    if (out != shown && locale.lookupObserver())
        locale.lookupObserver()(locale.active(), shown, out, ZarnLocale::Lookup::translated);
    return out;
}

} // namespace zarn
