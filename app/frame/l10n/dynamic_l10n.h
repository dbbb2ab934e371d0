#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarn {

// A Turkish source sentence with numbered placeholders ("{0}", "{1}", ...) read as a
// whole-text pattern: its literal pieces, each placeholder standing for any text.
struct ZarnSentencePattern {
    QStringList literals;   // the text before, between and after the placeholders
    QList<int> numbers;     // placeholder numbers in order of occurrence
    int literalLength = 0;  // characters outside the placeholders
    QString head;           // literal text before the first placeholder
    QString tail;           // literal text after the last placeholder

    // A cheap test that must pass before the pattern can match: most texts are told
    // apart by their first or last characters, without running (or compiling) a regex.
    static bool sentenceMayMatch(const QString &head, const QString &tail, const QString &text)
    {
        return text.size() >= head.size() + tail.size() && text.startsWith(head) && text.endsWith(tail);
    }

    // The values the placeholders stand for when the whole text matches: the literals in
    // order, case-sensitive, every value as short as the rest of the text allows (as the
    // pattern ^lit(.*?)lit...(.*?)lit\z reads it, line breaks included); nullopt when it
    // does not match.
    std::optional<QStringList> match(const QString &text) const;
};

// The literal text before the first and after the last placeholder of a source
// sentence; nullopt when it has none.
std::optional<std::pair<QString, QString>> sentenceLiteralEnds(const QString &source);

// Builds the pattern; nullopt when the sentence has no placeholder.
std::optional<ZarnSentencePattern> compileSentencePattern(const QString &source);

// Replaces every placeholder of the template in one pass over the template: text that
// a value brings in is never scanned again, so a value holding "{1}" stays as it is.
// Placeholders without a value are kept literally.
QString fillPlaceholders(const QString &templ, const std::function<std::optional<QString>(int)> &valueFor);

// Fills a matched pattern's translation with the values it matched.
QString fillFromMatch(const QString &translation, const QList<int> &numbers, const QStringList &values);

// Common Turkish phrases (tabs, buttons, balance captions) sent to a key of the
// 52-key table.
class ZarnTurkishSentenceRouter {
public:
    static std::optional<QString> keyFor(const QString &phrase);
    static const QList<QPair<QString, QString>> &phrases(); // (phrase, key) in table order
};

// Source sentences of the mining, pairing and test-chain screens with their
// translations per language.
class ZarnProdFail06DynamicL10n68 {
public:
    static std::optional<QString> lookup(const QString &lang, const QString &sentence);
    static std::optional<QString> lookupTemplate(const QString &lang, const QString &sentence);
    // The same, unfilled: the language's text and the values the sentence gave.
    struct TemplateMatch {
        QString translation;
        QList<int> numbers;
        QStringList values;
    };
    static std::optional<TemplateMatch> matchTemplate(const QString &lang, const QString &sentence);

    static const QStringList &sentences(); // the source sentences in table order
    static QStringList languages();
    static std::optional<QString> entry(const QString &lang, const QString &sentence);
};

} // namespace zarn
