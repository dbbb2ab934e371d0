#pragma once

#include <QString>
#include <QStringList>

namespace zarn {

// Translates a Turkish source text into the active UI language.
QString zarnTr(const QString &turkishSource);
// The same with numbered placeholders {0}, {1}, ... filled in one pass.
// Under a right-to-left language every value is isolated, as with zarnLtr.
QString zarnTrf(const QString &turkishSource, const QStringList &args);
// A text whose value is a count ("{0} işlem"): the bundle holds one text per plural
// category of the language, and the count picks one. The arguments fill the text as with
// zarnTrf; without arguments {0} is the count.
QString zarnTrn(const QString &turkishSource, qint64 count, const QStringList &args = {});
// The Turkish source with its {0}, {1}... places filled, not translated: a text handed
// on whole to a question or notice that translates it (matched against its source).
QString zarnFill(const QString &turkishSource, const QStringList &args);
// An address, amount or code set apart so a right-to-left sentence keeps it in its own
// order (first-strong isolate); unchanged under left-to-right languages.
QString zarnLtr(const QString &run);
// A shown text whose brackets name characters left to right ("(0-9)", "(A-Z)"): each
// bracket without a right-to-left letter is set apart as zarnLtr does, since the digits
// of "0-9" otherwise take the sentence's direction and read "9-0". Unchanged under
// left-to-right languages.
QString zarnLtrBrackets(const QString &shown);
// Words first, a code after them as a detail for support: "{words} (kod: {code})" in the
// active language, the code isolated as zarnTrf does. The words alone without a code.
QString zarnWithCode(const QString &words, const QString &code);

} // namespace zarn
