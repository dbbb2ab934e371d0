#include "frame/l10n/search_fold.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Searches fold the Turkish capitals as a Turkish reader does and treat the dotted and
// dotless i as one letter, so English tickers are found too.
TEST(SearchFold, TurkishIAndEnglishCapitalsMatchEitherWay)
{
    struct Case {
        const char *text;
        const char *query;
        bool found;
    };
    const Case cases[] = {
        {"İSTANBUL şubesi", "istanbul", true},
        {"İSTANBUL şubesi", "İstanbul", true},
        {"ISTANBUL", "ıstanbul", true},
        {"ıspanak", "ISPANAK", true},
        {"I\u0307STANBUL", "istanbul", true}, // decomposed İ
        {"MATIC", "matic", true},
        {"Bitcoin", "BİTCOİN", true},
        {"ŞEKER ÇAY ĞÜÖ", "şeker çay ğüö", true},
        {"Straße", "STRASSE", false}, // unit by unit: no expansion
        {"ZARN", "zarnx", false},
        {"", "a", false},
        {"anything", "", true},
        {"abc", "bc", true},
        {"aab", "ab", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.query);
        const QString text = QString::fromUtf8(c.text);
        const QString folded = zarnSearchFold(QString::fromUtf8(c.query));
        EXPECT_EQ(zarnSearchContains(text, folded), c.found);
        EXPECT_EQ(zarnSearchFold(text).contains(folded), c.found) << "folding both sides agrees";
    }
}

} // namespace
} // namespace zarn
