#pragma once

#include <QList>
#include <QString>

namespace zarn {

// Where a line of the text may break by the rules of the language (a UI language code:
// "ja", "my", "km", "de"...), as offsets into the text: a break before text[offset].
// Japanese breaks between phrases rather than inside words; Burmese, Khmer, Lao and
// Thai, written without spaces between words, break between words by dictionary.
// Qt's own line breaking knows none of this: it breaks Japanese between any two
// characters and Burmese inside syllables.
QList<int> zarnLineBreakOffsets(const QString &text, const QString &language);

} // namespace zarn
