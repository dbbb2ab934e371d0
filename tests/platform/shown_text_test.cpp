/*
 * Checks which text is fit to show and how unfit text is made showable. isFitToShow() gives a yes
 * or no, shownTextFault() gives the reason, and shownOutsideText() returns the text with bad
 * characters replaced or long runs cut, wrapped in directional isolates. The first test goes
 * through single characters, the second through whole names and runs at their limits, and both
 * check that ordinary writing is left as it is.
 */
#include "platform/shown_text.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// U+2068 opens an isolate and U+2069 closes it, so the direction of the wrapped text cannot
// reorder what stands around it.
QString isolated(const QString &text) { return QChar(0x2068) + text + QChar(0x2069); }

// Characters that hide text or turn how the text around them reads are not fit to show;
// the text of any script, with the joiners its writing needs, is.
TEST(ShownText, ControlsSeparatorsAndFormatCharactersAreNotFitToShow)
{
    struct Case {
        const char *what;
        // A full code point, because U+E0041 does not fit in one 16-bit unit.
        char32_t c;
    };
    // The isolate characters are unfit inside the text although isolated() adds them around it: a
    // name with its own U+2069 could close the wrapper early.
    const std::vector<Case> unfit = {
        {"NUL", 0x0000},
        {"line feed", 0x000A},
        {"escape", 0x001B},
        {"delete", 0x007F},
        {"C1 next line", 0x0085},
        {"C1 control sequence introducer", 0x009B},
        {"soft hyphen", 0x00AD},
        {"Arabic letter mark", 0x061C},
        {"zero-width space", 0x200B},
        {"left-to-right mark", 0x200E},
        {"right-to-left mark", 0x200F},
        {"line separator", 0x2028},
        {"paragraph separator", 0x2029},
        {"left-to-right embedding", 0x202A},
        {"right-to-left override", 0x202E},
        {"word joiner", 0x2060},
        {"left-to-right isolate", 0x2066},
        {"first-strong isolate", 0x2068},
        {"pop directional isolate", 0x2069},
        {"byte-order mark", 0xFEFF},
        {"interlinear annotation anchor", 0xFFF9},
        {"tag letter", 0xE0041},
    };
    for (const auto &c : unfit) {
        SCOPED_TRACE(c.what);
        // Code points above U+FFFF become a surrogate pair, all others a single unit.
        const QString one = QChar::requiresSurrogates(c.c) ? QString::fromUcs4(&c.c, 1) : QString(QChar(char16_t(c.c)));
        const QString text = QStringLiteral("Fire") + one + QStringLiteral("fox");
        EXPECT_FALSE(isFitToShow(text));
        // The expected text holds one replacement character for each bad code point, also where
        // that code point takes two units.
        EXPECT_EQ(shownOutsideText(text), isolated(QStringLiteral("Fire") + QChar(QChar::ReplacementCharacter) + QStringLiteral("fox")));
    }
    // The array has no terminating zero, so the view below is given its length of 3.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_FALSE(isFitToShow(QStringView(lone, 3))) << "half of a surrogate pair";

    // The emoji needs the zero-width joiner and the Persian word the non-joiner, so both pass
    // although the zero-width space is refused. The empty string is fit and comes back as just the
    // two isolates.
    for (const char *text : {"Firefox (linux)", "متصفح", "דפדפן", "ブラウザ", "👩‍💻 laptop", "می‌خواهم", "Ünal’ın MacBook’u", ""}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        EXPECT_TRUE(isFitToShow(t));
        EXPECT_EQ(shownOutsideText(t), isolated(t)) << "kept as it stands, set apart";
    }
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Builds text from numbers, so that characters nobody can see in an editor stay readable in the
// tables.
QString fromCodePoints(std::initializer_list<char32_t> points)
{
    QString out;
    for (const char32_t c : points)
        out += QString::fromUcs4(&c, 1);
    return out;
}

// A name that draws nothing, piles marks over its neighbours or pushes the rest out
// of sight with spaces is no name to show, whatever its characters' class; each is
// refused with its reason. What scripts, emoji and ordinary names need stays fit.
TEST(ShownText, InvisiblePrivateUsePiledMarksAndLongBlanksAreNotFitToShow)
{
    using F = ShownTextFault;
    // One letter with four marks is the largest pile that is still fit; one more mark makes it
    // stackedMarks.
    const QString marks4 = QStringLiteral("e") + fromCodePoints({0x0301, 0x0302, 0x0303, 0x0304});
    struct Case {
        const char *what;
        QString text;
        F fault;
    };
    // Fillers are invisible even when they are the whole text, while text made only of spaces or
    // braille blanks is blank. A run is counted across kinds of space, so two em spaces and two
    // braille blanks together make four and fail, while three spaces pass. An empty string has no
    // fault.
    const std::vector<Case> cases = {
        {"Hangul filler only", fromCodePoints({0x3164, 0x3164, 0x3164}), F::invisible},
        {"halfwidth Hangul filler", QStringLiteral("Fire") + fromCodePoints({0xFFA0}) + QStringLiteral("fox"), F::invisible},
        {"Hangul choseong filler", fromCodePoints({0x115F}), F::invisible},
        {"Hangul jungseong filler", QStringLiteral("a") + fromCodePoints({0x1160}), F::invisible},
        {"combining grapheme joiner", QStringLiteral("a") + fromCodePoints({0x034F}) + QStringLiteral("b"), F::invisible},
        {"Khmer invisible vowel", QStringLiteral("a") + fromCodePoints({0x17B4}), F::invisible},
        {"braille blanks only", fromCodePoints({0x2800, 0x2800}), F::blank},
        {"one wide space only", fromCodePoints({0x3000}), F::blank},
        {"spaces only", QStringLiteral("  "), F::blank},
        {"a run of four ideographic spaces", QStringLiteral("a") + fromCodePoints({0x3000, 0x3000, 0x3000, 0x3000}) + QStringLiteral("b"),
         F::spaceRun},
        {"a run of em spaces and braille blanks", QStringLiteral("a") + fromCodePoints({0x2003, 0x2800, 0x2003, 0x2800}) + QStringLiteral("b"),
         F::spaceRun},
        {"five stacked marks", marks4 + fromCodePoints({0x0305}), F::stackedMarks},
        {"a pile of forty marks", QStringLiteral("Z") + QString(40, QChar(0x0336)), F::stackedMarks},
        {"five enclosing marks", QStringLiteral("a") + QString(5, QChar(0x20DD)), F::stackedMarks},
        {"private use", QStringLiteral("Fire") + fromCodePoints({0xE000}) + QStringLiteral("fox"), F::privateUse},
        {"supplementary private use", fromCodePoints({0xF0000}), F::privateUse},
        {"a control still", QStringLiteral("a\x1b"), F::control},
        {"a bidi override still", QStringLiteral("a") + fromCodePoints({0x202E}), F::control},
        // Fit.
        {"four marks", marks4, F::none},
        {"Vietnamese, decomposed", QString::fromUtf8("Vie\u0302\u0323t Nam"), F::none},
        {"Hebrew with points", QString::fromUtf8("שָׁלוֹם"), F::none},
        {"Thai with a vowel and a tone mark", QString::fromUtf8("น้ำ"), F::none},
        {"Devanagari", QString::fromUtf8("क्षत्रिय लैपटॉप"), F::none},
        {"emoji with a variation selector", QString::fromUtf8("\u2764\uFE0F laptop"), F::none},
        {"emoji with joiners", QString::fromUtf8("👩‍💻 laptop"), F::none},
        {"three spaces", QStringLiteral("a   b"), F::none},
        {"an ideographic space", QString::fromUtf8("私の\u3000パソコン"), F::none},
        {"a Hangul name", QString::fromUtf8("내 노트북"), F::none},
        {"empty", QString(), F::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as numbers so that a mismatch prints the two values.
        EXPECT_EQ(int(shownTextFault(c.text)), int(c.fault));
        // Text is fit exactly when no fault is found, so the two functions may not disagree.
        EXPECT_EQ(isFitToShow(c.text), c.fault == F::none);
    }
    // Shown, a filler stands as a replacement and a pile or a stretch is cut at its run.
    EXPECT_EQ(shownOutsideText(fromCodePoints({0x3164})), isolated(QString(QChar(QChar::ReplacementCharacter))));
    // Of the forty marks four stay, and the letter behind the pile is kept.
    EXPECT_EQ(shownOutsideText(QStringLiteral("Z") + QString(40, QChar(0x0336)) + QStringLiteral("a")),
              isolated(QStringLiteral("Z") + QString(4, QChar(0x0336)) + QStringLiteral("a")));
    // Ten wide spaces are cut to three, the longest run that is fit.
    EXPECT_EQ(shownOutsideText(QStringLiteral("a") + QString(10, QChar(0x3000)) + QStringLiteral("b")),
              isolated(QStringLiteral("a") + QString(3, QChar(0x3000)) + QStringLiteral("b")));
}

} // namespace
} // namespace zarn::test
