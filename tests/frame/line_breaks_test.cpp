// Lines break where the language breaks them: between phrases in Japanese, between
// words in Burmese and Khmer, at spaces elsewhere; a short text keeps to one line.
#include "frame/kit/wrapped_label.h"
#include "frame/l10n/line_breaks.h"
#include "frame/l10n/locale.h"

#include "support/async.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// A sample sentence of one language and a word from it; the word has to occur in the text, because
// the first test looks it up and asserts a hit.
struct Case {
    const char *language;
    const char *text;
    const char *inside; // a word no line may split
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"ja", "アカウントをお持ちでないですか?", "でない"},
        {"my", "အကောင့် မရှိသေးပါသလား။", "သလား"},
        {"km", "មិនទាន់មានគណនីមែនទេ?", "គណនី"},
        {"de", "Noch kein Konto vorhanden?", "Konto"},
    };
    return all;
}

class LineBreaks : public ::testing::Test {
protected:
    // The service comes from instance() and outlives a test, so Turkish is chosen again
    // afterwards; otherwise the last sample's language would carry over into the next test.
    void TearDown() override { test::runTask(ZarnLocale::instance().choose(QStringLiteral("tr"))); }
    // Loading comes before choosing, since loading may bring up a stored language and would then
    // replace the choice made here.
    static void use(const char *language)
    {
        auto &locale = ZarnLocale::instance();
        locale.setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
        test::runTask(locale.load());
        test::runTask(locale.choose(QString::fromLatin1(language)));
    }
};

TEST_F(LineBreaks, TheLanguageBreaksBetweenWordsAndPhrasesNeverInsideOne)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.language);
        const QString text = QString::fromUtf8(c.text);
        const QString word = QString::fromUtf8(c.inside);
        const QList<int> allowed = zarnLineBreakOffsets(text, QString::fromLatin1(c.language));
        ASSERT_FALSE(allowed.isEmpty()) << "the language gives break opportunities";
        const int from = int(text.indexOf(word));
        ASSERT_GE(from, 0);
        // Breaks at the two edges of the word are allowed. In the German sample Konto starts at 10
        // and is 5 long, so 10 and 15 pass while 11 to 14 fail.
        for (int at : allowed)
            EXPECT_FALSE(at > from && at < from + word.size()) << "a break inside the word at " << at;
    }
}

TEST_F(LineBreaks, TheLabelWrapsAtTheLanguagesBreaksAndKeepsToOneLineWithRoom)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.language);
        use(c.language);
        const QString text = QString::fromUtf8(c.text);
        const QList<int> allowed = zarnLineBreakOffsets(text, QString::fromLatin1(c.language));
        ZarnWrappedLabel label(text);
        EXPECT_EQ(label.fullText(), text);
        const int one = label.sizeHint().width();
        EXPECT_GE(one, label.fontMetrics().horizontalAdvance(text));
        EXPECT_EQ(label.linesAt(one), QStringList{text}) << "one line at the width it asks for";
        EXPECT_LT(label.sizeHint().height(), 2 * label.fontMetrics().lineSpacing());
        // Narrower, down to the longest piece it will not break: every line starts at a
        // break of the language, fits the width, and together they are the text.
        const int least = label.minimumSizeHint().width();
        // Equal widths would leave the loop below without a single pass, and the wrapping would go
        // unchecked.
        ASSERT_LT(least, one);
        for (int width = least; width < one; width += 4) {
            SCOPED_TRACE(width);
            const QStringList lines = label.linesAt(width);
            EXPECT_GE(lines.size(), 2);
            int at = 0;
            for (const QString &line : lines) {
                // The search goes on from the end of the previous line, so a repeated piece is not
                // found too early and a blank left out at a break is stepped over: after "Noch
                // kein", which ends at 9, "Konto" is found at 10.
                at = int(text.indexOf(line, at));
                ASSERT_GE(at, 0) << line.toStdString();
                EXPECT_TRUE(at == 0 || allowed.contains(at)) << "a line starts inside a word at " << at;
                EXPECT_LE(label.fontMetrics().horizontalAdvance(line), width);
                at += int(line.size());
            }
            EXPECT_EQ(label.heightForWidth(width), int(lines.size()) * label.fontMetrics().lineSpacing());
        }
    }
}

} // namespace
} // namespace zarn
