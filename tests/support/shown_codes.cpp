/*
 * Finds tooltips that show the user a machine code in place of words. bareCodeTooltips walks root
 * and its descendants, bare judges each tooltip, and wordsBeforeDetail first cuts off a trailing
 * code detail, so that a code standing there is not counted.
 */
#include "support/shown_codes.h"

#include "frame/l10n/zarn_tr.h"

#include <QRegularExpression>
#include <QWidget>

namespace zarn::test {

namespace {

const QRegularExpression &codeToken()
{
    // An underscore is required, so a plain upper-case word such as USD passes.
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9])(?:[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+|[a-z]+(?:_[A-Za-z]+)+)(?![A-Za-z0-9])"));
    return re;
}

// The words of a tooltip in the detail form, or none when it is not in that form.
std::optional<QString> wordsBeforeDetail(const QString &tip)
{
    // The form as the active language writes it, isolates included.
    const QString form = zarnWithCode(QStringLiteral("\x01"), QStringLiteral("\x02"));
    const qsizetype w = form.indexOf(QLatin1Char('\x01'));
    const qsizetype c = form.indexOf(QLatin1Char('\x02'));
    if (w < 0 || c < w)
        return std::nullopt;
    const QString prefix = form.left(w);
    const QString middle = form.mid(w + 1, c - w - 1);
    const QString suffix = form.mid(c + 1);
    if (!tip.startsWith(prefix) || !tip.endsWith(suffix))
        return std::nullopt;
    // The last middle counts, so words that hold the same text stay whole. With the form "{words}
    // (code: {code})", "Waiting (code: PHASE_1)" has it at 7 and gives "Waiting".
    const qsizetype at = tip.lastIndexOf(middle, tip.size() - suffix.size() - 1);
    if (at < prefix.size())
        return std::nullopt;
    return tip.mid(prefix.size(), at - prefix.size());
}

bool bare(const QString &tip)
{
    static const QRegularExpression oneWord(QStringLiteral("\\A[a-z]+\\z"));
    const std::optional<QString> words = wordsBeforeDetail(tip);
    const QString shown = words.value_or(tip).trimmed();
    // A detail with nothing before it leaves the user just the code.
    if (words && shown.isEmpty())
        return true;
    return codeToken().match(shown).hasMatch() || oneWord.match(shown).hasMatch();
}

} // namespace

QStringList bareCodeTooltips(QWidget *root)
{
    QStringList out;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    // findChildren leaves root itself out.
    all.prepend(root);
    for (QWidget *w : all) {
        const QString tip = w->toolTip();
        if (tip.isEmpty() || !bare(tip))
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        out << name + QStringLiteral(": ") + tip;
    }
    return out;
}

} // namespace zarn::test
