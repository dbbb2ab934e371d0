#include "frame/l10n/dynamic_l10n.h"

#include "frame/l10n/l10n_tables.h"

#include <QHash>

namespace zarn {
namespace {

namespace tables = l10n_tables;

// Calls found(start, end, digits) for each placeholder "{" digits "}" of the text, left
// to right and not overlapping; ASCII digits only, as \d reads them in a pattern without
// Unicode properties. Scanned by hand: no regular expression engine is needed (or loaded)
// for a look-up.
template<typename Found>
void forEachPlaceholder(QStringView text, Found found)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('{'))
            continue;
        qsizetype j = i + 1;
        while (j < text.size() && text[j] >= QLatin1Char('0') && text[j] <= QLatin1Char('9'))
            ++j;
        if (j == i + 1 || j >= text.size() || text[j] != QLatin1Char('}'))
            continue;
        found(i, j + 1, text.mid(i + 1, j - i - 1));
        i = j;
    }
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
    qsizetype first = -1, lastEnd = -1;
    forEachPlaceholder(source, [&](qsizetype start, qsizetype end, QStringView) {
        if (first < 0)
            first = start;
        lastEnd = end;
    });
    if (first < 0)
        return std::nullopt;
    return std::pair{source.left(first), source.mid(lastEnd)};
}

std::optional<ZarnSentencePattern> compileSentencePattern(const QString &source)
{
    ZarnSentencePattern out;
    qsizetype last = 0;
    forEachPlaceholder(source, [&](qsizetype start, qsizetype end, QStringView digits) {
        const QString literal = source.mid(last, start - last);
        out.literalLength += int(literal.size());
        if (out.numbers.isEmpty())
            out.head = literal;
        out.literals << literal;
        out.numbers << digits.toInt(); // 0 when it does not fit, as before
        last = end;
    });
    if (out.numbers.isEmpty())
        return std::nullopt;
    const QString rest = source.mid(last);
    out.tail = rest;
    out.literalLength += int(rest.size());
    out.literals << rest;
    return out;
}

std::optional<QStringList> ZarnSentencePattern::match(const QString &text) const
{
    if (literals.size() < 2 || !text.startsWith(literals.front()) || !QStringView(text).isValidUtf16())
        return std::nullopt;
    // The last literal ends the text; the values and the literals between them lie in
    // what is left before it.
    const QString &last = literals.back();
    const qsizetype end = text.size() - last.size();
    qsizetype pos = literals.front().size();
    if (end < pos || !QStringView(text).mid(end).startsWith(last))
        return std::nullopt;
    // Each literal at its first place after the one before: a later place leaves less
    // room for the rest, so if any placement matches this one does, and it gives every
    // value as short as it can be. One pass over the text, never a search again.
    QStringList captures;
    captures.reserve(numbers.size());
    for (qsizetype next = 1; next + 1 < literals.size(); ++next) {
        const QString &literal = literals[next];
        const qsizetype at = QStringView(text).left(end).indexOf(literal, pos);
        if (at < 0)
            return std::nullopt;
        captures.append(text.mid(pos, at - pos));
        pos = at + literal.size();
    }
    captures.append(text.mid(pos, end - pos));
    return captures;
}

QString fillPlaceholders(const QString &templ, const std::function<std::optional<QString>(int)> &valueFor)
{
    QString out;
    out.reserve(templ.size());
    qsizetype last = 0;
    forEachPlaceholder(templ, [&](qsizetype start, qsizetype end, QStringView digits) {
        out += QStringView(templ).mid(last, start - last);
        bool ok = false;
        const int n = digits.toInt(&ok);
        const auto value = ok ? valueFor(n) : std::nullopt;
        out += value ? *value : QStringView(templ).mid(start, end - start).toString();
        last = end;
    });
    out += QStringView(templ).mid(last);
    return out;
}

QString fillFromMatch(const QString &translation, const QList<int> &numbers, const QStringList &values)
{
    return fillPlaceholders(translation, [&](int n) -> std::optional<QString> {
        // The first position that carries the number gives its value.
        const auto pos = numbers.indexOf(n);
        if (pos < 0)
            return std::nullopt;
        return values.value(pos);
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
    const auto m = matchTemplate(lang, sentence);
    if (!m)
        return std::nullopt;
    return fillFromMatch(m->translation, m->numbers, m->values);
}

std::optional<ZarnProdFail06DynamicL10n68::TemplateMatch> ZarnProdFail06DynamicL10n68::matchTemplate(const QString &lang,
                                                                                                     const QString &sentence)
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
        if (const auto values = compiled->match(sentence))
            return TemplateMatch{tables::kDynamic.text(row, int(i) + 1), compiled->numbers, *values};
    }
    return std::nullopt;
}

const QStringList &ZarnProdFail06DynamicL10n68::sentences() { return dynamicTable().sentences; }

QStringList ZarnProdFail06DynamicL10n68::languages() { return dynamicTable().languages; }

} // namespace zarn
