/*
 * Checks the localization tables against lists and quoted texts written out here by hand, so a
 * changed, dropped or reordered entry makes a test fail. The expected language codes and keys are
 * built once as constants by split(), and the tests share them read-only. The tests cover the
 * language table, the keyed tables, a set of exact texts, and finally the phrase router and the
 * sentence table with its numbered placeholders. No test depends on another having run first. Most
 * checks sit in loops, where SCOPED_TRACE adds the language or key in hand to the failure message.
 */
#include "frame/l10n/dynamic_l10n.h"
#include "frame/l10n/keyed_translations.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Turns a space-separated literal into a list, keeping the order of the words. Skipping empty
// parts means a doubled or trailing space where two literals join adds no empty entry. The input
// is read as Latin-1, which is enough for the ASCII codes and keys used here.
QStringList split(const char *words) { return QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// Order matters: the list is compared whole with the language table, so a new language has to be
// added at the same position in both. The keyed-table test also loops over it, so each code added
// here needs a full set of texts there too.
const QStringList kCodes = split(
    "tr en de fr es ar ru zh-Hans zh-Hant ja ko pt-BR pt-PT it nl pl az uk hi id vi th fa he ur bn ms fil sv no da fi el cs ro "
    "hu bg hr sr sk kk uz ka sw am ps ckb ta te mr gu kn ml pa my km ne si mn ky hy sq sl et lv lt ca af");

const QStringList k52Keys = split(
    "wallet exchange swap vault settings send receive security balance total_balance available_balance locked_balance history "
    "language system participation markets favorites pools buy sell market_order limit_order open_orders cancel_order "
    "no_open_orders insufficient_balance deposit withdraw qr_website_login approve_login reject verify biometric_login sign_in "
    "create_account username password copy cancel confirm close save search add_coin add_asset network_status backup_recovery "
    "notifications safe_logout loading demo_mode_banner");

// Eleven of these keys also occur in k52Keys; only the last three do not. The tables are looked up
// separately, so the same key may carry a different text in each.
const QStringList k14Keys = split("wallet exchange swap vault settings send receive security balance history language authenticator "
                                  "recovery_24_words press_back_again_exit");

const QStringList k8Keys = split("multichain_testnet network_status estimated_unverified_fee spam_token_warning nft_safe_preview "
                                 "tx_risk_simulation token_allowances trusted_device_auth");

// Compared in order with keys100(). Each key added here also needs a Turkish and an English text,
// and no other language unless the language check in the hundred-key test is changed as well.
const QStringList k100Keys = split(
    "settings system language language_subtitle language_save_error press_back_again_exit search_language_hint testnet_warning back "
    "back_to_login nav_wallet nav_exchange nav_send nav_swap nav_participation nav_settings welcome_headline welcome_subtitle "
    "welcome_pending_notice welcome_resume btn_sign_in btn_create_account btn_recover_wallet login_headline email_label "
    "password_label password_confirm_label forgot_password no_account_question sign_up_link login_invalid_credentials "
    "storage_error storage_unavailable biometric_title biometric_subtitle biometric_btn_enable biometric_btn_sign_in "
    "biometric_pair_once biometric_multi_account_guard biometric_hardware_unavailable biometric_failed_locked "
    "biometric_prompt_reason step_prefix reg_step1_title reg_step1_subtitle email_invalid_format email_valid_format_note "
    "pwd_rule_min_length pwd_rule_upper pwd_rule_lower pwd_rule_digit pwd_rule_special pwd_strength_0 pwd_strength_1 "
    "pwd_strength_2 pwd_strength_3 pwd_strength_4 pwd_match_ok pwd_match_fail pwd_confirm_wait_main terms_label "
    "terms_required_error btn_continue show_password hide_password reg_step2_title reg_step2_desc btn_verify btn_resend_code "
    "btn_change_email reg_step3_title reg_step3_desc phone_label btn_send_sms btn_verify_continue reg_step4_title "
    "reg_step4_desc reg_step4_warning btn_saved_mnemonic reg_step4b_title reg_step4b_desc word_suffix btn_verify_finish "
    "reg_success_title reg_success_subtitle check_email_verified check_phone_verified check_wallet_created "
    "check_words_confirmed btn_enter_zarn forgot_title forgot_warn_1 forgot_warn_2 btn_recover_24_words recover_desc "
    "recover_email_optional recover_mnemonic_label recover_new_pwd recover_new_pwd_confirm btn_recover_submit");

// Collects the numbered placeholders of a text, such as {0}, repeats included. Sorting removes the
// effect of word order: "{1} of {0}" and "{0} / {1}" both give {0}, {1}, while a text that drops
// or repeats one gives a different list.
QStringList placeholders(const QString &text)
{
    QStringList out;
    auto it = QRegularExpression(QStringLiteral("\\{\\d+\\}")).globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(0);
    out.sort();
    return out;
}

// Walks the table once, gathering codes and right-to-left codes in table order, then compares both
// lists whole. A second pass looks up chosen languages by code and checks their names exactly.
TEST(LocaleTables, LanguageTableHasTheSixtyEightLanguagesInOrderWithNames)
{
    QStringList codes;
    QStringList rtl;
    QSet<QString> ownNames;
    for (const auto &row : ZarnLocaleTables::languages()) {
        SCOPED_TRACE(row.code.toStdString());
        codes << row.code;
        EXPECT_FALSE(row.name.trimmed().isEmpty());
        EXPECT_FALSE(row.english.trimmed().isEmpty());
        EXPECT_TRUE(row.dir == QLatin1String("ltr") || row.dir == QLatin1String("rtl"));
        // Tested before the insert below; the other way round, each name would find itself and
        // fail.
        EXPECT_FALSE(ownNames.contains(row.name)) << "two languages share the name " << row.name.toStdString();
        ownNames.insert(row.name);
        if (row.dir == QLatin1String("rtl"))
            rtl << row.code;
    }
    EXPECT_EQ(codes, kCodes);
    // The expected codes stand in the order they have in kCodes, since rtl is filled while walking
    // the table.
    EXPECT_EQ(rtl, split("ar fa he ur ps ckb"));

    struct Row {
        const char *code, *name, *english;
    };
    // The names hold non-Latin text, so they are decoded as UTF-8 below, while the codes are plain
    // ASCII.
    for (const Row r : {Row{"tr", "Türkçe", "Turkish"}, Row{"en", "English", "English"}, Row{"ar", "العربية", "Arabic"},
                        Row{"fa", "فارسی", "Persian"}, Row{"he", "עברית", "Hebrew"}, Row{"ur", "اردو", "Urdu"},
                        Row{"ps", "پښتو", "Pashto"}, Row{"ckb", "کوردیی ناوەندی", "Kurdish (Sorani)"},
                        Row{"zh-Hans", "简体中文", "Chinese (Simplified)"}, Row{"zh-Hant", "繁體中文", "Chinese (Traditional)"},
                        Row{"pt-BR", "Português (Brasil)", "Portuguese (Brazil)"},
                        Row{"pt-PT", "Português (Portugal)", "Portuguese (Portugal)"},
                        Row{"az", "Azərbaycan dili", "Azerbaijani"}, Row{"no", "Norsk", "Norwegian"}}) {
        SCOPED_TRACE(r.code);
        const auto *info = ZarnLocaleTables::language(QString::fromLatin1(r.code));
        // A fatal check, because info is dereferenced next. A code that is not found ends the
        // whole test, so the rows after it are not checked.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, QString::fromUtf8(r.name));
        EXPECT_EQ(info->english, QString::fromUtf8(r.english));
    }
}

// First pins the key lists and their order, then looks up each key in each language. A missing
// entry and one holding only whitespace both count as failures.
TEST(LocaleTables, KeyedTablesAreCompleteInEveryLanguage)
{
    EXPECT_EQ(ZarnFullLocalization68::keys(), k52Keys);
    EXPECT_EQ(ZarnWorldTranslations68::keys(), k14Keys);
    EXPECT_EQ(ZarnMultiChainProductL10n68::keys(), k8Keys);
    for (const auto &code : kCodes) {
        SCOPED_TRACE(code.toStdString());
        for (const auto &key : k52Keys) {
            const auto v = ZarnFullLocalization68::directLookup(code, key);
            EXPECT_TRUE(v && !v->trimmed().isEmpty()) << "52-key table lacks " << key.toStdString();
        }
        for (const auto &key : k14Keys) {
            const auto v = ZarnWorldTranslations68::lookup(code, key);
            EXPECT_TRUE(v && !v->trimmed().isEmpty()) << "14-key table lacks " << key.toStdString();
        }
        EXPECT_TRUE(ZarnMultiChainProductL10n68::hasLanguage(code));
        // Here a result equal to the key itself is taken to mean that the entry is missing, unlike
        // the optional results checked above.
        for (const auto &key : k8Keys)
            EXPECT_NE(ZarnMultiChainProductL10n68::t(code, key), key) << "8-key table lacks " << key.toStdString();
        // The demo banner is a warning users must read; it never falls back to another language.
        if (code != QLatin1String("en")) {
            // English is left out because it would be compared with itself. That the banner exists
            // at all is covered by the k52Keys loop, which includes this key.
            EXPECT_NE(ZarnFullLocalization68::directLookup(code, QStringLiteral("demo_mode_banner")),
                      ZarnFullLocalization68::directLookup(QStringLiteral("en"), QStringLiteral("demo_mode_banner")));
        }
    }
}

TEST(LocaleTables, HundredKeyTableHasTurkishAndEnglishForEveryKey)
{
    EXPECT_EQ(ZarnLocaleTables::keys100(), k100Keys);
    for (const auto &key : k100Keys) {
        SCOPED_TRACE(key.toStdString());
        for (const char *lang : {"tr", "en"}) {
            // entry100 takes the key first and the language second, the reverse of the other
            // lookups. Both are QString, so swapped arguments would still compile.
            const auto v = ZarnLocaleTables::entry100(key, QString::fromLatin1(lang));
            EXPECT_TRUE(v && !v->trimmed().isEmpty()) << lang;
        }
        // The language list must match exactly, so an extra translation fails as well as a missing
        // one. Only press_back_again_exit has seven languages, the first seven of kCodes.
        const QStringList langs = ZarnLocaleTables::languages100(key);
        if (key == QLatin1String("press_back_again_exit"))
            EXPECT_EQ(langs, split("tr en de fr es ar ru"));
        else
            EXPECT_EQ(langs, split("tr en"));
    }
}

TEST(LocaleTables, QuotedValuesStandAsGiven)
{
    struct Entry {
        const char *table, *lang, *key, *text;
    };
    // Texts are compared exactly, including leading characters: word_suffix is ". kelime" in
    // Turkish but " word", with its space, in English. Turkish uses "Al" for both receive and buy,
    // while the English texts differ.
    const std::vector<Entry> entries = {
        {"52", "tr", "wallet", "Cüzdan"},
        {"52", "en", "vault", "Secure Vault"},
        {"52", "tr", "receive", "Al"},
        {"52", "en", "receive", "Receive"},
        {"52", "tr", "buy", "Al"},
        {"52", "en", "buy", "Buy"},
        {"52", "en", "system", "Automatic (Device Language)"},
        {"52", "tr", "safe_logout", "Güvenli Çıkış"},
        {"52", "en", "loading", "Loading..."},
        {"52", "tr", "demo_mode_banner", "DEMO MODU · Gerçek para transferi veya blockchain işlemi yoktur."},
        {"52", "en", "demo_mode_banner", "DEMO MODE · No real money transfer or blockchain transaction."},
        {"14", "en", "history", "Transaction History"},
        {"14", "tr", "language", "Uygulama Dili"},
        {"14", "en", "recovery_24_words", "24-Word Recovery (BIP-39)"},
        {"14", "tr", "press_back_again_exit", "Çıkmak için geri tuşuna tekrar basın."},
        {"8", "tr", "nft_safe_preview", "Güvenli NFT Önizleme (Betik Engelli)"},
        {"8", "en", "trusted_device_auth", "Trusted Device Authorization"},
        {"100", "en", "nav_participation", "Earn"},
        {"100", "tr", "testnet_warning", "Testnet · Gerçek fon kullanmayın"},
        {"100", "en", "language_save_error", "Language preference could not be saved."},
        {"100", "en", "pwd_strength_2", "Fair"},
        {"100", "tr", "step_prefix", "ADIM"},
        {"100", "tr", "word_suffix", ". kelime"},
        {"100", "en", "word_suffix", " word"},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(std::string(e.table) + "/" + e.lang + "/" + e.key);
        const QString lang = QString::fromLatin1(e.lang), key = QString::fromLatin1(e.key);
        std::optional<QString> got;
        // Wrapping in string_view compares the characters; comparing two const char pointers would
        // compare addresses. A table name other than 52, 14 or 8 falls through to the hundred-key
        // table.
        if (std::string_view(e.table) == "52")
            got = ZarnFullLocalization68::directLookup(lang, key);
        else if (std::string_view(e.table) == "14")
            got = ZarnWorldTranslations68::lookup(lang, key);
        else if (std::string_view(e.table) == "8")
            got = ZarnMultiChainProductL10n68::t(lang, key);
        else
            got = ZarnLocaleTables::entry100(key, lang);
        // An empty optional never equals a QString, so a missing entry fails here without a
        // separate check.
        EXPECT_EQ(got, QString::fromUtf8(e.text));
    }
}

// Pins the sizes of the router and the sentence table, then checks that their entries fit
// together: phrases with known keys, translations with their source sentences.
TEST(LocaleTables, RouterAndDynamicTableHaveTheirShape)
{
    const auto &phrases = ZarnTurkishSentenceRouter::phrases();
    EXPECT_EQ(phrases.size(), 68);
    QSet<QString> keys, seen;
    for (const auto &[phrase, key] : phrases) {
        // Each phrase may occur once, so it leads to a single key. Several phrases may share a
        // key: 68 phrases map to 51 keys.
        EXPECT_FALSE(seen.contains(phrase)) << phrase.toStdString();
        seen.insert(phrase);
        keys.insert(key);
        EXPECT_TRUE(k52Keys.contains(key)) << key.toStdString();
    }
    // With 52 known keys, each routed key among them and buy excluded, 51 distinct keys means that
    // every other key is reached by at least one phrase.
    EXPECT_EQ(keys.size(), 51);
    EXPECT_FALSE(keys.contains(QStringLiteral("buy"))) << "\"Al\" means receive";

    const QStringList sentences = ZarnProdFail06DynamicL10n68::sentences();
    EXPECT_EQ(sentences.size(), 55);
    EXPECT_TRUE(ZarnProdFail06DynamicL10n68::languages().contains(QStringLiteral("en")));
    EXPECT_FALSE(ZarnProdFail06DynamicL10n68::languages().contains(QStringLiteral("tr")));
    for (const auto &lang : ZarnProdFail06DynamicL10n68::languages()) {
        for (const auto &s : sentences) {
            SCOPED_TRACE((lang + QStringLiteral(": ") + s).toStdString());
            const auto t = ZarnProdFail06DynamicL10n68::entry(lang, s);
            // Fatal because t is dereferenced below; the first missing or blank translation ends
            // the test.
            ASSERT_TRUE(t && !t->trimmed().isEmpty());
            // For a source with {0} and {1}, a translation may swap them but must not lose one,
            // repeat one or add {2}.
            EXPECT_EQ(placeholders(*t), placeholders(s)) << "a translation carries the placeholders of its source";
        }
    }
}

} // namespace
} // namespace zarn
