#include "frame/l10n/number_format.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zarn {
namespace {

// One card once mixed "0.08 % (fixed)", "%0,08", "%1.0" and "%0,1": every figure now
// comes from these, so a language writes all of them one way.
TEST(NumberText, PercentFollowsTheLanguageInSeparatorAndSignPlace)
{
    struct Case {
        const char *language;
        double value;
        int decimals;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"tr", 0.08, 2, "%0,08"},         {"tr", 1.0, 1, "%1,0"},          {"tr", -2.5, 1, "-%2,5"},
        {"en", 0.08, 2, "0.08%"},         {"en", 0.1, 1, "0.1%"},          {"de", 0.08, 2, "0,08\u00A0%"},
        {"fr", 12.0, 0, "12\u00A0%"},     {"pt-BR", 0.5, 1, "0,5%"},       {"ja", 0.08, 2, "0.08%"},
        {"ar", 0.08, 2, "0.08%"},         {"en", -0.0001, 2, "0.00%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.value));
        EXPECT_EQ(number_text::percent(c.value, c.decimals, QString::fromLatin1(c.language)), QString::fromUtf8(c.expected));
    }
}

TEST(NumberText, EachCoinHasItsOwnPlacesInEveryLanguage)
{
    struct Case {
        const char *language;
        double value;
        const char *coin;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"tr", 0, "USDT", "0,00 USDT"},       {"en", 1200, "USDT", "1200.00 USDT"}, {"en", 1000, "ZARN", "1000.0000 ZARN"},
        {"de", 0.002, "BTC", "0,00200000 BTC"}, {"en", 0.1, "ETH", "0.100000 ETH"},  {"tr", 12.34567, "ZARN", "12,3457 ZARN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.coin);
        EXPECT_EQ(number_text::coinAmount(c.value, QString::fromLatin1(c.coin), QString::fromLatin1(c.language)),
                  QString::fromUtf8(c.expected));
    }
    // The three cells of the balance card are one coin: one number of places.
    EXPECT_EQ(number_text::coinDecimals(QStringLiteral("USDT")), number_text::coinDecimals(QStringLiteral("usdt")));
    EXPECT_EQ(number_text::number(std::nan(""), 2, QStringLiteral("en")), QStringLiteral("-"));
}

// A machine value's exact text and the figures inside a kept line, written as the
// language writes them: the digits stay, only the point changes, and what only looks
// like a decimal (an address with dots, a date, a version, a word with digits) stays.
TEST(NumberText, ExactDecimalsAndTheFiguresOfALineFollowTheLanguage)
{
    struct Case {
        const char *language;
        const char *text;
        const char *decimal;
        const char *line;
    };
    const std::vector<Case> cases = {
        {"de", "0.00001234", "0,00001234", "0,00001234"},
        {"de", "1234.5", "1234,5", "1234,5"},
        {"tr", "-2.50", "-2,50", "-2,50"},
        {"en", "1234.5", "1234.5", "1234.5"},
        {"ja", "0.5", "0.5", "0.5"},
        {"de", "12", "12", "12"},
        {"de", "1.2.3", "1.2.3", "1.2.3"},
        {"de", "GÖNDER · 1.5000 ZARN -> ayse (tx_acc_1_2)", "GÖNDER · 1.5000 ZARN -> ayse (tx_acc_1_2)",
         "GÖNDER · 1,5000 ZARN -> ayse (tx_acc_1_2)"},
        {"de", "SENDEN · 10.00 ZARN · Gebühr 0.0100 ZARN.", "SENDEN · 10.00 ZARN · Gebühr 0.0100 ZARN.",
         "SENDEN · 10,00 ZARN · Gebühr 0,0100 ZARN."},
        {"de", "http://127.0.0.1:8545 am 25.12.2026", "http://127.0.0.1:8545 am 25.12.2026", "http://127.0.0.1:8545 am 25.12.2026"},
        {"de", "v1.2 Blok #7 ab1.5 1.5x 1,5", "v1.2 Blok #7 ab1.5 1.5x 1,5", "v1.2 Blok #7 ab1.5 1.5x 1,5"},
        {"de", "(1.25)", "(1.25)", "(1,25)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.text);
        const QString language = QString::fromLatin1(c.language);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(number_text::decimal(text, language), QString::fromUtf8(c.decimal));
        EXPECT_EQ(number_text::decimalsInLine(text, language), QString::fromUtf8(c.line));
    }
}

TEST(Amount, FixedPointWithTheAskedDecimals)
{
    struct Case {
        double value;
        int decimals;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {3.14159, 2, "3.14"}, {7, 0, "7"}, {0.5, 2, "0.50"}, {1234567.891, 3, "1234567.891"}, {-2.5, 1, "-2.5"}, {1e21, 0, "1000000000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(amount(c.value, c.decimals), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(amount(0.5), "0.50");
}

} // namespace
} // namespace zarn
