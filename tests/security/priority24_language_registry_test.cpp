/*
 * Checks the compiled-in table of 24 languages, the lookup of a row by code, and the detection of
 * a language from text. Table texts are compared as UTF-8 bytes where an editor or a normalising
 * step could change them unseen. Detection is driven by a case list that fixes the chosen code,
 * the ambiguous flag and the ordered candidates, and the short form of the detector must agree
 * with the detailed one.
 */
#include "security/priority24_language_registry.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using Registry = ZarnPriority24LanguageRegistry;

TEST(Priority24LanguageRegistry, TwentyFourRowsCompiledInAsWritten)
{
    const auto &all = Registry::all();
    ASSERT_EQ(all.size(), 24u);
    // Order counts: each code is compared with the row at the same index.
    const QStringList codes = {"en", "hi", "zh", "pt-BR", "fil", "vi", "tr", "bn", "mr", "te", "ta", "ur",
                               "es", "id", "gu", "pa", "kn", "ml", "fa", "ha", "yo", "ig", "or", "as"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(codes[int(i)].toStdString());
        EXPECT_EQ(all[i].code, codes[int(i)]);
        EXPECT_EQ(all[i].localeTag, all[i].speechLocaleTag);
        // Only Urdu and Persian are right-to-left; a new right-to-left row would need adding here.
        EXPECT_EQ(all[i].rtl, all[i].code == QLatin1String("ur") || all[i].code == QLatin1String("fa"));
    }
    // Byte-exact: the UTF-8 of the written texts, with no normalisation (the bytes below
    // were written out by hand from the language table).
    const auto &igbo = Registry::byCode(QStringLiteral("ig"));
    // The literal is split after \x99 because a hex escape takes in every hex digit that follows,
    // and the e of the next word is one. The Yoruba literals below are split for the same reason.
    EXPECT_EQ(igbo.connectionLostText.toUtf8(),
              QByteArray("Njik\xe1\xbb\x8d kw\xe1\xbb\xa5s\xe1\xbb\x8br\xe1\xbb\x8b. Na-anwa \xe1\xbb\x8dz\xe1\xbb\x8d "
                         "n\xe2\x80\x99" "enwegh\xe1\xbb\x8b nsogbu."))
        << "typographic apostrophe U+2019 kept";
    const auto &yoruba = Registry::byCode(QStringLiteral("yo"));
    EXPECT_EQ(yoruba.nativeName.toUtf8(), QByteArray("Yor\xc3\xb9" "b\xc3\xa1"));
    EXPECT_EQ(yoruba.greeting.toUtf8(),
              QByteArray("P\xe1\xba\xb9\xcc\x80l\xe1\xba\xb9\xcc\x81 o, ZARN AI ti \xe1\xb9\xa3" "et\xc3\xa1n."))
        << "dot below precomposed, tone marks combining";
    // Decomposing must alter the greeting, which shows that the stored text still holds
    // precomposed letters. A table saved in decomposed form would fail here.
    EXPECT_NE(yoruba.greeting.normalized(QString::NormalizationForm_D), yoruba.greeting);
    const auto &english = Registry::byCode(QStringLiteral("en"));
    EXPECT_EQ(english.greeting, QStringLiteral("Hello, ZARN AI is ready."));
    EXPECT_EQ(english.walletLabel, QStringLiteral("ZARN Wallet"));
    EXPECT_EQ(english.connectionLostText, QStringLiteral("Connection lost. Retrying safely."));
    EXPECT_EQ(Registry::byCode(QStringLiteral("zh")).nativeName, QString::fromUtf8("中文 (普通话)"));
}

TEST(Priority24LanguageRegistry, ByCodeTrimsAndIgnoresCase)
{
    EXPECT_EQ(Registry::byCode(QStringLiteral(" PT-br ")).code, QStringLiteral("pt-BR"));
    EXPECT_EQ(Registry::byCode(QStringLiteral(" PT-br ")).nativeName, QString::fromUtf8("Português (Brasil)"));
    // An unlisted code and a null string both fall back to the English row.
    EXPECT_EQ(Registry::byCode(QStringLiteral("de")).code, QStringLiteral("en"));
    EXPECT_EQ(Registry::byCode(QString()).code, QStringLiteral("en"));
    EXPECT_EQ(Registry::byCode(QStringLiteral("FIL")).localeTag, QStringLiteral("fil-PH"));
}

TEST(Priority24LanguageRegistry, DetectionByScriptMarkersAndHints)
{
    struct Case {
        QString text;
        const char *code;
        bool ambiguous;
        QStringList candidates;
    };
    const auto u = [](const char *s) { return QString::fromUtf8(s); };
    // A language-specific marker settles a shared script: ळ gives mr with no ambiguity, while पैसा
    // has none and stays hi, ambiguous. Another script can outrank a shared one, so one Tamil
    // letter after पैसा gives ta. The danda U+0964 alone counts as no script and gives en. When
    // Urdu and Persian markers meet, the code is fa although ur leads the candidates, so the code
    // is not always the first candidate. In Latin text, karo. suggests hi despite the full stop,
    // but chai please stays en.
    const std::vector<Case> cases = {
        {QString(), "en", true, {"en"}},
        {u("  \t "), "en", true, {"en"}},
        {u("你好"), "zh", false, {"zh"}},
        {u("मी आहे"), "mr", false, {"mr", "hi"}},
        {u("ळ"), "mr", false, {"mr", "hi"}},
        {u("नमस्ते दोस्त"), "hi", false, {"hi", "mr"}},
        {u("यह अच्छा है"), "hi", false, {"hi", "mr"}},
        {u("नमस्कार, नमस्ते"), "hi", true, {"hi", "mr"}},
        {u("पैसा"), "hi", true, {"hi", "mr"}},
        {u("पैसा த"), "ta", false, {"ta"}},
        {u("\u0964\u0964"), "en", false, {"en"}},
        {u("ਸਤ"), "pa", false, {"pa"}},
        {u("નમસ્તે"), "gu", false, {"gu"}},
        {u("ନମସ୍କାର"), "or", false, {"or"}},
        {u("నమస్కారం"), "te", false, {"te"}},
        {u("ನಮಸ್ಕಾರ"), "kn", false, {"kn"}},
        {u("നമസ്കാരം"), "ml", false, {"ml"}},
        {u("নমস্কাৰ"), "as", false, {"as", "bn"}},
        {u("ৱালেট"), "as", false, {"as", "bn"}},
        {u("হ্যালো"), "bn", false, {"bn", "as"}},
        {u("আমার"), "bn", false, {"bn", "as"}},
        {u("আমি"), "bn", true, {"bn", "as"}},
        {u("سلام"), "fa", true, {"ur", "fa"}},
        {u("یہ ٹھیک ہے"), "ur", false, {"ur", "fa"}},
        {u("آماده است"), "fa", false, {"fa", "ur"}},
        {u("می\u200Cخواهم"), "fa", false, {"fa", "ur"}},
        {u("ہے آماده"), "fa", true, {"ur", "fa"}},
        {u("سلام 你"), "zh", false, {"zh"}},
        {u("Merhaba dünya"), "tr", false, {"tr"}},
        {u("cüzdanı aç"), "tr", false, {"tr"}},
        {u("Xin chào bạn"), "vi", false, {"vi"}},
        {u("Kya haal hai"), "hi", true, {"hi", "en"}},
        {u("karo."), "hi", true, {"hi", "en"}},
        {u("chai please"), "en", false, {"en"}},
        {u("my wallet"), "en", false, {"en"}},
        {u("hello \U0001F600"), "en", false, {"en"}},
        {u("\U00020000"), "en", false, {"en"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto r = Registry::detectLanguageWithDisambiguation(c.text);
        // A code is expected even for ambiguous or blank text, so callers must read the flag to
        // tell a guess from a decision.
        EXPECT_EQ(r.languageCode, QString::fromLatin1(c.code));
        EXPECT_EQ(r.ambiguous, c.ambiguous);
        EXPECT_EQ(r.candidates, c.candidates);
        EXPECT_EQ(Registry::detectLanguageFromText(c.text), QString::fromLatin1(c.code));
    }
    // A lone surrogate is one code point of its own and settles nothing.
    EXPECT_EQ(Registry::detectLanguageFromText(QString(QChar(0xD800)) + QStringLiteral("x")), QStringLiteral("en"));
}

} // namespace
} // namespace zarn
