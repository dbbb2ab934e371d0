#include "frame/l10n/text_bundle.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn {
namespace {

// The compact store the language service keeps a bundle in: every source found again
// after many others (the open hash grows), repeated sources, count texts and texts
// outside Latin script.
TEST(TextBundle, EntriesAreFoundAgainInFileOrderWithTheirForms)
{
    ZarnTextBundle b;
    EXPECT_EQ(b.find(u"Merhaba"), -1) << "an empty bundle finds nothing";
    for (int i = 0; i < 3000; ++i)
        b.put("kaynak " + std::to_string(i), "text " + std::to_string(i));
    b.put("Merhaba", "Hello");
    b.put("Boş", "");
    b.put("Üç {0}", "ثلاثة {0}");
    b.putForms("{0} işlem", {{"one", "{0} transaction"}, {"other", "{0} transactions"}});
    b.putForms("{0} gün", {{"few", "{0} dni"}, {"many", "{0} dni!"}});
    b.putForms("Hiç", {});
    b.put("kaynak 7", "seven"); // a repeated source keeps its place, takes the later text

    ASSERT_EQ(b.size(), 3006);
    for (int i : {0, 1, 63, 64, 2999}) {
        SCOPED_TRACE(i);
        const int e = b.find(QString::fromStdString("kaynak " + std::to_string(i)));
        ASSERT_EQ(e, i);
        EXPECT_EQ(b.source(e).toStdString(), "kaynak " + std::to_string(i));
    }
    EXPECT_EQ(b.text(b.find(u"kaynak 7")), QStringLiteral("seven"));
    EXPECT_EQ(b.text(b.find(u"Merhaba")), QStringLiteral("Hello"));
    EXPECT_TRUE(b.textIsEmpty(b.find(u"Boş")));
    EXPECT_EQ(b.text(b.find(QStringLiteral("Üç {0}"))), QStringLiteral("ثلاثة {0}"));
    EXPECT_EQ(b.find(u"merhaba"), -1) << "case counts";
    EXPECT_EQ(b.find(u"Merhaba "), -1) << "the service trims before it asks";

    struct Case {
        const char16_t *source;
        bool count;
        const char16_t *general; // the plain look-up's text
        const char16_t *category;
        std::optional<QString> form;
    };
    const Case cases[] = {
        {u"{0} işlem", true, u"{0} transactions", u"one", QStringLiteral("{0} transaction")},
        {u"{0} işlem", true, u"{0} transactions", u"few", std::nullopt},
        {u"{0} gün", true, u"{0} dni", u"many", QStringLiteral("{0} dni!")}, // no "other": the first form
        {u"Hiç", true, u"", u"other", std::nullopt},                         // written as an empty object
        {u"Merhaba", false, u"Hello", u"other", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.source).toStdString());
        const int e = b.find(QString::fromUtf16(c.source));
        ASSERT_GE(e, 0);
        EXPECT_EQ(b.isCountText(e), c.count);
        EXPECT_EQ(b.text(e), QString::fromUtf16(c.general));
        EXPECT_EQ(b.form(e, QString::fromUtf16(c.category)), c.form);
    }
    EXPECT_EQ(b.forms(b.find(u"{0} işlem")).value(QStringLiteral("other")), QStringLiteral("{0} transactions"));
    EXPECT_FALSE(b.hasForms(b.find(u"Hiç")));
}

} // namespace
} // namespace zarn
