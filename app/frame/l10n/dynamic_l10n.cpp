#include "frame/l10n/dynamic_l10n.h"

#include "frame/l10n/locale_table_data.h"

#include <QHash>

namespace zarn {
namespace {

using l10n_data::tableJson;
using l10n_data::toQString;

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
        const auto table = tableJson("router.json");
        for (const auto &[key, phrases] : table.items()) {
            if (!phrases.is_array())
                continue;
            for (const auto &p : phrases) {
                const QString phrase = toQString(p);
                out.phrases.append({phrase, QString::fromStdString(key)});
                out.keyByPhrase.insert(phrase, QString::fromStdString(key));
            }
        }
        return out;
    }();
    return r;
}

struct DynamicTable {
    QStringList sentences;
    QStringList languages;
    // language -> (sentence, translation) in table order
    QHash<QString, QList<QPair<QString, QString>>> ordered;
    QHash<QString, QHash<QString, QString>> byLanguage;
};

const DynamicTable &dynamicTable()
{
    static const DynamicTable t = [] {
        DynamicTable out;
        const auto &j = tableJson("dynamic.json");
        const auto sentences = j.value("sentences", nlohmann::ordered_json::array());
        const auto values = j.value("values", nlohmann::ordered_json::object());
        for (const auto &s : sentences)
            out.sentences << toQString(s);
        for (const auto &[lang, texts] : values.items()) {
            if (!texts.is_array())
                continue;
            const QString code = QString::fromStdString(lang);
            out.languages << code;
            auto &list = out.ordered[code];
            auto &map = out.byLanguage[code];
            const auto n = std::min<std::size_t>(texts.size(), std::size_t(out.sentences.size()));
            for (std::size_t i = 0; i < n; ++i) {
                const QString translation = toQString(texts.at(i));
                list.append({out.sentences[qsizetype(i)], translation});
                map.insert(out.sentences[qsizetype(i)], translation);
            }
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
    const auto l = t.byLanguage.constFind(lang);
    if (l == t.byLanguage.constEnd())
        return std::nullopt;
    const auto v = l->constFind(sentence);
    if (v == l->constEnd())
        return std::nullopt;
    return *v;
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
    auto it = t.ordered.constFind(lang);
    if (it == t.ordered.constEnd())
        it = t.ordered.constFind(QStringLiteral("en"));
    if (it == t.ordered.constEnd())
        return std::nullopt;
    for (const auto &[source, translation] : *it) {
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
            return fillFromMatch(translation, compiled->numbers, m);
    }
    return std::nullopt;
}

const QStringList &ZarnProdFail06DynamicL10n68::sentences() { return dynamicTable().sentences; }

QStringList ZarnProdFail06DynamicL10n68::languages() { return dynamicTable().languages; }

} // namespace zarn
