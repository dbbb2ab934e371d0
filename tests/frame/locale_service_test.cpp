/*
 * Checks the locale service and its lookup tables: how language codes resolve, how a choice is
 * loaded, stored and announced, how texts, filled sentences, keys and counts are translated, and
 * how values are isolated in right-to-left languages. LocaleTest feeds a service of its own from
 * an asset map, a store in memory and a fake clock. A test puts a bundle into the map, then
 * chooses or loads a language, then asks for texts; the bundle has to be there before the choice
 * that reads it. The last tests call the tables and the sentence pattern directly.
 */
#include "frame/l10n/dynamic_l10n.h"
#include "frame/l10n/keyed_translations.h"
#include "frame/l10n/locale.h"
#include "shell/ui/locale_root_binding.h"
#include "platform/platform.h"

#include "fakes/fake_clock.h"
#include "fakes/in_memory_secure_store.h"
#include "support/async.h"
#include "support/hostile_json.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace zarn {
namespace {

using namespace std::chrono_literals;

const QString kManifestPath = QStringLiteral("assets/zarn-locales.json");
// Inserts the code as it stands: "de" gives assets/l10n/zarn_l10n_de.json. It has to name the path
// the service asks its reader for, or the map would not be hit.
QString bundlePath(const QString &code) { return QStringLiteral("assets/l10n/zarn_l10n_") + code + QStringLiteral(".json"); }

// A service on its own seams: assets from a map, device locales from a list, the
// in-memory store, the fake clock.
class LocaleTest : public ::testing::Test {
protected:
    LocaleTest()
    {
        // The clock is set for the whole platform layer, not for this service alone, so the
        // destructor resets it; without that the next test would run on a fake clock that nobody
        // advances.
        Platform::setClock(clock);
        // An empty but readable manifest, because without one load() does not look at the store at
        // all.
        assets.insert(kManifestPath, QByteArrayLiteral(R"({"locales": {}, "aliases": {}, "messages": {}})"));
        locale.setStore(SecureKeyValueStore(store));
        locale.setAssetReader([this](const QString &path) -> std::optional<QByteArray> {
            // Noted before the lookup, so that a request for an asset that is not in the map is
            // counted too.
            reads << path;
            const auto it = assets.constFind(path);
            if (it == assets.constEnd())
                return std::nullopt;
            return *it;
        });
        // The list is read through `this` when the service calls back; tests that change `device`
        // set the callback again before they ask for the active language.
        locale.setSystemLocales([this]() -> std::optional<QStringList> { return device; });
    }
    ~LocaleTest() override { Platform::reset(); }

    // Runs the task to its end, storing included, so a test can look at the store right
    // afterwards.
    void choose(const QString &code) { test::runTask(locale.choose(code)); }
    void load() { test::runTask(locale.load()); }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::InMemorySecureStore> store = std::make_shared<test::InMemorySecureStore>();
    QHash<QString, QByteArray> assets;
    QStringList reads;
    std::optional<QStringList> device = QStringList{QStringLiteral("en-US")};
    // Declared last and so destroyed first: its callbacks reach into the assets, the reads and the
    // device list, which have to be alive as long as it is.
    ZarnLocale locale;
};

// A code is tried as it stands and then with its last part cut off, until a code or an alias fits:
// zh-Hant-TW is unknown as a whole, but zh-Hant is a code. sr-Latn-RS loses RS and then Latn
// before sr is found. Case, underscores and outer blanks make no difference to the search, while
// the result has the service's own spelling, such as pt-PT.
TEST_F(LocaleTest, ResolvesCodesThroughCaseUnderscoresAliasesAndCuts)
{
    struct Case {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("pt_PT"), QStringLiteral("pt-PT")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")},           // built-in alias
        {QStringLiteral("nb_NO"), QStringLiteral("no")},           // cut to nb, then alias
        {QStringLiteral("zh_TW"), QStringLiteral("zh-Hant")},      // alias of zh-tw
        {QStringLiteral("zh_Hant_TW"), QStringLiteral("zh-Hant")}, // cut once, then a code
        {QStringLiteral("zh-SG"), QStringLiteral("zh-Hans")},
        {QStringLiteral("zh"), QStringLiteral("zh-Hans")},
        {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("in_ID"), QStringLiteral("id")},
        {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("nn"), QStringLiteral("no")},
        {QStringLiteral("DE_de"), QStringLiteral("de")},
        {QStringLiteral("  EN-us  "), QStringLiteral("en")},
        {QStringLiteral("sr-Latn-RS"), QStringLiteral("sr")},      // cut twice
        {QStringLiteral("ckb-IQ"), QStringLiteral("ckb")},
        {QStringLiteral("ZH-HANS"), QStringLiteral("zh-Hans")},    // codes compare in lower case
        {QStringLiteral("de-"), QStringLiteral("de")},
        {QStringLiteral("xx-YY"), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(locale.resolve(c.input), c.expected);
    }
}

TEST_F(LocaleTest, DeviceLocalesTakeTheFirstThatResolvesElseEnglish)
{
    struct Case {
        QStringList device;
        QString expected;
    };
    // In the first case xx-YY resolves to nothing, fr-CA is cut to fr, and de further down the
    // list is not considered.
    const std::vector<Case> cases = {
        {{QStringLiteral("xx-YY"), QStringLiteral("fr-CA"), QStringLiteral("de")}, QStringLiteral("fr")},
        {{QStringLiteral("zh-Hant-TW")}, QStringLiteral("zh-Hant")},
        {{QStringLiteral("xx"), QStringLiteral("yy")}, QStringLiteral("en")},
        {{}, QStringLiteral("en")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(locale.resolveSystemLocales(c.device), c.expected);
        device = c.device;
        locale.setSystemLocales([this]() -> std::optional<QStringList> { return device; });
        EXPECT_EQ(locale.active(), c.expected);
    }
    // No list and a callback that throws must end in English like an empty list; the exception
    // must not reach the caller of active().
    locale.setSystemLocales([]() -> std::optional<QStringList> { return std::nullopt; });
    EXPECT_EQ(locale.active(), QStringLiteral("en")) << "unreadable device locales";
    locale.setSystemLocales([]() -> std::optional<QStringList> { throw std::runtime_error("no locale service"); });
    EXPECT_EQ(locale.active(), QStringLiteral("en"));
}

TEST_F(LocaleTest, ManifestEntriesOverrideAndExtendTheBuiltInTables)
{
    // The entries collide with the built-in ones: de is a built-in code, a manifest code and an
    // alias at once, pt is a built-in alias with another target, and the value of qq is not a map.
    assets[kManifestPath] = R"json({
        "locales": {"de": {"name": "Deutsch (Test)", "english": "German", "dir": "rtl"},
                    "eo": {"name": "Esperanto", "english": "Esperanto", "dir": "ltr"},
                    "qq": 5},
        "aliases": {"pt": "pt-PT", "de": "fr", "x-klingon": "tlh"},
        "messages": {"promo": {"tr": "Merhaba", "en": "Hello", "fr": ""}}
    })json";
    ASSERT_EQ(locale.locales().size(), 68) << "the built-in table before the manifest is read";
    load();
    const auto locales = locale.locales();
    // 68 built-in languages plus eo and qq make 70; de changes an entry and adds none. The value 5
    // gives qq no name, so its code in capitals is shown, as for a language that is not in the
    // table.
    ASSERT_EQ(locales.size(), 70);
    EXPECT_EQ(locales[2].first, QStringLiteral("de")) << "an overridden code keeps its place";
    EXPECT_EQ(locale.displayNameFor(QStringLiteral("de")), QStringLiteral("Deutsch (Test)"));
    EXPECT_EQ(locales[68].first, QStringLiteral("eo"));
    EXPECT_EQ(locale.displayNameFor(QStringLiteral("qq")), QStringLiteral("QQ")) << "entry is not a map";
    EXPECT_EQ(locale.displayNameFor(QStringLiteral("xx")), QStringLiteral("XX"));
    EXPECT_EQ(locale.displayNameFor(QStringLiteral("ar")), QStringLiteral("العربية"));

    EXPECT_EQ(locale.resolve(QStringLiteral("EO")), QStringLiteral("eo"));
    // pt_AO is no known code, so it is cut to pt, where the manifest says pt-PT and the built-in
    // table would say pt-BR.
    EXPECT_EQ(locale.resolve(QStringLiteral("pt_AO")), QStringLiteral("pt-PT")) << "manifest alias before built-in";
    EXPECT_EQ(locale.resolve(QStringLiteral("de")), QStringLiteral("de")) << "a code match beats an alias";
    EXPECT_EQ(locale.resolve(QStringLiteral("x-klingon")), QStringLiteral("tlh")) << "aliases are returned unchecked";

    choose(QStringLiteral("de"));
    EXPECT_EQ(locale.direction(), Qt::RightToLeft) << "direction comes from the merged metadata";

    struct Message {
        const char *lang;
        const char *expected;
    };
    // Azerbaijani has no entry and takes the Turkish text before the English one, while French has
    // an empty entry, which counts as none and leads to English.
    for (const Message m : {Message{"en", "Hello"}, Message{"az", "Merhaba"}, Message{"fr", "Hello"}, Message{"tr", "Merhaba"}}) {
        SCOPED_TRACE(m.lang);
        choose(QString::fromLatin1(m.lang));
        EXPECT_EQ(locale.text(QStringLiteral("promo"), QStringLiteral("Ayarlar")), QString::fromUtf8(m.expected));
    }
}

TEST_F(LocaleTest, RestartWithStoredChoiceComesUpInThatLanguage)
{
    store->values.insert(QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("de"));
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"({"Devam Et": "Weiter"})"));
    QSignalSpy changed(&locale, &ZarnLocale::changed);
    load();
    EXPECT_EQ(locale.active(), QStringLiteral("de"));
    // One signal for the whole load, though the manifest, the stored choice and the bundle are
    // read on the way.
    EXPECT_EQ(changed.count(), 1);
    // The two texts have different sources: Ayarlar is not in this bundle and comes from the
    // built-in tables, Devam Et comes from the bundle just read.
    EXPECT_EQ(locale.tr(QStringLiteral("Ayarlar")), QStringLiteral("Einstellungen"));
    EXPECT_EQ(locale.tr(QStringLiteral("Devam Et")), QStringLiteral("Weiter"));
    EXPECT_FALSE(locale.isTurkish());
}

TEST_F(LocaleTest, WithoutAReadableManifestTheStoredChoiceIsIgnored)
{
    // Four manifests that give nothing usable: none at all, for which the empty array stands,
    // broken text, a JSON array, and a member nested too deep to be read.
    for (const QByteArray &manifest : {QByteArray(), QByteArray("not json"), QByteArray("[1, 2]"), test::deepJsonMember("locales")}) {
        SCOPED_TRACE(manifest.toStdString());
        ZarnLocale fresh;
        fresh.setStore(SecureKeyValueStore(store));
        fresh.setSystemLocales([]() -> std::optional<QStringList> { return QStringList{QStringLiteral("fr-FR")}; });
        fresh.setAssetReader([&](const QString &path) -> std::optional<QByteArray> {
            if (path == kManifestPath && !manifest.isEmpty())
                return manifest;
            return std::nullopt;
        });
        store->values.insert(QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("de"));
        // Cleared after the entry is in place, so that whatever the log holds afterwards comes
        // from load().
        store->log.clear();
        QSignalSpy changed(&fresh, &ZarnLocale::changed);
        test::runTask(fresh.load());
        EXPECT_EQ(fresh.active(), QStringLiteral("fr"));
        EXPECT_TRUE(store->log.isEmpty()) << "the store is not read";
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(fresh.tr(QStringLiteral("Ayarlar")), QStringLiteral("Paramètres")) << "built-in tables still work";
    }
}

TEST_F(LocaleTest, AnUnreadableStoreEndsLoadingSilently)
{
    store->values.insert(QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("de"));
    // The failure is armed for one read, the one that load() makes for the stored choice.
    store->failNextRead(QStringLiteral("decrypt failed"));
    device = QStringList{QStringLiteral("pl-PL")};
    locale.setSystemLocales([this]() -> std::optional<QStringList> { return device; });
    QSignalSpy changed(&locale, &ZarnLocale::changed);
    load();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(locale.active(), QStringLiteral("pl"));
    // The device language is in force without a choice being made, and its bundle is not fetched
    // on this path.
    EXPECT_FALSE(reads.contains(bundlePath(QStringLiteral("pl"))));
    // The entry must survive, since a read that failed once may succeed at the next start.
    EXPECT_EQ(store->values.value(QStringLiteral("zarn_ui_locale_v1")), QStringLiteral("de")) << "nothing is repaired";
}

TEST_F(LocaleTest, ChoosePersistsTheResolvedCodeOrDeletesTheKey)
{
    struct Case {
        QString code;
        std::optional<QString> stored; // nullopt: the key is deleted
        QString active;
    };
    // The cases run on one service and one store, and their order counts: each deletion follows a
    // stored language, so there is a key to delete. Without a choice the device's en-US decides,
    // hence en.
    const std::vector<Case> cases = {
        {QStringLiteral("DE_de"), QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral(""), std::nullopt, QStringLiteral("en")},
        {QStringLiteral("ar_EG"), QStringLiteral("ar"), QStringLiteral("ar")},
        {QStringLiteral("klingon"), std::nullopt, QStringLiteral("en")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // With an empty log before each choice, the comparison below also rules out a second write
        // or a deletion next to a write.
        store->log.clear();
        choose(c.code);
        EXPECT_EQ(locale.active(), c.active);
        if (c.stored) {
            EXPECT_EQ(store->values.value(QStringLiteral("zarn_ui_locale_v1")), *c.stored);
            EXPECT_EQ(store->log, QStringList{QStringLiteral("write:zarn_ui_locale_v1")});
        } else {
            EXPECT_FALSE(store->values.contains(QStringLiteral("zarn_ui_locale_v1")));
            EXPECT_EQ(store->log, QStringList{QStringLiteral("delete:zarn_ui_locale_v1")});
        }
    }
}

TEST_F(LocaleTest, ChoosingArabicTurnsTheLayoutRightToLeftAndBack)
{
    QObject root;
    int rebuilds = 0;
    ZarnLocaleRootBinding::connect(locale, &root, [&] { ++rebuilds; });
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    struct Case {
        const char *code;
        Qt::LayoutDirection dir;
    };
    const std::vector<Case> cases = {{"ar", Qt::RightToLeft}, {"fr", Qt::LeftToRight}, {"fa", Qt::RightToLeft},
                                     {"he", Qt::RightToLeft}, {"ur", Qt::RightToLeft},  {"ps", Qt::RightToLeft},
                                     {"ckb", Qt::RightToLeft}, {"tr", Qt::LeftToRight}};
    int expectedRebuilds = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        choose(QString::fromLatin1(c.code));
        EXPECT_EQ(QGuiApplication::layoutDirection(), c.dir);
        EXPECT_EQ(locale.direction(), c.dir);
        // One rebuild for each choice, also where the direction stays the same, as from fa to he:
        // the texts change even if the layout does not.
        EXPECT_EQ(rebuilds, ++expectedRebuilds);
        EXPECT_EQ(store->values.value(QStringLiteral("zarn_ui_locale_v1")), QString::fromLatin1(c.code));
    }
    // The layout direction belongs to the whole application, so later tests would inherit what is
    // left here.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(LocaleTest, AFailingStoreLeavesTheChoiceInForceAndTheOldEntryStored)
{
    store->values.insert(QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("fr"));
    // The write fails after the language has already switched: the session goes on in German, and
    // the error does not reach the caller. The store still says fr, which the next load would
    // bring up.
    store->failNextWrite(QStringLiteral("disk full"));
    QSignalSpy changed(&locale, &ZarnLocale::changed);
    choose(QStringLiteral("de"));
    EXPECT_EQ(locale.active(), QStringLiteral("de"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->values.value(QStringLiteral("zarn_ui_locale_v1")), QStringLiteral("fr"));
}

// A store that answers only after an hour of fake time.
class StalledStore final : public SecureStoreBackend {
public:
    explicit StalledStore(std::shared_ptr<test::FakeClock> clock) : m_clock(std::move(clock)) {}
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    // The test advances the clock by 500 ms in total, so this write does not finish in it and
    // choose() can return only by giving up on the store.
    QCoro::Task<void> write(QString, QString) override { co_await m_clock->sleep(1h); }
    QCoro::Task<void> remove(QString) override { co_await m_clock->sleep(1h); }

private:
    std::shared_ptr<test::FakeClock> m_clock;
};

TEST_F(LocaleTest, ASlowStoreIsGivenHalfASecondAndTheScreensSwitchAtOnce)
{
    locale.setStore(SecureKeyValueStore(std::make_shared<StalledStore>(clock)));
    QSignalSpy changed(&locale, &ZarnLocale::changed);
    bool done = false;
    // The lambda has no captures and takes pointers as parameters: the coroutine outlives the
    // lambda object, which is gone after this statement. Parameters are kept in the coroutine's
    // frame, whereas captures would be read from the destroyed object.
    auto run = [](ZarnLocale *l, bool *flag) -> QCoro::Task<void> {
        co_await l->choose(QStringLiteral("ja"));
        *flag = true;
    }(&locale, &done);
    EXPECT_EQ(changed.count(), 1) << "notified before persisting";
    EXPECT_EQ(locale.active(), QStringLiteral("ja"));
    clock->advance(499ms);
    // Gives a task that was woken too early the chance to finish, so that the check for false
    // means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    // 499 ms and 1 ms make exactly the 500 ms that the store is given.
    clock->advance(1ms);
    EXPECT_TRUE(test::processEventsUntil([&] { return done; }, 1000));
}

TEST_F(LocaleTest, TranslatesWholeTextsThenLineByLine)
{
    assets.insert(bundlePath(QStringLiteral("en")),
                  QByteArray(R"({"Kayıt tamamlandı.": "Registration complete.", "Boş": ""})"));
    // In Turkish the source is the text to show, so neither the blanks nor the line breaks are
    // touched, although both words have translations.
    choose(QStringLiteral("tr"));
    const QString padded = QStringLiteral("  Ayarlar \n\n Kasa  ");
    EXPECT_EQ(locale.tr(padded), padded) << "Turkish is returned byte for byte";

    choose(QStringLiteral("en"));
    struct Case {
        QString input;
        QString expected;
    };
    // The whole text is tried first, trimmed, and then its lines. In the three-line case the first
    // line is unknown and comes back trimmed, the blank one keeps its two spaces, and Ayarlar
    // becomes Settings. One translated line is enough to put the text together anew; if there is
    // none, the input is returned with the blanks it had.
    const std::vector<Case> cases = {
        {QStringLiteral("  Ayarlar  "), QStringLiteral("Settings")},        // router, trimmed
        {QStringLiteral("Al"), QStringLiteral("Receive")},                  // never "Buy"
        {QStringLiteral("Güvenli Kasa"), QStringLiteral("Secure Vault")},
        {QStringLiteral("Kasa"), QStringLiteral("Secure Vault")},
        {QStringLiteral("Kayıt tamamlandı."), QStringLiteral("Registration complete.")},
        {QStringLiteral("Bilinmeyen metin  "), QStringLiteral("Bilinmeyen metin  ")}, // untouched, untrimmed
        {QStringLiteral("Boş"), QStringLiteral("Boş")},                     // an empty translation is no translation
        {QStringLiteral("   "), QStringLiteral("   ")},
        // Line by line: untranslated lines come back trimmed, blank lines stay as they are.
        {QStringLiteral("  Bilinmeyen satır  \n  \n Ayarlar "), QStringLiteral("Bilinmeyen satır\n  \nSettings")},
        {QStringLiteral("Kayıt tamamlandı.\n\n\nKasa"), QStringLiteral("Registration complete.\n\n\nSecure Vault")},
        {QStringLiteral(" Bir \n İki "), QStringLiteral(" Bir \n İki ")}, // nothing translated: unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(locale.tr(c.input), c.expected);
    }
}

TEST_F(LocaleTest, BundleTemplatesMatchLongestLiteralFirstAndFillInOnePass)
{
    assets.insert(bundlePath(QStringLiteral("en")), QByteArray(R"json({
        "{0} ZARN": "{0} ZARN (short)",
        "Bakiye: {0} ZARN": "Balance: {0} ZARN",
        "Gönderildi {0} → {1}": "Sent {0} to {1}",
        "{1} ile {0}": "{0} with {1}",
        "{0}": "whole",
        "{0}.": "whole with dot",
        "Sadece {1} var": "Only {1}",
        "Not:\n{0}": "Note:\n{0}",
        "{x} dosya {0}!": "{x} file {0}!",
        "ab{0}ba": "AB{0}BA",
        "{0} · {1}": "{0} / {1}",
        "[{0}] {1}": "({0}) {1}"
    })json"));
    choose(QStringLiteral("en"));
    struct Case {
        QString input;
        QString expected;
    };
    // Both "Bakiye: {0} ZARN" and "{0} ZARN" fit the first text. The former has 8 + 5 = 13 literal
    // characters, the latter 5, so the former is tried before it; the other way round, the value
    // would be "Bakiye: 12.5" and the word would stay Turkish.
    const std::vector<Case> cases = {
        {QStringLiteral("Bakiye: 12.5 ZARN"), QStringLiteral("Balance: 12.5 ZARN")},
        {QStringLiteral("7 ZARN"), QStringLiteral("7 ZARN (short)")},
        {QStringLiteral("Gönderildi A → B"), QStringLiteral("Sent A to B")},
        {QStringLiteral("Y ile X"), QStringLiteral("X with Y")},                       // reordered placeholders
        {QStringLiteral("Gönderildi {1} → B"), QStringLiteral("Sent {1} to B")},       // a capture holding "{1}"
        {QStringLiteral("anything"), QStringLiteral("anything")},                      // literal length 0: not compiled
        {QStringLiteral("anything."), QStringLiteral("anything.")},                    // literal length 1: not compiled
        {QStringLiteral("Sadece x var"), QStringLiteral("Sadece x var")},              // no {0}: not compiled
        {QStringLiteral("Not:\nsatır 1\nsatır 2"), QStringLiteral("Note:\nsatır 1\nsatır 2")}, // "." crosses lines
        {QStringLiteral("{x} dosya 3!"), QStringLiteral("{x} file 3!")},            // a brace that is no placeholder
        {QStringLiteral("abba"), QStringLiteral("ABBA")},
        {QStringLiteral("aba"), QStringLiteral("aba")},                              // the two ends may not overlap
        // No word of their own: such templates would take any text put together with
        // their marks, so they are only looked up whole.
        {QStringLiteral("Bilinmeyen · satır"), QStringLiteral("Bilinmeyen · satır")},
        {QStringLiteral("[Sahip] Metin"), QStringLiteral("[Sahip] Metin")},
    };
    // Captured values go in in one pass. In "Gönderildi {1} → B" the first value is the text {1};
    // a second pass would replace it by B and show "Sent B to B". The text "abba" fits "ab{0}ba"
    // with an empty value, while "aba" has three characters for the four that the two ends need.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(locale.tr(c.input), c.expected);
    }

    // trf looks up the source sentence, then fills every argument in one pass.
    EXPECT_EQ(locale.trf(QStringLiteral("Gönderildi {0} → {1}"), {QStringLiteral("{1}"), QStringLiteral("B")}),
              QStringLiteral("Sent {1} to B"));
    // An argument that was not given leaves its placeholder standing.
    EXPECT_EQ(locale.trf(QStringLiteral("Gönderildi {0} → {1}"), {QStringLiteral("A")}), QStringLiteral("Sent A to {1}"));
    // This sentence has no entry and is filled as it is: {0} is used twice, the second argument
    // has no place, and $1 is put in as plain text and not read as a group reference.
    EXPECT_EQ(locale.trf(QStringLiteral("{0}{0}-{2}"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("$1")}),
              QStringLiteral("aa-$1"));
    // A template without a word of its own takes no filled text, yet the same key is found when
    // the source sentence itself is asked for.
    EXPECT_EQ(locale.trf(QStringLiteral("{0} · {1}"), {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a / b"));
}

TEST_F(LocaleTest, ABrokenBundleIsEmptyAndRetriedLater)
{
    // None of the failed reads may be kept: the fourth read below has to see the good bundle.
    assets.insert(bundlePath(QStringLiteral("en")), QByteArray("{broken"));
    EXPECT_TRUE(test::runTask(locale.loadLocaleBundle(QStringLiteral("en"))).isEmpty());
    // A value nested 100,000 deep would be turned into text by a recursive dump.
    assets[bundlePath(QStringLiteral("en"))] = test::deepJsonMember("Merhaba");
    EXPECT_TRUE(test::runTask(locale.loadLocaleBundle(QStringLiteral("en"))).isEmpty());
    // A well-formed flat bundle past the 8 MB cap is not read either.
    assets[bundlePath(QStringLiteral("en"))] = "{\"Merhaba\": \"" + QByteArray(8 * 1024 * 1024, 'a') + "\"}";
    // The value alone is 8 × 1,048,576 = 8,388,608 bytes, so key, quotes and braces push the file
    // over the limit.
    EXPECT_TRUE(test::runTask(locale.loadLocaleBundle(QStringLiteral("en"))).isEmpty()) << "over the cap";
    assets[bundlePath(QStringLiteral("en"))] = QByteArray(R"({"Merhaba": "Hello", "Sayı": 5})");
    const auto bundle = test::runTask(locale.loadLocaleBundle(QStringLiteral("en")));
    EXPECT_EQ(bundle.value(QStringLiteral("Merhaba")), QStringLiteral("Hello"));
    EXPECT_EQ(bundle.value(QStringLiteral("Sayı")), QStringLiteral("5")) << "values become text";

    reads.clear();
    // The code becomes part of a file path. Each of these has to be turned down before the reader
    // is called, so the list of reads stays empty.
    for (const QString &code : {QStringLiteral("../secrets"), QStringLiteral("en/../../x"), QStringLiteral("")})
        EXPECT_TRUE(test::runTask(locale.loadLocaleBundle(code)).isEmpty());
    EXPECT_TRUE(reads.isEmpty()) << "codes that could leave the folder are never read";
}

// Two templates with literals of one length: the one earlier in the file wins, so
// the file's order must survive reading; a repeated key keeps its place and takes
// the later text, as the general JSON reader does.
TEST_F(LocaleTest, BundleOrderAndRepeatedKeysSurviveReading)
{
    assets.insert(bundlePath(QStringLiteral("en")), QByteArray(R"json({
        "{0}cd": "first {0}",
        "Merhaba": "Hi",
        "ab{0}": "second {0}",
        "Merhaba": "Hello"
    })json"));
    choose(QStringLiteral("en"));
    EXPECT_EQ(locale.tr(QStringLiteral("Merhaba")), QStringLiteral("Hello"));
    // {0}cd would take "ab-" and ab{0} would take "-cd", each with two literal characters. A
    // QJsonObject keeps its keys sorted, which would put ab{0} first and show "second -cd".
    EXPECT_EQ(locale.tr(QStringLiteral("ab-cd")), QStringLiteral("first ab-")) << "both match; the file's first wins";

    // Valid JSON that is not an object gives an empty bundle, and so do no bytes at all.
    for (const QByteArray &notAnObject : {QByteArray(R"(["Merhaba", "Hello"])"), QByteArray(R"("Merhaba")"), QByteArray()}) {
        assets[bundlePath(QStringLiteral("de"))] = notAnObject;
        EXPECT_TRUE(test::runTask(locale.loadLocaleBundle(QStringLiteral("de"))).isEmpty()) << notAnObject.toStdString();
    }
    // A nested value falls back to the general reader and becomes its JSON text.
    assets[bundlePath(QStringLiteral("de"))] = QByteArray(R"({"Merhaba": "Hallo", "Liste": {"a": [1, 2]}})");
    const auto bundle = test::runTask(locale.loadLocaleBundle(QStringLiteral("de")));
    EXPECT_EQ(bundle.value(QStringLiteral("Merhaba")), QStringLiteral("Hallo"));
    EXPECT_EQ(bundle.value(QStringLiteral("Liste")), QStringLiteral(R"({"a":[1,2]})"));
}

TEST_F(LocaleTest, OtherLanguagesFallBackToTheEnglishBundle)
{
    assets.insert(bundlePath(QStringLiteral("en")), QByteArray(R"({"Kayıt tamamlandı.": "Registration complete."})"));
    assets.insert(bundlePath(QStringLiteral("fr")), QByteArray(R"({"Devam Et": "Continuer", "{0} işlem": {"one": "{0} opération", "other": "{0} opérations"}})"));
    choose(QStringLiteral("fr"));
    // English is read on the first text French lacks, not behind every language.
    EXPECT_EQ(locale.tr(QStringLiteral("Devam Et")), QStringLiteral("Continuer"));
    // The value 2 also chooses the form: French takes "other" for it, so the plural is shown.
    EXPECT_EQ(locale.trf(QStringLiteral("{0} işlem"), {QStringLiteral("2")}), QStringLiteral("2 opérations"));
    EXPECT_FALSE(reads.contains(bundlePath(QStringLiteral("en")))) << "nothing was missing yet";
    EXPECT_EQ(locale.tr(QStringLiteral("Kayıt tamamlandı.")), QStringLiteral("Registration complete."));
    EXPECT_EQ(reads.count(bundlePath(QStringLiteral("en"))), 1);
    EXPECT_EQ(locale.tr(QStringLiteral("Kayıt tamamlandı.")), QStringLiteral("Registration complete."));
    // Found in neither language; the English bundle kept from the first miss answers this one, so
    // the count stays at one.
    EXPECT_EQ(locale.tr(QStringLiteral("Hiç yok")), QStringLiteral("Hiç yok"));
    EXPECT_EQ(reads.count(bundlePath(QStringLiteral("en"))), 1) << "read once, then kept";

    // A broken English bundle is read once per choice, not on every miss, and again
    // after the next choice.
    reads.clear();
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"({"Devam Et": "Weiter"})"));
    assets[bundlePath(QStringLiteral("en"))] = QByteArray("{broken");
    // A second service, since the first one already holds a good English bundle.
    ZarnLocale other;
    other.setAssetReader([this](const QString &path) -> std::optional<QByteArray> {
        reads << path;
        return assets.value(path);
    });
    other.setStore(SecureKeyValueStore(store));
    test::runTask(other.choose(QStringLiteral("de")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(other.tr(QStringLiteral("Kayıt tamamlandı.")), QStringLiteral("Kayıt tamamlandı."));
    // Three misses, one read: the failure is remembered until the next choice.
    EXPECT_EQ(reads.count(bundlePath(QStringLiteral("en"))), 1);
    assets[bundlePath(QStringLiteral("en"))] = QByteArray(R"({"Kayıt tamamlandı.": "Registration complete."})");
    test::runTask(other.choose(QStringLiteral("de")));
    EXPECT_EQ(other.tr(QStringLiteral("Kayıt tamamlandı.")), QStringLiteral("Registration complete."));
    // One read from the first choice and one after the second; `reads` was not cleared in between.
    EXPECT_EQ(reads.count(bundlePath(QStringLiteral("en"))), 2);
}

TEST_F(LocaleTest, ALanguageThatCoversEnglishNeverReadsIt)
{
    assets.insert(bundlePath(QStringLiteral("en")), QByteArray(R"({"Devam Et": "Continue"})"));
    assets.insert(bundlePath(QStringLiteral("fr")), QByteArray(R"({"Devam Et": "Continuer"})"));
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"({"Devam Et": "Weiter"})"));
    struct Case {
        // A null array means that the file does not exist, as opposed to one with content that
        // cannot be used.
        QByteArray covered; // assets/l10n/covered.json, or absent
        const char *code;
        bool readsEnglish;
    };
    const Case cases[] = {
        {R"(["fr"])", "fr", false},
        {R"(["fr"])", "de", true},
        {QByteArray(), "fr", true},         // no list: English stays the last resort
        {"{broken", "fr", true},
        {R"({"fr": true})", "fr", true},    // not a list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.covered.toStdString());
        // The map is shared by the cases, so the list of the case before has to go.
        assets.remove(QStringLiteral("assets/l10n/covered.json"));
        if (!c.covered.isNull())
            assets.insert(QStringLiteral("assets/l10n/covered.json"), c.covered);
        ZarnLocale fresh;
        QStringList seen;
        fresh.setAssetReader([&](const QString &path) -> std::optional<QByteArray> {
            seen << path;
            if (!assets.contains(path))
                return std::nullopt;
            return assets.value(path);
        });
        fresh.setStore(SecureKeyValueStore(store));
        test::runTask(fresh.choose(QString::fromLatin1(c.code)));
        // A text the language already gave out, handed back to it: found nowhere.
        const QString shown = fresh.tr(QStringLiteral("Devam Et"));
        // The translation itself is no source text, so this lookup finds nothing in the language's
        // own bundle. For a covered language the search ends there; otherwise English is read as
        // well, and the text comes back unchanged either way.
        EXPECT_EQ(fresh.tr(shown), shown);
        EXPECT_EQ(seen.contains(bundlePath(QStringLiteral("en"))), c.readsEnglish);
    }
}

TEST_F(LocaleTest, RightToLeftSentencesIsolateTheirLeftToRightRuns)
{
    // U+2068 opens an isolate whose direction follows its first strong character, and U+2069
    // closes it; both are invisible.
    const QChar fsi(0x2068), pdi(0x2069);
    const QString address = QStringLiteral("zarn1qqqq9");
    // The Arabic sentence swaps the two places, so the amount, which is {1}, stands before the
    // address, which is {0}.
    assets.insert(bundlePath(QStringLiteral("ar")), QByteArray(R"({"Alıcı: {0} · Miktar: {1}": "المستلم: {1} · المبلغ: {0}"})"));
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"({"Alıcı: {0} · Miktar: {1}": "Empfänger: {0} · Betrag: {1}"})"));
    struct Case {
        const char *code;
        QString ltr;    // the run on its own
        QString filled; // the run and an amount in a sentence
    };
    const std::vector<Case> cases = {
        {"ar", fsi + address + pdi, QStringLiteral("المستلم: ") + fsi + QStringLiteral("10 ZARN") + pdi + QStringLiteral(" · المبلغ: ") + fsi + address + pdi},
        {"de", address, QStringLiteral("Empfänger: zarn1qqqq9 · Betrag: 10 ZARN")},
        {"tr", address, QStringLiteral("Alıcı: zarn1qqqq9 · Miktar: 10 ZARN")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        choose(QString::fromLatin1(c.code));
        EXPECT_EQ(locale.ltr(address), c.ltr);
        EXPECT_EQ(locale.ltr(locale.ltr(address)), c.ltr) << "a run isolated once is not wrapped again";
        EXPECT_EQ(locale.trf(QStringLiteral("Alıcı: {0} · Miktar: {1}"), {address, QStringLiteral("10 ZARN")}), c.filled);
    }
    EXPECT_EQ(ZarnLocale::isolated(QString()), QString()) << "nothing to isolate";

    // An amount and its coin stay one run, whether the coin is written or filled in.
    assets.insert(bundlePath(QStringLiteral("fa")),
                  QByteArray(R"({"Bakiye: {0} ZARN": "موجودی: {0} ZARN", "Kasada: {0} {1} · {2}": "در صندوق: {0} {1} · {2}"})"));
    choose(QStringLiteral("fa"));
    // ZARN is written in the sentence right after the value and is drawn into the value's isolate;
    // outside it, the number and its coin could be shown in reverse order.
    EXPECT_EQ(locale.trf(QStringLiteral("Bakiye: {0} ZARN"), {QStringLiteral("0.5")}),
              QStringLiteral("موجودی: ") + fsi + QStringLiteral("0.5 ZARN") + pdi);
    // Number and coin are two values with one blank between them and share an isolate. The address
    // stands behind a dot and gets its own.
    EXPECT_EQ(locale.trf(QStringLiteral("Kasada: {0} {1} · {2}"), {QStringLiteral("2"), QStringLiteral("USDT"), address}),
              QStringLiteral("در صندوق: ") + fsi + QStringLiteral("2 USDT") + pdi + QStringLiteral(" · ") + fsi + address + pdi);
}

// A value in a right-to-left sentence is isolated the same way whether the screen
// passes the source and its values (trf, trn) or the sentence already filled (tr), a
// count text and a plain one alike.
TEST_F(LocaleTest, RightToLeftValuesAreIsolatedHoweverTheSentenceIsAskedFor)
{
    const QChar fsi(0x2068), pdi(0x2069);
    // Arabic has a form for each of its six plural categories; 5 takes "few" and 30 takes "many",
    // so the two cases show different words.
    assets.insert(bundlePath(QStringLiteral("ar")), QByteArray(R"json({
        "{0} saniye bekleyin.": {"zero": "انتظر {0} ثانية.", "one": "انتظر ثانية واحدة ({0}).", "two": "انتظر ثانيتين ({0}).",
                                 "few": "انتظر {0} ثوانٍ.", "many": "انتظر {0} ثانيةً.", "other": "انتظر {0} ثانية."},
        "Alıcı: {0}": "المستلم: {0}"
    })json"));
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"json({
        "{0} saniye bekleyin.": {"one": "Warten Sie {0} Sekunde.", "other": "Warten Sie {0} Sekunden."},
        "Alıcı: {0}": "Empfänger: {0}"
    })json"));
    struct Case {
        const char *code;
        qint64 count;
        QString wait;
    };
    const std::vector<Case> cases = {
        {"ar", 5, QStringLiteral("انتظر ") + fsi + QStringLiteral("5") + pdi + QStringLiteral(" ثوانٍ.")},
        {"ar", 30, QStringLiteral("انتظر ") + fsi + QStringLiteral("30") + pdi + QStringLiteral(" ثانيةً.")},
        {"de", 5, QStringLiteral("Warten Sie 5 Sekunden.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.count));
        choose(QString::fromLatin1(c.code));
        const QString n = QString::number(c.count);
        EXPECT_EQ(locale.trn(QStringLiteral("{0} saniye bekleyin."), c.count, {}), c.wait);
        EXPECT_EQ(locale.trf(QStringLiteral("{0} saniye bekleyin."), {n}), c.wait);
        // Here the number has to be taken back out of the finished Turkish sentence before a form
        // can be chosen and the value isolated.
        EXPECT_EQ(locale.tr(n + QStringLiteral(" saniye bekleyin.")), c.wait) << "the filled source";
        EXPECT_EQ(locale.tr(QStringLiteral("Alıcı: zarn1qq")), locale.trf(QStringLiteral("Alıcı: {0}"), {QStringLiteral("zarn1qq")}));
    }
}

// A number's sign and a bracketed run of values read left to right as one run inside
// a right-to-left sentence ("100#" and reversed values before); a sentence that opens
// with a Latin term or a value keeps the language's direction.
TEST_F(LocaleTest, RightToLeftSentencesKeepSignsBracketsAndTheirOwnDirection)
{
    // U+200F is an invisible right-to-left character; at the start of a line it sets the direction
    // of a line that would otherwise take it from a Latin letter.
    const QChar fsi(0x2068), pdi(0x2069), rlm(0x200F);
    assets.insert(bundlePath(QStringLiteral("ar")), QByteArray(R"json({
        "Yetkili Testnet ({0} · #{1})": "شبكة الاختبار المصرح بها ({0} · #{1})",
        "Zincirdeki bakiye: {0} (blok #{1})": "الرصيد على السلسلة: {0} (الكتلة #{1})",
        "Gönderilecek miktar ({0})": "المبلغ المراد إرساله ({0})",
        "{0} · Genesis {1}... (#{2})": "{0} · Genesis {1}... (رقم {2})",
        "Kimlik Doğrulama Uygulaması (TOTP)": "TOTP (تطبيق المصادقة)",
        "Satır\nikinci": "TOTP أولاً\nثانياً"
    })json"));
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"json({"Yetkili Testnet ({0} · #{1})": "Autorisiertes Testnet ({0} · #{1})"})json"));
    const QString chain = QStringLiteral("zarn-testnet-lab-1");
    struct Case {
        const char *code;
        const char *source;
        QStringList args;
        QString shown;
    };
    // In the first case the number sign joins its value as #100, and the bracket, which holds
    // nothing but values and signs, gets an isolate around the two inner ones. In the second the
    // bracket also holds an Arabic word, so it stays outside and #7 alone is isolated. In the
    // fourth the line opens with a value, so the mark comes first, and Genesis, written in the
    // sentence, gets no isolate.
    const std::vector<Case> cases = {
        {"ar", "Yetkili Testnet ({0} · #{1})", {chain, QStringLiteral("100")},
         QStringLiteral("شبكة الاختبار المصرح بها ") + fsi + QStringLiteral("(") + fsi + chain + pdi + QStringLiteral(" · ") + fsi +
             QStringLiteral("#100") + pdi + QStringLiteral(")") + pdi},
        {"ar", "Zincirdeki bakiye: {0} (blok #{1})", {QStringLiteral("0.5 ZARN"), QStringLiteral("7")},
         QStringLiteral("الرصيد على السلسلة: ") + fsi + QStringLiteral("0.5 ZARN") + pdi + QStringLiteral(" (الكتلة ") + fsi +
             QStringLiteral("#7") + pdi + QStringLiteral(")")},
        // One value in brackets needs no more than its own isolate.
        {"ar", "Gönderilecek miktar ({0})", {QStringLiteral("ZARN")},
         QStringLiteral("المبلغ المراد إرساله (") + fsi + QStringLiteral("ZARN") + pdi + QStringLiteral(")")},
        {"ar", "{0} · Genesis {1}... (#{2})", {chain, QStringLiteral("e573"), QStringLiteral("3")},
         QString(rlm) + fsi + chain + pdi + QStringLiteral(" · Genesis ") + fsi + QStringLiteral("e573") + pdi + QStringLiteral("... (رقم ") + fsi +
             QStringLiteral("3") + pdi + QStringLiteral(")")},
        {"de", "Yetkili Testnet ({0} · #{1})", {chain, QStringLiteral("100")},
         QStringLiteral("Autorisiertes Testnet (zarn-testnet-lab-1 · #100)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        choose(QString::fromLatin1(c.code));
        EXPECT_EQ(locale.trf(QString::fromUtf8(c.source), c.args), c.shown);
    }
    choose(QStringLiteral("ar"));
    EXPECT_EQ(locale.tr(QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP)")), rlm + QStringLiteral("TOTP (تطبيق المصادقة)"));
    // The second line begins with an Arabic letter and needs no mark.
    EXPECT_EQ(locale.tr(QStringLiteral("Satır\nikinci")), rlm + QStringLiteral("TOTP أولاً\nثانياً")) << "each line on its own";
    // No mark is added, although the text opens with a Latin letter.
    EXPECT_EQ(locale.tr(QStringLiteral("Ortada yok")), QStringLiteral("Ortada yok")) << "a text without a translation stays as it came";
}

TEST_F(LocaleTest, TheObserverHearsWhetherTheLanguageOrOnlyEnglishHadTheText)
{
    assets.insert(bundlePath(QStringLiteral("en")),
                  QByteArray(R"({"Devam Et": "Continue", "Henüz çevrilmedi": "Not translated yet", "Boş kaldı": "Left empty", "Kalan: {0} sn": "Left: {0} s", "Kalan: {0} sn · Tekrar {1}": "Left: {0} s · Again {1}"})"));
    // German has a filled entry, an empty one and a pattern without a word; the sentences about
    // the remaining time are in the English bundle alone.
    assets.insert(bundlePath(QStringLiteral("de")), QByteArray(R"({"Devam Et": "Weiter", "Boş kaldı": "", "{0} · {1}": "{0} · {1}"})"));
    choose(QStringLiteral("de"));
    struct Heard {
        QString source, shown;
        ZarnLocale::Lookup how;
    };
    std::vector<Heard> heard;
    // The observer keeps a reference to `heard`, which ends with this test body, while the service
    // belongs to the fixture and lives on; hence the empty observer at the end.
    locale.setLookupObserver([&](const QString &, const QString &source, const QString &shown, ZarnLocale::Lookup how) {
        heard.push_back({source, shown, how});
    });
    using L = ZarnLocale::Lookup;
    struct Case {
        const char *source;
        const char *shown;
        L how;
    };
    // What is shown and what is reported are separate: "Boş kaldı" shows the English text but is
    // reported as missing, because German has an entry and left it empty, while a text that
    // English has and German lacks is reported as english.
    const std::vector<Case> cases = {
        {"Devam Et", "Weiter", L::translated},
        {"Henüz çevrilmedi", "Not translated yet", L::english}, // German has no entry yet
        {"Kalan: 12 sn", "Left: 12 s", L::english},             // a filled sentence, through the English pattern
        // German's "{0} · {1}" holds no word: it does not swallow the sentence.
        {"Kalan: 12 sn · Tekrar 2", "Left: 12 s · Again 2", L::english},
        {"Boş kaldı", "Left empty", L::missing},                // an entry left empty is a miss
        {"Hiç yok", "Hiç yok", L::missing},                     // no English either
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        heard.clear();
        EXPECT_EQ(locale.tr(QString::fromUtf8(c.source)), QString::fromUtf8(c.shown));
        // One report per lookup, also when the search went on from German to English.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].source, QString::fromUtf8(c.source));
        EXPECT_EQ(heard[0].shown, QString::fromUtf8(c.shown));
        EXPECT_EQ(heard[0].how, c.how);
    }
    locale.setLookupObserver({});
}

TEST_F(LocaleTest, RecentSendLinesReadInEnglishThroughTheShippedPatterns)
{
    // The bundle as built, not a sample: the test fails when one of these patterns is dropped from
    // it or reworded.
    QFile english(QStringLiteral(ZARN_RUNTIME_DIR "/data/") + bundlePath(QStringLiteral("en")));
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    assets.insert(bundlePath(QStringLiteral("en")), english.readAll());
    choose(QStringLiteral("en"));
    struct Case {
        const char *stored;
        const char *shown;
    };
    // These are finished Turkish lines with their values in place, so the text has to be split by
    // patterns. In the second one a pattern that knew nothing of BEKLEMEDE would take the word as
    // part of a value and leave it Turkish. The last one has several values, and its path with a
    // question mark has to come through unchanged.
    const std::vector<Case> cases = {
        {"ZİNCİR GÖNDER · 10.0000 ZARN -> zarn1abc (tx9)", "CHAIN SEND · 10.0000 ZARN -> zarn1abc (tx9)"},
        {"ZİNCİR GÖNDER · BEKLEMEDE · 1.0000 ZARN -> zarn1abc (d41d)", "CHAIN SEND · PENDING · 1.0000 ZARN -> zarn1abc (d41d)"},
        {"GÖNDER · 2.5000 USDT -> Ayla (tx1)", "SEND · 2.5000 USDT -> Ayla (tx1)"},
        {"GÖNDER · 10.0000 ZARN (Blockchain · Blok #3 · Alıcı: ZARN1c11 · Tx: kw6tx_16 · Explorer: /v1/rpc/explorer/search?tx_id=kw6tx_16)",
         "SEND · 10.0000 ZARN (Blockchain · Block #3 · Recipient: ZARN1c11 · Tx: kw6tx_16 · Explorer: /v1/rpc/explorer/search?tx_id=kw6tx_16)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(locale.tr(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown));
    }
}

// A count text takes the form of the language's plural category for the count: the
// shipped bundles, English's two forms and Russian's three for whole numbers.
TEST_F(LocaleTest, CountTextsTakeTheLanguagesPluralForm)
{
    for (const char *code : {"en", "ru", "ar", "ja"}) {
        QFile shipped(QStringLiteral(ZARN_RUNTIME_DIR "/data/") + bundlePath(QString::fromLatin1(code)));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << code;
        assets.insert(bundlePath(QString::fromLatin1(code)), shipped.readAll());
    }
    struct Case {
        const char *lang;
        qint64 count;
        const char *shown;
    };
    // Russian goes by the last digits: 1 and 21 take "one", 3 takes "few", 5 takes "many", and 11
    // takes "many" although it ends in 1. Turkish is the source language and shows the sentence
    // with the number filled in.
    const std::vector<Case> cases = {
        {"en", 1, "1 transaction"},
        {"en", 2, "2 transactions"},
        {"en", 0, "0 transactions"},
        {"ru", 1, "1 транзакция"},
        {"ru", 3, "3 транзакции"},
        {"ru", 5, "5 транзакций"},
        {"ru", 21, "21 транзакция"},
        {"ru", 11, "11 транзакций"},
        {"tr", 1, "1 işlem"},
        {"tr", 7, "7 işlem"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.count));
        choose(QString::fromLatin1(c.lang));
        EXPECT_EQ(locale.trn(QStringLiteral("{0} işlem"), c.count, {}), QString::fromUtf8(c.shown));
    }
    // Arabic has six categories; every count reaches a text of its own language.
    choose(QStringLiteral("ar"));
    QSet<QString> categories;
    // One count for each category: 0 zero, 1 one, 2 two, 3 few, 11 many, 100 other.
    for (qint64 n : {0, 1, 2, 3, 11, 100}) {
        categories << locale.pluralCategory(QStringLiteral("ar"), n);
        EXPECT_FALSE(locale.trn(QStringLiteral("{0} işlem"), n, {}).contains(QLatin1String("transaction"))) << n;
    }
    EXPECT_EQ(categories.size(), 6);
    // The category comes from the exact count, however large: a count past 32 bits
    // (or past a double's exact integers) ends in the digits it has.
    const std::vector<std::tuple<const char *, qint64, const char *>> large = {
        {"ru", 3000000001LL, "one"},      {"ru", 3000000005LL, "many"},      {"ru", 4294967302LL, "few"},
        {"ru", 9007199254740993LL, "few"}, {"ru", 9223372036854775807LL, "many"}, {"ru", -3000000001LL, "one"},
        {"pl", 3000000002LL, "few"},      {"lt", 3000000021LL, "one"},       {"en", 3000000001LL, "other"},
    };
    // 4294967302 is 2^32 + 6: cut to 32 bits it would be 6 and "many", but it ends in 02 and is
    // "few". The negative count goes by its digits without the sign, 01, and is "one". English
    // takes "one" for 1 alone, so 3000000001 is "other".
    for (const auto &[lang, count, category] : large) {
        SCOPED_TRACE(std::string(lang) + " " + std::to_string(count));
        EXPECT_EQ(locale.pluralCategory(QString::fromLatin1(lang), count), QString::fromLatin1(category));
    }
    choose(QStringLiteral("ru"));
    EXPECT_EQ(locale.trn(QStringLiteral("{0} işlem"), 3000000001LL, {}), QStringLiteral("3000000001 транзакция"));
    // A fraction takes a fraction's form: Lithuanian keeps one of its own ("many").
    for (const auto &[lang, decimal, category] : std::vector<std::tuple<const char *, const char *, const char *>>{
             {"lt", "1.5", "many"}, {"lt", "2", "few"}, {"en", "1.5", "other"}, {"ru", "1.5", "other"}, {"en", "1.0", "other"}}) {
        SCOPED_TRACE(std::string(lang) + " " + decimal);
        // This form takes the number as text. English 1.0 is "other" although its value is 1,
        // because the digits after the point count; Lithuanian 2 has none and takes the
        // whole-number form "few".
        EXPECT_EQ(locale.pluralCategory(QString::fromLatin1(lang), QString::fromLatin1(decimal)), QString::fromLatin1(category));
    }
    assets.insert(bundlePath(QStringLiteral("lt")), QByteArray(R"json({"{0} saat": {"one": "{0} valanda", "few": "{0} valandos",
        "many": "{0} valandos (dalis)", "other": "{0} valandų"}})json"));
    choose(QStringLiteral("lt"));
    // A decimal comma is understood like a point, and the value is shown as it was passed.
    EXPECT_EQ(locale.trf(QStringLiteral("{0} saat"), {QStringLiteral("1,5")}), QStringLiteral("1,5 valandos (dalis)"));
    // Lithuanian puts 10 together with 11 to 19, so it takes "other" and not "few".
    EXPECT_EQ(locale.trf(QStringLiteral("{0} saat"), {QStringLiteral("10")}), QStringLiteral("10 valandų"));
    // A language without the text shows English's form, and the walks hear it.
    choose(QStringLiteral("de"));
    // No bundle here has this sentence, so the source itself is filled with the count.
    EXPECT_EQ(locale.trn(QStringLiteral("Yok böyle {0} sayı"), 1, {}), QStringLiteral("Yok böyle 1 sayı"));
    // The count may fill another place; the arguments fill the text as zarnTrf does.
    choose(QStringLiteral("en"));
    // The count 1 still chooses the form; the argument alone fills {0}.
    EXPECT_EQ(locale.trn(QStringLiteral("{0} işlem"), 1, {QStringLiteral("one")}), QStringLiteral("one transaction"));
    // A plain look-up of a count text gives its general form.
    EXPECT_EQ(locale.tr(QStringLiteral("{0} işlem")), QStringLiteral("{0} transactions"));
}

// Shown texts whose value is a count of things: the shipped bundles hold a form for
// each count, so "1 Network" and the Arabic dual, the Croatian few, the Czech
// agreement, the Hebrew singular and the Russian, Lithuanian and Romanian forms of a
// candle count read right.
TEST_F(LocaleTest, ShippedCountTextsReadRightForEachCount)
{
    for (const char *code : {"en", "ar", "hr", "cs", "he", "ru", "lt", "ro"}) {
        QFile shipped(QStringLiteral(ZARN_RUNTIME_DIR "/data/") + bundlePath(QString::fromLatin1(code)));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << code;
        assets.insert(bundlePath(QString::fromLatin1(code)), shipped.readAll());
    }
    // Each source has to agree with the key in the bundles letter for letter; with a changed key
    // the Turkish sentence would be shown instead.
    const char *networks = "{0} Ağ";
    const char *devices = "Bağlı Cihazlar ({0} aktif)";
    const char *settingsRow = "ZARN sitesindeki QR metnini yapıştır · Bağlı cihazlar ({0} aktif)";
    const char *receipts = "Daha fazla Testnet makbuzu yükle ({0} kaldı)";
    const char *records = "Daha fazla demo kaydı yükle ({0} kaldı)";
    const char *candles = "Test düğümünden doğrulanmış OHLCV verisi ({0} mum).";
    struct Case {
        const char *lang;
        const char *source;
        qint64 count;
        const char *shown;
    };
    // The counts sit on both sides of a change of form: 3 and 5 in Czech and Russian, 2 and 5 in
    // Croatian, 1 and 4 in Hebrew, 3 and 10 in Lithuanian, 3 and 20 in Romanian, where 20 puts
    // "de" before the noun.
    const std::vector<Case> cases = {
        {"en", networks, 1, "1 Network"},
        {"en", networks, 2, "2 Networks"},
        {"en", devices, 1, "Connected Devices (1 active)"},
        {"en", records, 1, "Load more demo records (1 left)"},
        {"ar", networks, 2, "2 شبكتان"},
        {"ar", networks, 3, "3 شبكات"},
        {"ar", networks, 11, "11 شبكةً"},
        {"hr", networks, 2, "2 mreže"},
        {"hr", networks, 5, "5 mreža"},
        {"hr", records, 1, "Učitaj još demo zapisa (preostao 1)"},
        {"hr", records, 3, "Učitaj još demo zapisa (preostala 3)"},
        {"cs", devices, 1, "Připojená zařízení (1 aktivní)"},
        {"cs", devices, 3, "Připojená zařízení (3 aktivní)"},
        {"cs", devices, 5, "Připojená zařízení (5 aktivních)"},
        {"cs", settingsRow, 2, "Vložte text QR z webu ZARN · Připojená zařízení (2 aktivní)"},
        {"cs", receipts, 2, "Načíst další potvrzení testnetu (zbývají 2)"},
        {"he", receipts, 1, "טעינת קבלות נוספות מרשת הבדיקה (נותרה 1)"},
        {"he", receipts, 4, "טעינת קבלות נוספות מרשת הבדיקה (נותרו 4)"},
        {"ru", candles, 5, "Данные OHLCV, проверенные тестовым узлом (5 свечей)."},
        {"ru", candles, 3, "Данные OHLCV, проверенные тестовым узлом (3 свечи)."},
        {"lt", candles, 3, "Testinio mazgo patikrinti OHLCV duomenys (3 žvakės)."},
        {"lt", candles, 10, "Testinio mazgo patikrinti OHLCV duomenys (10 žvakių)."},
        {"ro", candles, 3, "Date OHLCV verificate de nodul de test (3 lumânări)."},
        {"ro", candles, 20, "Date OHLCV verificate de nodul de test (20 de lumânări)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.source + " " + std::to_string(c.count));
        choose(QString::fromLatin1(c.lang));
        const QString source = QString::fromUtf8(c.source);
        QString shown = locale.trn(source, c.count, {});
        // remove() changes the string in place, so `shown` itself loses the marks, and the wording
        // alone is compared.
        shown.remove(QChar(0x2068)).remove(QChar(0x2069)); // the isolates around a value under right to left
        EXPECT_EQ(shown.toStdString(), std::string(c.shown));
        // zarnTrf with the count in {0} picks the same form.
        QString filled = locale.trf(source, {QString::number(c.count)});
        filled.remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_EQ(filled.toStdString(), std::string(c.shown));
    }
}

TEST_F(LocaleTest, KeyLookupsWalkTheTablesInOrder)
{
    struct Case {
        const char *lang;
        const char *key;
        const char *fallback;
        const char *expected;
    };
    // A key goes through its alias, then the tables, and the first table that has it decides, so
    // the fallback x is not shown for welcome_headline. When no table has the key, the fallback is
    // translated and shown, so Ayarlar becomes Settings; with an empty fallback the key itself
    // comes back.
    const std::vector<Case> cases = {
        {"en", "nav_participation", "", "Participation"}, // 52-key table through the alias, not "Earn"
        {"tr", "back", "", "Kapat"},                       // alias to close; the 100-key "back" is never read
        {"en", "back", "", "Close"},
        {"de", "nav_settings", "", "Einstellungen"},
        {"de", "authenticator", "", "TOTP-Authenticator"},           // 14-key table
        {"fr", "welcome_headline", "x", "Welcome to the future."},  // 100-key table, English second
        {"az", "welcome_headline", "x", "Geleceğe hoş geldiniz."},  // Azerbaijani falls back to Turkish
        {"de", "press_back_again_exit", "", "Zum Beenden erneut auf Zurück drücken."},
        {"en", "word_suffix", "", " word"},
        {"en", "pwd_strength_2", "", "Fair"},
        {"en", "no_such_key", "Ayarlar", "Settings"},  // the fallback, translated
        {"en", "no_such_key", "", "no_such_key"},
        {"tr", "testnet_warning", "", "Testnet · Gerçek fon kullanmayın"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + "/" + c.key);
        choose(QString::fromLatin1(c.lang));
        EXPECT_EQ(locale.text(QString::fromLatin1(c.key), QString::fromUtf8(c.fallback)), QString::fromUtf8(c.expected));
    }
    choose(QStringLiteral("en"));
    EXPECT_EQ(locale.t(QStringLiteral("pwd_strength_4")), QStringLiteral("Very Strong"));
}

TEST(DynamicSentences, LookupFallsBackToEnglishButNeverForTurkish)
{
    const QString verified = QStringLiteral("Doğrulandı (0 Sapma)");
    EXPECT_EQ(ZarnProdFail06DynamicL10n68::lookup(QStringLiteral("de"), verified), QStringLiteral("Verifiziert (0 Abweichung)"));
    EXPECT_EQ(ZarnProdFail06DynamicL10n68::lookup(QStringLiteral("xx"), verified), QStringLiteral("Verified (0 Deviation)"));
    // For Turkish the English fallback would replace a sentence that is already right, so the
    // answer is empty.
    EXPECT_EQ(ZarnProdFail06DynamicL10n68::lookup(QStringLiteral("tr"), verified), std::nullopt);
    EXPECT_EQ(ZarnProdFail06DynamicL10n68::lookup(QStringLiteral("en"), QStringLiteral("Yok böyle")), std::nullopt);
}

TEST(DynamicSentences, TemplatesMatchInTableOrderAndFillInOnePass)
{
    struct Case {
        const char *lang;
        const char *sentence;
        std::optional<QString> expected;
    };
    // A template has to cover the whole sentence, so the text ending in kilitlendi takes the
    // template that contains the word and not the shorter one. In the case with a final line break
    // the value takes the break too, and it comes out at the end again.
    const std::vector<Case> cases = {
        {"en", "PoS katılımı: 12.5 ZARN", QStringLiteral("PoS participation: 12.5 ZARN")},
        {"en", "PoS katılımı: 12.5 ZARN kilitlendi", QStringLiteral("PoS participation: 12.5 ZARN locked")},
        {"en", "Bağlı · KW6 · Blok #42", QStringLiteral("Connected · KW6 · Block #42")},
        {"en", "Bağlı · {1} · Blok #7", QStringLiteral("Connected · {1} · Block #7")}, // the capture keeps its "{1}"
        {"de", "Bağlı · KW6 · Blok #42", QStringLiteral("Verbunden · KW6 · Block #42")},
        {"xx", "Doğrulanan Adres: ZARN1abc", QStringLiteral("Verified Address: ZARN1abc")}, // no map for the language: English
        {"en", "Doğrulanan Adres: ZARN1abc\n", QStringLiteral("Verified Address: ZARN1abc\n")}, // the match runs to the very end
        {"tr", "PoS katılımı: 12.5 ZARN", std::nullopt},
        {"en", "Başka bir cümle 5", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + ": " + c.sentence);
        EXPECT_EQ(ZarnProdFail06DynamicL10n68::lookupTemplate(QString::fromLatin1(c.lang), QString::fromUtf8(c.sentence)), c.expected);
    }
}

TEST(KeyedTables, LookupRules)
{
    EXPECT_EQ(ZarnFullLocalization68::directLookup(QStringLiteral("de"), QStringLiteral("nav_settings")), QStringLiteral("Einstellungen"));
    EXPECT_EQ(ZarnFullLocalization68::directLookup(QStringLiteral("xx"), QStringLiteral("wallet")), std::nullopt);
    EXPECT_EQ(ZarnFullLocalization68::directLookup(QStringLiteral("en"), QStringLiteral("no_key")), std::nullopt);
    EXPECT_EQ(ZarnFullLocalization68::directLookup(QStringLiteral("en"), QStringLiteral("buy")), QStringLiteral("Buy"));
    EXPECT_EQ(ZarnWorldTranslations68::lookup(QStringLiteral("xx"), QStringLiteral("wallet")), std::nullopt);
    // The tables differ for an unknown language: the two lookups above give nullopt and leave the
    // fallback to the caller, while this one goes to English and, for an unknown key, returns the
    // key.
    EXPECT_EQ(ZarnMultiChainProductL10n68::t(QStringLiteral("xx"), QStringLiteral("token_allowances")), QStringLiteral("Token Spending Allowances"));
    EXPECT_EQ(ZarnMultiChainProductL10n68::t(QStringLiteral("de"), QStringLiteral("no_key")), QStringLiteral("no_key"));
    // The tables have both a "buy" and a "receive" text; for this word the router has to settle on
    // receive.
    EXPECT_EQ(ZarnTurkishSentenceRouter::keyFor(QStringLiteral("Al")), QStringLiteral("receive"));
    EXPECT_EQ(ZarnTurkishSentenceRouter::keyFor(QStringLiteral("Kasa")), QStringLiteral("vault"));
    EXPECT_EQ(ZarnTurkishSentenceRouter::keyFor(QStringLiteral("Güvenli Kasa")), QStringLiteral("vault"));
}

} // namespace
} // namespace zarn

namespace zarn {
namespace {

// The pattern of a source sentence is read without a regular expression engine; it must
// take the same values as the whole-text pattern with one lazy group per placeholder
// (line breaks included) that the service used before: compared here case by case.
TEST(SentencePattern, MatchesAsTheLazyWholeTextPatternDoes)
{
    // Builds the pattern for the regular expression engine to compare with: "Kalan: {0} sn"
    // becomes the escaped literal "Kalan: ", one lazy group and the escaped " sn", between ^ and
    // \z. Values come back in the order of the places, whatever numbers the placeholders have.
    auto reference = [](const QString &source, const QString &text) -> std::optional<QStringList> {
        // Takes only digits between the braces, so {x} and {} stay literal.
        static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
        QString pattern = QStringLiteral("^");
        qsizetype last = 0;
        int groups = 0;
        for (auto it = placeholder.globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            pattern += QRegularExpression::escape(source.mid(last, m.capturedStart() - last)) + QStringLiteral("(.*?)");
            last = m.capturedEnd();
            ++groups;
        }
        // \z is the very end, while $ would also match before a final line break and lose it from
        // the value.
        pattern += QRegularExpression::escape(source.mid(last)) + QStringLiteral("\\z");
        const auto m = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(text);
        if (!m.hasMatch())
            return std::nullopt;
        QStringList values;
        for (int g = 1; g <= groups; ++g)
            values << m.captured(g);
        return values;
    };
    struct Case {
        const char *source;
        QString text;
    };
    // Half of a surrogate pair on its own. The engine refuses such a text, so the matcher under
    // test has to refuse it too.
    const QString lone = QStringLiteral("Kalan: ") + QChar(0xD800) + QStringLiteral(" sn");
    // With lazy groups each value but the last ends as early as the next literal allows:
    // "{0}-{1}-{0}" on "x-y-z-w" gives x, y and "z-w". The number 0 occurs twice, but the two
    // values need not be equal.
    const std::vector<Case> cases = {
        {"Kalan: {0} sn", QStringLiteral("Kalan: 12 sn")},
        {"Kalan: {0} sn", QStringLiteral("Kalan:  sn")},          // an empty value
        {"Kalan: {0} sn", QStringLiteral("Kalan: 1 sn sn")},      // the value runs to the last literal
        {"Kalan: {0} sn", QStringLiteral("kalan: 12 sn")},        // case counts
        {"Kalan: {0} sn", QStringLiteral("Kalan: 12 sn.")},       // the whole text or nothing
        {"{0} → {1}", QStringLiteral("a → b → c")},               // the first value as short as it can be
        {"{0}{1}", QStringLiteral("abc")},                        // adjacent placeholders
        {"{0}-{1}-{0}", QStringLiteral("x-y-z-w")},
        {"Satır {0}\nİkinci {1}", QStringLiteral("Satır 1\nsatır\nİkinci 2\n")}, // line breaks in values
        {"({0}) ({1}) ({2})", QStringLiteral("(a) (b) (c) (d)")},
        {"{0} ZARN", QStringLiteral("ZARN ZARN")},
        {"{0} ZARN", QStringLiteral(" ZARN")},
        {"Tx {12} ok", QStringLiteral("Tx 9 ok")},                // a number of two digits
        {"{x} {0} {", QStringLiteral("{x} 5 {")},                 // braces that are no placeholder are literal
        {"Kalan: {0} sn", lone},                                   // not valid UTF-16: no match
    };
    for (const auto &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        SCOPED_TRACE((source + QStringLiteral(" <- ") + c.text).toStdString());
        const auto compiled = compileSentencePattern(source);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->match(c.text), reference(source, c.text));
    }
    // Without a placeholder there is nothing to fill, so no pattern is made.
    EXPECT_FALSE(compileSentencePattern(QStringLiteral("{a} {}"))) << "no placeholder at all";
    const auto compiled = compileSentencePattern(QStringLiteral("Gönderildi {1} → {0}"));
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->numbers, (QList<int>{1, 0}));
    // "Gönderildi " has 11 characters and " → " has 3.
    EXPECT_EQ(compiled->literalLength, 14);
    // The match gives B and A in the order of the places. The numbers 1 and 0 turn that into {1} =
    // B and {0} = A, and so the target text puts A first.
    EXPECT_EQ(fillFromMatch(QStringLiteral("{0} to {1}"), compiled->numbers, *compiled->match(QStringLiteral("Gönderildi B → A"))),
              QStringLiteral("A to B"));
}

// Texts that almost match (every literal but one, or the literals over and over) are
// read in one pass: a search that tried each place of each literal again took seconds
// on a few dozen characters and minutes on a long text. Short shapes are compared with
// the whole-text pattern; long ones must still give the one right answer.
TEST(SentencePattern, TextsThatAlmostMatchAreReadInOnePass)
{
    // Long enough that trying each place of each literal again would show as a hang, not as a
    // slightly slower test.
    const QString many = QString(300'000, QLatin1Char('a'));
    const QString commas = QStringLiteral(", ").repeated(150'000);
    struct Case {
        const char *what;
        const char *source;
        QString text;
        std::optional<QStringList> values;
    };
    // The values follow from taking each middle literal at its first place and the last one at the
    // end. With commas and "x.", the three separators use 6 characters, the first three values are
    // empty, and the last one is the rest up to the final point. With 57 blanks, five go to the
    // literals and 52 are left for the last value.
    const std::vector<Case> cases = {
        {"the middle literal missing", "{0}a{1}b{2}c", many + QStringLiteral("c"), std::nullopt},
        {"the last literal missing", "{0}a{1}a{2}c", many, std::nullopt},
        {"every literal there, the last at the very end", "{0}a{1}a{2}c", many + QStringLiteral("c"),
         QStringList{QString(), QString(), QString(many.size() - 2, QLatin1Char('a'))}},
        {"a separator over and over, no end", "{0}, {1}, {2}, {3}.", commas, std::nullopt},
        {"a separator over and over, then the end", "{0}, {1}, {2}, {3}.", commas + QStringLiteral("x."),
         QStringList{QString(), QString(), QString(), commas.mid(6) + QStringLiteral("x")}},
        {"58 characters, five literals of one space", "{0} {1} {2} {3} {4} {5}!", QString(57, QLatin1Char(' ')) + QStringLiteral("?"),
         std::nullopt},
        {"58 characters that match", "{0} {1} {2} {3} {4} {5}!", QString(57, QLatin1Char(' ')) + QStringLiteral("!"),
         QStringList{QString(), QString(), QString(), QString(), QString(), QString(52, QLatin1Char(' '))}},
        {"head and tail overlap", "ab{0}ba", QStringLiteral("aba"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto compiled = compileSentencePattern(QString::fromUtf8(c.source));
        ASSERT_TRUE(compiled);
        // The expected values are written out here; the reference pattern of the test above is not
        // run on these texts.
        EXPECT_EQ(compiled->match(c.text), c.values);
    }
}

} // namespace
} // namespace zarn
