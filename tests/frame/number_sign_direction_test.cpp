// A number after its sign ("#7", a block or an account) reads "#7" in a right-to-left
// sentence too: laid out, the sign stands left of its digits. Arabic showed
// "(الكتلة 7#)" where the sign was outside the value's isolate. Every Arabic, Hebrew and
// Persian text with a number sign, its values filled, is laid out as a label does.
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "support/async.h"
#include "support/l10n_support.h"

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// The left edge of the character at `index` as laid out, or nothing when it draws no glyph.
std::optional<qreal> leftOf(QTextLayout &layout, int index)
{
    const QList<QGlyphRun> runs = layout.glyphRuns(index, 1);
    if (runs.isEmpty())
        return std::nullopt;
    return runs.first().boundingRect().left();
}

// Each "#" directly before a digit (isolate marks between them allowed) whose digit is
// laid out left of it.
QStringList reversedSigns(const QString &shown)
{
    QTextLayout layout(shown);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(100000);
    layout.endLayout();
    QStringList found;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i] != QLatin1Char('#'))
            continue;
        int digit = i + 1;
        while (digit < shown.size() && shown[digit].unicode() >= 0x2066 && shown[digit].unicode() <= 0x2069)
            ++digit;
        if (digit >= shown.size() || !shown[digit].isDigit())
            continue;
        const auto sign = leftOf(layout, i);
        const auto first = leftOf(layout, digit);
        if (sign && first && *first < *sign)
            found << shown;
    }
    return found;
}

TEST(NumberSignDirection, EveryRightToLeftTextKeepsTheSignBeforeItsNumber)
{
    TurkishAgainAfterwards turkish;
    static const QRegularExpression placeholder(QStringLiteral(R"(\{(\d+)\})"));
    static const QRegularExpression signed_(QStringLiteral(R"(#(\{\d+\}|\d))"));
    int checked = 0;
    for (const char *language : {"ar", "he", "fa"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        ASSERT_EQ(ZarnLocale::instance().direction(), Qt::RightToLeft);
        const QDir dir(QStringLiteral(ZARN_SOURCE_DIR "/assets/l10n/src/") + QString::fromLatin1(language));
        QStringList reversed;
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = texts.begin(); it != texts.end(); ++it) {
                if (!it.value().isString() || !signed_.match(it.value().toString()).hasMatch())
                    continue;
                const QString source = it.key();
                int places = 0;
                for (auto m = placeholder.globalMatch(source); m.hasNext();)
                    places = std::max(places, m.next().captured(1).toInt() + 1);
                const QString shown = places ? zarnTrf(source, QStringList(places, QStringLiteral("7"))) : zarnTr(source);
                ++checked;
                reversed << reversedSigns(shown);
            }
        }
        EXPECT_TRUE(reversed.isEmpty()) << reversed.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_GT(checked, 10) << "the texts with a number sign were read";
}

} // namespace
} // namespace zarn::test
