#pragma once

#include "frame/l10n/dynamic_l10n.h"
#include "wallet/store/secure_key_value_store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

struct ZarnLanguageInfo;
class ZarnTextBundle;

// One bundle entry whose source sentence has placeholders. Its pattern is read from the
// source the first time a text passes the cheap test of its literal ends.
struct _CompiledSentenceTemplate {
    int entry = -1; // in the language's bundle, which holds the translation and any forms
    QList<int> numbers;
    int literalLength = 0;
    QString head;
    QString tail;
    mutable std::shared_ptr<const ZarnSentencePattern> pattern;
};

// The UI language service: holds the chosen language (or follows the device),
// persists the choice, loads the translation assets and translates Turkish source
// texts. One process-wide instance; tests build their own with their own seams.
class ZarnLocale : public QObject {
    Q_OBJECT
public:
    using Bundle = QHash<QString, QString>; // source sentence -> translation
    // Reads one module asset by its path ("assets/zarn-locales.json"); nullopt when missing.
    using AssetReader = std::function<std::optional<QByteArray>(const QString &path)>;
    // The device's UI locales in the platform's order; nullopt when they cannot be read.
    using SystemLocales = std::function<std::optional<QStringList>()>;

    static constexpr const char *kStoreKey = "zarn_ui_locale_v1";
    static constexpr int kPersistTimeoutMs = 500;

    explicit ZarnLocale(QObject *parent = nullptr);
    ~ZarnLocale() override;

    static ZarnLocale &instance();

    // Seams (production defaults: the module's assets folder, QLocale::uiLanguages,
    // the platform secure store).
    void setAssetReader(AssetReader reader);
    void setSystemLocales(SystemLocales provider);
    void setStore(SecureKeyValueStore store);
    // The module's assets folder (the default), or <dir>/assets/... for tests.
    static AssetReader moduleAssetReader();
    static AssetReader assetReaderForDirectory(const QString &moduleDir);

    QCoro::Task<void> load();
    QCoro::Task<void> choose(QString code);
    QCoro::Task<Bundle> loadLocaleBundle(QString code);

    QString active() const;
    // The language the device's locales resolve to, whatever the user chose.
    QString deviceLanguage() const;
    std::optional<QString> selected() const { return m_selected; }
    std::optional<QString> resolve(const std::optional<QString> &code) const;
    QString resolveSystemLocales(const QStringList &deviceLocales) const;
    // code -> {"name", "english", "dir"}, in table order.
    QList<QPair<QString, nlohmann::ordered_json>> locales() const;
    Qt::LayoutDirection direction() const;
    QString displayNameFor(const QString &code) const;
    bool isTurkish() const { return active() == QLatin1String("tr"); }

    QString tr(const QString &text) const;
    // Fills the translated sentence; under a right-to-left language every value is
    // isolated (see ltr), so an address, amount or code keeps its own order.
    // A count text (one form per plural category in the bundle) takes the form of the
    // count in {0}, as trn does.
    QString trf(const QString &text, const QStringList &args) const;
    // A count text: the form of the language's plural category for the count (CLDR
    // rules), filled as trf does; without arguments {0} is the count. A language without
    // the text falls back to English's forms, then to the Turkish source.
    QString trn(const QString &text, qint64 count, const QStringList &args) const;
    // The plural category of an integer count in a language ("one", "few", ...).
    QString pluralCategory(const QString &language, qint64 count) const;
    // ... and of a decimal number written with a full stop ("1.5"), its fraction digits kept.
    QString pluralCategory(const QString &language, const QString &decimal) const;
    // A run that reads left to right (an address, an amount, a code) set apart with the
    // first-strong isolate U+2068 ... U+2069 when the active language is right to left,
    // so the sentence around it cannot reorder it; unchanged for left-to-right languages.
    QString ltr(const QString &run) const;
    static QString isolated(const QString &run);
    QString text(const QString &key, const QString &fallback) const;
    QString t(const QString &key, const QString &fallback = QString()) const { return text(key, fallback); }

    // How the active language answered a text: from its own tables or bundle; with the
    // English entry because its bundle has no entry for the text at all (a sentence not
    // translated yet); or not at all (the text stays as it came).
    enum class Lookup { translated, english, missing };
    // Told of each text shown through tr/trf/text: the text asked for, what was shown
    // and how the active language answered. What a test walk over the screens
    // collects; unset in the product.
    using LookupObserver = std::function<void(const QString &language, const QString &source, const QString &shown, Lookup how)>;
    void setLookupObserver(LookupObserver observer) { m_lookupObserver = std::move(observer); }
    const LookupObserver &lookupObserver() const { return m_lookupObserver; }

    // Listener interface for code that is not a QObject.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

Q_SIGNALS:
    void changed();

private:
    QString fill(const QString &sentence, const QStringList &args) const;
    // Fills the placeholders; under a right-to-left language each value is isolated
    // (an amount and its coin together), whichever way the sentence was asked for.
    QString fillValues(const QString &sentence, const std::function<std::optional<QString>(int)> &valueFor) const;
    QString fillMatch(const QString &sentence, const QList<int> &numbers, const QStringList &values) const;
    bool isCountText(const QString &source) const;
    QString formFor(const QString &lang, const ZarnTextBundle &bundle, int entry, qint64 count) const;
    static QString formOf(const ZarnTextBundle &bundle, int entry, const QString &category);
    const void *pluralRulesFor(const QString &language) const;
    QString countText(const QString &text, const std::function<QString(const QString &)> &categoryIn, const QStringList &values) const;
    QString translateSentence(const QString &lang, const QString &s, Lookup *how) const;
    Lookup fallbackLookup(const QString &lang, const QString &s) const;
    bool languageLacks(const QString &lang, const QString &s) const;
    std::optional<QString> ownTranslation(const QString &lang, const QString &s) const;
    void observe(const QString &lang, const QString &source, const QString &shown, Lookup how) const;
    QString keyedText(const QString &key, const QString &fallback) const;
    void indexBundle(const QString &code, std::shared_ptr<const ZarnTextBundle> bundle) const;
    // The loaded bundle of a language, or null. English behind another language is read
    // here, the first time a text asks for it after a load or choice.
    const ZarnTextBundle *bundleOf(const QString &lang) const;
    std::shared_ptr<const ZarnTextBundle> readBundle(const QString &code) const;
    // The language's bundle, read and indexed on first use; null when it cannot be read.
    const ZarnTextBundle *holdBundle(const QString &code);
    // Whether the language's bundle answers every English source (assets/l10n/covered.json,
    // written by the build); English is then never read behind it.
    bool coversEnglish(const QString &lang) const;
    void notify();
    QCoro::Task<void> persist(std::optional<QString> code);
    void rebuildLocales();
    // The manifest's "locales" object, if it has one.
    const nlohmann::ordered_json *manifestLocales() const;
    // Every language in the merged order, with the manifest's own entry (if any) and
    // the table's row (if any; none for a language only the manifest lists).
    void forEachLocale(const std::function<void(const QString &code, const nlohmann::ordered_json *own,
                                                const ZarnLanguageInfo *row)> &visit) const;
    // A text of a language's metadata ("name", "english", "dir"): from the manifest's
    // entry when it has one, else from the table; none when neither says.
    std::optional<QString> localeText(const QString &code, const char *key) const;

    AssetReader m_assets;
    SystemLocales m_systemLocales;
    SecureKeyValueStore m_store;

    nlohmann::ordered_json m_manifest = nlohmann::ordered_json::object();
    // The merged metadata, made when first listed: start-up needs only the codes, a
    // language's direction and its name, which the tables and the manifest answer.
    mutable std::optional<QList<QPair<QString, nlohmann::ordered_json>>> m_locales;
    QHash<QString, QString> m_localesLower; // lower-case code -> code
    std::optional<QString> m_selected;
    mutable std::optional<QString> m_deviceLanguage; // resolved device language, cached
    // Loaded bundles (compact, with their count texts) and their templates; English
    // behind another language is read on its first use, so both are mutable.
    mutable QHash<QString, std::shared_ptr<const ZarnTextBundle>> m_bundles;
    mutable QHash<QString, QList<_CompiledSentenceTemplate>> m_templates;
    // English is wanted as the last resort before the Turkish source text and has not
    // been read yet.
    mutable bool m_englishPending = false;
    // The languages of covered.json, read once per asset reader.
    mutable std::optional<QSet<QString>> m_coveringEnglish;
    // A language's plural rules, built on its first count text and kept.
    mutable QHash<QString, std::shared_ptr<const void>> m_pluralRules;
    LookupObserver m_lookupObserver;
    int m_nextListener = 1;
    std::map<int, std::function<void()>> m_listeners;
};

} // namespace zarn
