#include "platform/shown_text.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

QString isolated(const QString &text) { return QChar(0x2068) + text + QChar(0x2069); }

// Characters that hide text or turn how the text around them reads are not fit to show;
// the text of any script, with the joiners its writing needs, is.
TEST(ShownText, ControlsSeparatorsAndFormatCharactersAreNotFitToShow)
{
    struct Case {
        const char *what;
        char32_t c;
    };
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
        const QString one = QChar::requiresSurrogates(c.c) ? QString::fromUcs4(&c.c, 1) : QString(QChar(char16_t(c.c)));
        const QString text = QStringLiteral("Fire") + one + QStringLiteral("fox");
        EXPECT_FALSE(isFitToShow(text));
        EXPECT_EQ(shownOutsideText(text), isolated(QStringLiteral("Fire") + QChar(QChar::ReplacementCharacter) + QStringLiteral("fox")));
    }
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_FALSE(isFitToShow(QStringView(lone, 3))) << "half of a surrogate pair";

    for (const char *text : {"Firefox (linux)", "متصفح", "דפדפן", "ブラウザ", "👩‍💻 laptop", "می‌خواهم", "Ünal’ın MacBook’u", ""}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        EXPECT_TRUE(isFitToShow(t));
        EXPECT_EQ(shownOutsideText(t), isolated(t)) << "kept as it stands, set apart";
    }
}

} // namespace
} // namespace zarn::test
