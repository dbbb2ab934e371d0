#include "platform/shown_text.h"

#include <QChar>

#include <unicode/uchar.h>

namespace zarn {

namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kBrailleBlank = 0x2800;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;
// More in a row than any script writes: beyond them marks pile over the neighbours and
// spaces push the rest of a name out of sight.
constexpr int kMostMarksInARow = 4;
constexpr int kMostSpacesInARow = 3;

bool isVariationSelector(char32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

// What a single character is, as far as showing it goes.
enum class Shape { plain, mark, blank, unfit };

ShownTextFault faultOf(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:       // C0, DEL, C1
    case QChar::Other_Format:        // bidi controls and marks, zero-width and invisible characters, tags
    case QChar::Other_Surrogate:     // half of a pair: never text
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
        if (c != kZeroWidthNonJoiner && c != kZeroWidthJoiner)
            return ShownTextFault::control;
        return ShownTextFault::none;
    case QChar::Other_PrivateUse:    // drawn as whatever a font puts there, or as nothing
        return ShownTextFault::privateUse;
    default:
        break;
    }
    // Letters and fillers that draw nothing (U+3164, U+FFA0, U+115F, ...); variation
    // selectors choose how the character before them is drawn, as emoji need.
    if (!isVariationSelector(c) && u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return ShownTextFault::invisible;
    return ShownTextFault::none;
}

Shape shapeOf(char32_t c)
{
    if (faultOf(c) != ShownTextFault::none)
        return Shape::unfit;
    if (c == kBrailleBlank || QChar::category(c) == QChar::Separator_Space)
        return Shape::blank;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return Shape::mark;
    default:
        return Shape::plain;
    }
}

template<typename Visit>
void eachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        visit(c);
    }
}

// Counts the marks and blanks in a row before each character.
struct Runs {
    int marks = 0;
    int blanks = 0;
    // Whether the character makes a run longer than allowed.
    bool tooLong(Shape shape)
    {
        marks = shape == Shape::mark ? marks + 1 : 0;
        blanks = shape == Shape::blank ? blanks + 1 : 0;
        return marks > kMostMarksInARow || blanks > kMostSpacesInARow;
    }
};

} // namespace

ShownTextFault shownTextFault(QStringView text)
{
    ShownTextFault fault = ShownTextFault::none;
    Runs runs;
    bool visible = text.isEmpty();
    eachCodePoint(text, [&](char32_t c) {
        if (fault != ShownTextFault::none)
            return;
        if ((fault = faultOf(c)) != ShownTextFault::none)
            return;
        const Shape shape = shapeOf(c);
        visible = visible || shape != Shape::blank;
        if (runs.tooLong(shape))
            fault = shape == Shape::mark ? ShownTextFault::stackedMarks : ShownTextFault::spaceRun;
    });
    if (fault == ShownTextFault::none && !visible)
        return ShownTextFault::blank;
    return fault;
}

bool isFitToShow(QStringView text) { return shownTextFault(text) == ShownTextFault::none; }

QString shownOutsideText(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(kFirstStrongIsolate);
    Runs runs;
    eachCodePoint(text, [&](char32_t c) {
        const Shape shape = shapeOf(c);
        if (runs.tooLong(shape))
            return; // the rest of a pile of marks or a stretch of spaces is left out
        if (shape == Shape::unfit)
            out += QChar(QChar::ReplacementCharacter);
        else if (QChar::requiresSurrogates(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QChar(c);
    });
    out += QChar(kPopDirectionalIsolate);
    return out;
}

} // namespace zarn
