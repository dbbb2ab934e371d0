#include "frame/l10n/text_bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Eight-byte sources that all share the low 20 bits of the standard library's unseeded
// string hash, made by running that hash backwards (it is a bijection on eight bytes):
// under a fixed hash every one of them lands on one slot, and a bundle of 20,000 takes
// a quadratic number of comparisons to load.
std::vector<std::string> collidingSources(int count)
{
    constexpr std::uint64_t mul = (std::uint64_t(0xc6a4a793u) << 32) + 0x5bd1e995u;
    std::uint64_t inv = mul; // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i)
        inv *= 2 - mul * inv;
    auto unmix = [](std::uint64_t v) { return v ^ (v >> 47); }; // its own inverse
    const std::uint64_t start = 0xc70f6907u ^ (8 * mul);
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n) {
        const std::uint64_t hash = (std::uint64_t(n) << 20) | 0x5u;
        const std::uint64_t afterLoop = unmix(unmix(hash) * inv);
        const std::uint64_t data = (afterLoop * inv) ^ start;
        const std::uint64_t word = unmix(data * inv) * inv;
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &word, 8);
        out.push_back(bytes);
    }
    return out;
}

// The bundles are the program's own files, but a slot shared by many sources must not
// make loading quadratic: the hash is seeded, so sources that collide under a fixed hash
// spread over the table.
TEST(TextBundle, SourcesThatCollideUnderAFixedHashSpreadOut)
{
    const auto sources = collidingSources(20000);
    std::size_t shared = 0;
    for (const auto &s : sources)
        shared += (std::hash<std::string_view>{}(s) & 0xFFFFF) == 0x5;
    if (shared != sources.size())
        GTEST_SKIP() << "this standard library hashes strings another way";
    ZarnTextBundle b;
    for (const auto &s : sources)
        b.put(s, "x");
    ASSERT_EQ(b.size(), 20000);
    EXPECT_LT(b.longestProbe(), 64u) << "the sources pile up on one slot";
    for (int i : {0, 9999, 19999})
        EXPECT_EQ(b.findUtf8(QByteArrayView(sources[std::size_t(i)].data(), 8)), i);
}

} // namespace
} // namespace zarn
