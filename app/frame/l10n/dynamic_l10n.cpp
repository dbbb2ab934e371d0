#include "frame/l10n/dynamic_l10n.h"

#include "frame/l10n/l10n_tables.h"

#include <QHash>

namespace zarn {
namespace {

namespace tables = l10n_tables;

const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression re(QStringLiteral("\\{(\\d+)\\}"));
    return re;
}

struct Router {
    QList<QPair<QString, QString>> phrases;
    QHash<QString, QString> keyByPhrase;
};

const Router &router()
{
    static const Router r = [] {
        Router out;
        const auto &table = tables::kRouter;
        for (int row = 0; row < table.rows(); ++row) {
            const QString key = table.text(row, 0), phrase = table.text(row, 1);
            out.phrases.append({phrase, key});
            out.keyByPhrase.insert(phrase, key);
        }
        return out;
    }();
    return r;
}

// The source sentences and the row of each language; the translations stay in the
// compiled table (one column per sentence, after the language code) until asked for.
struct DynamicTable {
    QStringList sentences;
    QHash<QString, int> column; // sentence -> its column (a repeated sentence: the last)
    QStringList languages;
    QHash<QString, int> row;    // language -> row
};

const DynamicTable &dynamicTable()
{
    static const DynamicTable t = [] {
        DynamicTable out;
        const auto &sentences = tables::kDynamicSentences;
        for (int r = 0; r < sentences.rows(); ++r) {
            out.sentences << sentences.text(r, 0);
            out.column.insert(out.sentences.back(), r + 1);
        }
        const auto &values = tables::kDynamic;
        for (int r = 0; r < values.rows(); ++r) {
            out.languages << values.text(r, 0);
            out.row.insert(out.languages.back(), r);
        }
        return out;
    }();
    return t;
}

} // namespace

std::optional<std::pair<QString, QString>> sentenceLiteralEnds(const QString &source)
{
    // Placeholders are "{" digits "}"; scanned by hand so no regex runs here.
    qsizetype first = -1, lastEnd = -1;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] != QLatin1Char('{'))
            continue;
        qsizetype j = i + 1;
        // ASCII digits only, as \d reads them in the placeholder pattern.
        while (j < source.size() && source[j] >= QLatin1Char('0') && source[j] <= QLatin1Char('9'))
            ++j;
        if (j == i + 1 || j >= source.size() || source[j] != QLatin1Char('}'))
            continue;
        if (first < 0)
            first = i;
        lastEnd = j + 1;
        i = j;
    }
    if (first < 0)
        return std::nullopt;
    return std::pair{source.left(first), source.mid(lastEnd)};
}

std::optional<ZarnSentencePattern> compileSentencePattern(const QString &source)
{
    ZarnSentencePattern out;
    QString pattern = QStringLiteral("^");
    qsizetype last = 0;
    auto it = placeholderPattern().globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString literal = source.mid(last, m.capturedStart() - last);
        out.literalLength += int(literal.size());
        if (out.numbers.isEmpty())
            out.head = literal;
        pattern += QRegularExpression::escape(literal) + QStringLiteral("(.*?)");
        out.numbers << m.captured(1).toInt();
        last = m.capturedEnd();
    }
    if (out.numbers.isEmpty())
        return std::nullopt;
    const QString rest = source.mid(last);
    out.tail = rest;
    out.literalLength += int(rest.size());
    // \z, not "$": the match must reach the very end, also past a final line break.
    pattern += QRegularExpression::escape(rest) + QStringLiteral("\\z");
    // "." must cross line breaks.
    out.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
    return out;
}

QString fillPlaceholders(const QString &templ, const std::function<std::optional<QString>(int)> &valueFor)
{
    QString out;
    out.reserve(templ.size());
    qsizetype last = 0;
    auto it = placeholderPattern().globalMatch(templ);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(templ).mid(last, m.capturedStart() - last);
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        const auto value = ok ? valueFor(n) : std::nullopt;
        out += value ? *value : m.captured(0);
        last = m.capturedEnd();
    }
    out += QStringView(templ).mid(last);
    return out;
}

QString fillFromMatch(const QString &translation, const QList<int> &numbers, const QRegularExpressionMatch &match)
{
    return fillPlaceholders(translation, [&](int n) -> std::optional<QString> {
        // The first position that carries the number gives its value.
        const auto pos = numbers.indexOf(n);
        if (pos < 0)
            return std::nullopt;
        return match.captured(int(pos) + 1); // empty when the group took no part
    });
}

std::optional<QString> ZarnTurkishSentenceRouter::keyFor(const QString &phrase)
{
    const auto &r = router();
    const auto it = r.keyByPhrase.constFind(phrase);
    if (it == r.keyByPhrase.constEnd())
        return std::nullopt;
    return *it;
}

const QList<QPair<QString, QString>> &ZarnTurkishSentenceRouter::phrases() { return router().phrases; }

std::optional<QString> ZarnProdFail06DynamicL10n68::entry(const QString &lang, const QString &sentence)
{
    const auto &t = dynamicTable();
    const auto c = t.column.constFind(sentence);
    if (c == t.column.constEnd())
        return std::nullopt;
    const auto r = t.row.constFind(lang);
    if (r == t.row.constEnd())
        return std::nullopt;
    return tables::kDynamic.find(*r, *c);
}

std::optional<QString> ZarnProdFail06DynamicL10n68::lookup(const QString &lang, const QString &sentence)
{
    if (const auto v = entry(lang, sentence); v && !v->isEmpty())
        return v;
    if (lang != QLatin1String("tr")) {
        if (const auto v = entry(QStringLiteral("en"), sentence); v && !v->isEmpty())
            return v;
    }
    return std::nullopt;
}

std::optional<QString> ZarnProdFail06DynamicL10n68::lookupTemplate(const QString &lang, const QString &sentence)
{
    if (lang == QLatin1String("tr"))
        return std::nullopt;
    const auto &t = dynamicTable();
    auto it = t.row.constFind(lang);
    if (it == t.row.constEnd())
        it = t.row.constFind(QStringLiteral("en"));
    if (it == t.row.constEnd())
        return std::nullopt;
    const int row = *it;
    for (qsizetype i = 0; i < t.sentences.size(); ++i) {
        // The language's texts end where its row of the table does.
        if (!tables::kDynamic.has(row, int(i) + 1))
            break;
        const QString &source = t.sentences[i];
        if (!source.contains(QLatin1String("{0}")))
            continue;
        // Compiling a pattern costs far more than comparing its literal ends.
        const auto ends = sentenceLiteralEnds(source);
        if (!ends || !ZarnSentencePattern::sentenceMayMatch(ends->first, ends->second, sentence))
            continue;
        const auto compiled = compileSentencePattern(source);
        if (!compiled)
            continue;
        const auto m = compiled->pattern.match(sentence);
        if (m.hasMatch())
            return fillFromMatch(tables::kDynamic.text(row, int(i) + 1), compiled->numbers, m);
    }
    return std::nullopt;
}

const QStringList &ZarnProdFail06DynamicL10n68::sentences() { return dynamicTable().sentences; }

QStringList ZarnProdFail06DynamicL10n68::languages() { return dynamicTable().languages; }

} // namespace zarn
