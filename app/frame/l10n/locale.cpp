#include "frame/l10n/locale.h"

#include "frame/l10n/keyed_translations.h"
#include "frame/l10n/text_bundle.h"
#include "frame/l10n/text_replace.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/module_assets.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <qcoro/qcorosignal.h>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <string_view>


namespace zarn {
namespace {

using Json = nlohmann::ordered_json;

// The largest bundle today is some 60 KB; a file far beyond that is not ours.
constexpr std::size_t kMaxLocaleFileBytes = 8 * 1024 * 1024;

QString jsonText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

std::optional<Json> parseObject(const QByteArray &bytes)
{
    Json j = parseBoundedJson<Json>(bytes, kMaxLocaleFileBytes);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

// Reads a flat object of texts straight into a compact bundle, in file order; a count
// text is one level deeper, an object of its plural forms ({"one": ..., "other": ...}).
// Gives up (returns false) on anything else, for the general reader to take over.
struct FlatTextObjectReader final : nlohmann::json_sax<nlohmann::json> {
    ZarnTextBundle &out;
    std::string pendingKey;
    std::string countKey;
    std::vector<std::pair<std::string, std::string>> forms;
    int depth = 0;

    explicit FlatTextObjectReader(ZarnTextBundle &bundle) : out(bundle) {}

    bool start_object(std::size_t) override
    {
        ++depth;
        if (depth == 2) {
            countKey = pendingKey;
            forms.clear();
        }
        return depth <= 2;
    }
    bool end_object() override
    {
        if (depth == 2) {
            // A category named twice keeps its first place and takes its last text.
            std::vector<ZarnTextBundle::Form> kept;
            for (const auto &[category, text] : forms) {
                auto same = std::find_if(kept.begin(), kept.end(), [&cat = category](const auto &f) { return f.category == cat; });
                if (same != kept.end())
                    same->text = text;
                else
                    kept.push_back({category, text});
            }
            out.putForms(countKey, kept);
        }
        return --depth >= 0;
    }
    bool key(string_t &k) override
    {
        pendingKey = k;
        return true;
    }
    bool string(string_t &v) override
    {
        if (depth == 2) {
            forms.emplace_back(pendingKey, v);
            return true;
        }
        if (depth != 1)
            return false;
        out.put(pendingKey, v);
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t &) override { return false; }
    bool binary(binary_t &) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
};

// A bundle's entries in file order, each value as text (a value that is no text as its
// JSON), and its count texts, held once in UTF-8 (see ZarnTextBundle). Bundles are flat
// objects of some 1,500 texts: read as an ordered object, every new key is first looked
// for among all before it, which made the English bundle the slowest step before the
// first frame. The flat reader stops at anything nested deeper than a count text, so
// only the general reader needs the depth check (parseObject makes it): one pass over a
// bundle, not two.
std::shared_ptr<const ZarnTextBundle> parseBundle(const QByteArray &bytes)
{
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (text.size() > kMaxLocaleFileBytes)
        return nullptr;
    {
        auto bundle = std::make_shared<ZarnTextBundle>();
        FlatTextObjectReader reader(*bundle);
        if (nlohmann::json::sax_parse(text, &reader))
            return bundle;
    }
    const auto json = parseObject(bytes);
    if (!json)
        return nullptr;
    auto bundle = std::make_shared<ZarnTextBundle>();
    for (const auto &[source, value] : json->items())
        bundle->put(source, jsonText(value).toStdString());
    return bundle;
}


// Language codes that may name a bundle file: letters, digits and "-" only, so a code
// can never step out of the translations folder.
bool isSafeCode(const QString &code)
{
    if (code.isEmpty() || code.size() > 32)
        return false;
    return std::all_of(code.begin(), code.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
               || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
    });
}

// Settles the persist step: whichever comes first, the store or the time-out.
class PersistRace : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish()
    {
        if (done)
            return;
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};


bool isRightToLeftLetter(QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; }

bool isIsolateOpener(QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; }

// A line of a right-to-left language that opens with a Latin term or a value before its
// own words ("TOTP (تطبيق المصادقة)", "{0} · Genesis …") would be laid out left to right,
// aligned to the wrong side: a right-to-left mark first keeps it in the language's
// direction. Lines without a right-to-left letter stay as they are.
QString inRightToLeftParagraphs(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        bool own = false;
        for (const QChar c : line)
            own |= isRightToLeftLetter(c);
        if (!own)
            continue;
        int open = 0;
        for (const QChar c : line) {
            if (isIsolateOpener(c)) {
                ++open;
            } else if (c.unicode() == 0x2069) {
                open = qMax(0, open - 1);
            } else if (open == 0 && (isRightToLeftLetter(c) || c.unicode() == 0x200F)) {
                break;
            } else if (open == 0 && (c.direction() == QChar::DirL || c.unicode() == 0x200E)) {
                line.prepend(QChar(0x200F));
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// A number after its sign written in a translated text ("#100", "#0"): set apart, or an
// Arabic sentence turns its digits into Arabic numbers and shows "100#". A sign inside
// an isolate already (a filled value) is left as it is.
QString isolateNumberSigns(const QString &text)
{
    static const QRegularExpression sign(QStringLiteral(R"((?<![\x{2066}-\x{2068}])#\d+)"));
    if (!text.contains(QLatin1Char('#')))
        return text;
    return replaceEachMatch(text, sign, [](const QRegularExpressionMatch &m) { return ZarnLocale::isolated(m.captured()); });
}

// Under a right-to-left language, runs of a translated sentence that read left to right
// as a whole are set apart before the values go in: a number with its sign ("#{1}")
// and a bracketed run of two or more values without a word of the language
// ("({0} · #{1})"), which would otherwise come out as "100#" and with its values
// reversed. Returns the placeholders these runs take in.
QString isolateLeftToRightRuns(const QString &sentence, QSet<int> *grouped)
{
    static const QRegularExpression number(QStringLiteral(R"(\{(\d+)\})"));
    static const QRegularExpression bracketed(QStringLiteral(R"(\([^()\n]*\))"));
    QString out;
    qsizetype from = 0;
    for (auto it = bracketed.globalMatch(sentence); it.hasNext();) {
        const auto m = it.next();
        const QString run = m.captured();
        bool own = false;
        for (const QChar c : run)
            own |= isRightToLeftLetter(c);
        if (own || run.count(QLatin1Char('{')) < 2 || !number.match(run).hasMatch())
            continue;
        out += QStringView(sentence).mid(from, m.capturedStart() - from);
        out += ZarnLocale::isolated(run);
        from = m.capturedEnd();
    }
    out += QStringView(sentence).mid(from);
    static const QRegularExpression numberSign(QStringLiteral(R"(#\{(\d+)\})"));
    QString marked;
    from = 0;
    for (auto it = numberSign.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        grouped->insert(m.captured(1).toInt());
        marked += QStringView(out).mid(from, m.capturedStart() - from);
        marked += ZarnLocale::isolated(m.captured());
        from = m.capturedEnd();
    }
    marked += QStringView(out).mid(from);
    return marked;
}

} // namespace

ZarnLocale::ZarnLocale(QObject *parent)
    : QObject(parent), m_assets(moduleAssetReader()), m_systemLocales([]() -> std::optional<QStringList> {
          const QStringList langs = QLocale::system().uiLanguages();
          return langs;
      })
{
    rebuildLocales();
}

ZarnLocale::~ZarnLocale() = default;

ZarnLocale &ZarnLocale::instance()
{
    // Lives until the process ends, like every screen that holds on to it.
    static ZarnLocale *service = new ZarnLocale();
    return *service;
}

void ZarnLocale::setAssetReader(AssetReader reader)
{
    // What the old reader gave is dropped; the next load or choice reads anew.
    m_assets = std::move(reader);
    m_bundles.clear();
    m_templates.clear();
    m_englishPending = false;
    m_coveringEnglish.reset();
}

bool ZarnLocale::coversEnglish(const QString &lang) const
{
    if (!m_coveringEnglish) {
        QSet<QString> codes;
        try {
            if (const auto bytes = m_assets ? m_assets(QStringLiteral("assets/l10n/covered.json")) : std::nullopt) {
                const auto list = parseBoundedJson<Json>(*bytes);
                if (list.is_array())
                    for (const auto &code : list)
                        if (code.is_string())
                            codes.insert(QString::fromStdString(code.get<std::string>()));
            }
        } catch (...) {
            // Without the list English stays the last resort of every language.
        }
        m_coveringEnglish = std::move(codes);
    }
    return m_coveringEnglish->contains(lang);
}

void ZarnLocale::setSystemLocales(SystemLocales provider)
{
    m_systemLocales = std::move(provider);
    m_deviceLanguage.reset();
}

void ZarnLocale::setStore(SecureKeyValueStore store) { m_store = std::move(store); }

ZarnLocale::AssetReader ZarnLocale::moduleAssetReader()
{
    return [](const QString &path) -> std::optional<QByteArray> {
        static const QString prefix = QStringLiteral("assets/");
        if (!path.startsWith(prefix))
            return std::nullopt;
        return ModuleAssets::read(path.mid(prefix.size()));
    };
}

ZarnLocale::AssetReader ZarnLocale::assetReaderForDirectory(const QString &moduleDir)
{
    return [moduleDir](const QString &path) -> std::optional<QByteArray> {
        QFile f(QDir(moduleDir).filePath(path));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    };
}

const nlohmann::ordered_json *ZarnLocale::manifestLocales() const
{
    const auto it = m_manifest.find("locales");
    return it != m_manifest.end() && it->is_object() ? &*it : nullptr;
}

void ZarnLocale::forEachLocale(const std::function<void(const QString &, const Json *, const ZarnLanguageInfo *)> &visit) const
{
    // The merged order: the table's languages, then those only the manifest lists.
    const Json *own = manifestLocales();
    for (const auto &row : ZarnLocaleTables::languages()) {
        const Json *entry = nullptr;
        if (own)
            if (const auto e = own->find(row.code.toStdString()); e != own->end())
                entry = &*e;
        visit(row.code, entry, &row);
    }
    if (own)
        for (const auto &[code, value] : own->items()) {
            const QString c = QString::fromStdString(code);
            if (!ZarnLocaleTables::language(c))
                visit(c, &value, nullptr);
        }
}

void ZarnLocale::rebuildLocales()
{
    m_locales.reset();
    m_localesLower.clear();
    forEachLocale([this](const QString &code, const Json *, const ZarnLanguageInfo *) {
        const QString lower = code.toLower();
        if (!m_localesLower.contains(lower))
            m_localesLower.insert(lower, code);
    });
    m_deviceLanguage.reset();
}

std::optional<QString> ZarnLocale::localeText(const QString &code, const char *key) const
{
    // A manifest entry stands in for the table's whole entry.
    if (const Json *own = manifestLocales()) {
        if (const auto entry = own->find(code.toStdString()); entry != own->end()) {
            const auto field = entry->is_object() ? entry->find(key) : entry->end();
            if (field == entry->end() || !field->is_string())
                return std::nullopt;
            return QString::fromStdString(field->get<std::string>());
        }
    }
    const auto *row = ZarnLocaleTables::language(code);
    if (!row)
        return std::nullopt;
    const std::string_view k(key);
    return k == "name" ? row->name : k == "english" ? row->english : row->dir;
}

QList<QPair<QString, nlohmann::ordered_json>> ZarnLocale::locales() const
{
    if (!m_locales) {
        QList<QPair<QString, Json>> merged;
        forEachLocale([&merged](const QString &code, const Json *own, const ZarnLanguageInfo *row) {
            merged.append({code, own ? *own
                                     : Json{{"name", row->name.toStdString()},
                                            {"english", row->english.toStdString()},
                                            {"dir", row->dir.toStdString()}}});
        });
        m_locales = std::move(merged);
    }
    return *m_locales;
}

std::optional<QString> ZarnLocale::resolve(const std::optional<QString> &code) const
{
    QString text = code.value_or(QString());
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    text = text.toLower().trimmed();
    const auto aliases = m_manifest.find("aliases");
    while (!text.isEmpty()) {
        const auto match = m_localesLower.constFind(text);
        std::optional<QString> alias;
        if (aliases != m_manifest.end() && aliases->is_object()) {
            const auto a = aliases->find(text.toStdString());
            if (a != aliases->end() && a->is_string())
                alias = QString::fromStdString(a->get<std::string>());
        }
        if (!alias)
            alias = ZarnLocaleTables::builtInAlias(text);
        if (match != m_localesLower.constEnd())
            return *match;
        if (alias)
            return alias;
        const auto dash = text.lastIndexOf(QLatin1Char('-'));
        if (dash < 0)
            break;
        text = text.left(dash);
    }
    return std::nullopt;
}

QString ZarnLocale::resolveSystemLocales(const QStringList &deviceLocales) const
{
    for (const auto &tag : deviceLocales) {
        if (const auto code = resolve(tag))
            return *code;
    }
    return QStringLiteral("en");
}

QString ZarnLocale::deviceLanguage() const
{
    if (!m_deviceLanguage) {
        std::optional<QStringList> device;
        try {
            device = m_systemLocales ? m_systemLocales() : std::nullopt;
        } catch (...) {
            device.reset();
        }
        m_deviceLanguage = device ? resolveSystemLocales(*device) : QStringLiteral("en");
    }
    return *m_deviceLanguage;
}

QString ZarnLocale::active() const { return m_selected ? *m_selected : deviceLanguage(); }

Qt::LayoutDirection ZarnLocale::direction() const
{
    return localeText(active(), "dir") == QStringLiteral("rtl") ? Qt::RightToLeft : Qt::LeftToRight;
}

QString ZarnLocale::displayNameFor(const QString &code) const { return localeText(code, "name").value_or(code.toUpper()); }

QCoro::Task<void> ZarnLocale::load()
{
    try {
        const auto bytes = m_assets ? m_assets(QStringLiteral("assets/zarn-locales.json")) : std::nullopt;
        if (!bytes)
            co_return;
        auto manifest = parseObject(*bytes);
        if (!manifest)
            co_return;
        m_manifest = std::move(*manifest);
        rebuildLocales();
        const auto stored = co_await m_store.read(QString::fromLatin1(kStoreKey));
        m_selected = stored ? resolve(stored) : std::nullopt;
        m_deviceLanguage.reset();
        const QString lang = active();
        // Held, not copied out: the table loadLocaleBundle returns was built and dropped.
        holdBundle(lang);
        // The English bundle is the last resort before the Turkish source text; it is
        // read when a text first needs it.
        m_englishPending = lang != QLatin1String("tr") && lang != QLatin1String("en") && !coversEnglish(lang);
        notify();
    } catch (...) {
        // Follow the device with the built-in tables.
    }
}

QCoro::Task<void> ZarnLocale::choose(QString code)
{
    m_selected = resolve(code);
    m_deviceLanguage.reset();
    const QString lang = active();
    holdBundle(lang);
    m_englishPending = lang != QLatin1String("tr") && lang != QLatin1String("en") && !coversEnglish(lang);
    notify();
    co_await persist(m_selected);
}

QCoro::Task<void> ZarnLocale::persist(std::optional<QString> code)
{
    auto race = std::make_shared<PersistRace>();
    auto store = [](SecureKeyValueStore store, std::optional<QString> code, std::shared_ptr<PersistRace> race) -> QCoro::Task<void> {
        try {
            if (code)
                co_await store.write(QString::fromLatin1(kStoreKey), *code);
            else
                co_await store.deleteKey(QString::fromLatin1(kStoreKey));
        } catch (...) {
            // The choice holds for this process; the old stored choice stays.
        }
        race->finish();
    }(m_store, code, race);
    auto timeout = [](std::shared_ptr<PersistRace> race) -> QCoro::Task<void> {
        co_await Platform::clock().sleep(std::chrono::milliseconds(kPersistTimeoutMs));
        race->finish();
    }(race);
    if (!race->done)
        co_await qCoro(race.get(), &PersistRace::finished);
}

const ZarnTextBundle *ZarnLocale::holdBundle(const QString &code)
{
    if (const auto it = m_bundles.constFind(code); it != m_bundles.constEnd())
        return it->get();
    auto bundle = readBundle(code);
    if (!bundle)
        return nullptr;
    const ZarnTextBundle *held = bundle.get();
    indexBundle(code, std::move(bundle));
    return held;
}

QCoro::Task<ZarnLocale::Bundle> ZarnLocale::loadLocaleBundle(QString code)
{
    const ZarnTextBundle *bundle = holdBundle(code);
    if (!bundle)
        co_return Bundle{};
    // The compact bundle is what the service keeps; callers get it as a table.
    Bundle out;
    out.reserve(bundle->size());
    for (int i = 0; i < bundle->size(); ++i)
        out.insert(bundle->source(i), bundle->text(i));
    co_return out;
}

std::shared_ptr<const ZarnTextBundle> ZarnLocale::readBundle(const QString &code) const
{
    if (!isSafeCode(code) || !m_assets)
        return nullptr;
    try {
        const auto bytes = m_assets(QStringLiteral("assets/l10n/zarn_l10n_") + code + QStringLiteral(".json"));
        if (!bytes)
            return nullptr;
        return parseBundle(*bytes);
    } catch (...) {
        // Nothing is kept, so the next load tries again.
        return nullptr;
    }
}

namespace {

// A sentence whose text around its placeholders holds a letter. One without ("{0} · {1}",
// "[{0}] {1}") would match any text put together with its marks and hand it back as
// translated; it is only looked up whole.
bool hasWordOfItsOwn(const ZarnSentencePattern &pattern)
{
    return std::any_of(pattern.literals.cbegin(), pattern.literals.cend(), [](const QString &literal) {
        return std::any_of(literal.cbegin(), literal.cend(), [](QChar c) { return c.isLetter(); });
    });
}

} // namespace

const ZarnTextBundle *ZarnLocale::bundleOf(const QString &lang) const
{
    if (const auto it = m_bundles.constFind(lang); it != m_bundles.constEnd())
        return it->get();
    if (m_englishPending && lang == QLatin1String("en")) {
        // Read once per load or choice; a broken file is tried again at the next one.
        m_englishPending = false;
        if (auto english = readBundle(lang)) {
            indexBundle(lang, english);
            return english.get();
        }
    }
    return nullptr;
}

void ZarnLocale::indexBundle(const QString &code, std::shared_ptr<const ZarnTextBundle> bundle) const
{
    QList<_CompiledSentenceTemplate> templates;
    if (code != QLatin1String("tr")) {
        for (int i = 0; i < bundle->size(); ++i) {
            const QString source = bundle->source(i);
            if (!source.contains(QLatin1String("{0}")))
                continue;
            // Only the literal ends and lengths are kept; the pattern waits for a text
            // that could match it.
            const auto compiled = compileSentencePattern(source);
            if (!compiled || compiled->literalLength < 2 || !hasWordOfItsOwn(*compiled))
                continue;
            templates.append({i, compiled->numbers, compiled->literalLength, compiled->head, compiled->tail, nullptr});
        }
        std::stable_sort(templates.begin(), templates.end(),
                         [](const auto &a, const auto &b) { return a.literalLength > b.literalLength; });
    }
    m_bundles.insert(code, std::move(bundle));
    m_templates.insert(code, templates);
}

std::optional<QString> ZarnLocale::ownTranslation(const QString &lang, const QString &s) const
{
    if (const auto key = ZarnTurkishSentenceRouter::keyFor(s)) {
        if (const auto v = ZarnFullLocalization68::directLookup(lang, *key); v && !v->isEmpty())
            return *v;
    }
    if (const auto v = ZarnProdFail06DynamicL10n68::lookup(lang, s); v && !v->isEmpty())
        return *v;
    const ZarnTextBundle *bundle = bundleOf(lang);
    if (bundle) {
        if (const int entry = bundle->find(s); entry >= 0 && !bundle->textIsEmpty(entry))
            return bundle->text(entry);
    }
    if (const auto templates = m_templates.constFind(lang); bundle && templates != m_templates.constEnd()) {
        for (const auto &t : *templates) {
            if (!ZarnSentencePattern::sentenceMayMatch(t.head, t.tail, s))
                continue;
            if (!t.pattern) {
                auto compiled = compileSentencePattern(bundle->source(t.entry));
                t.pattern = std::make_shared<const ZarnSentencePattern>(compiled ? *std::move(compiled) : ZarnSentencePattern{});
            }
            const auto values = t.pattern->match(s);
            if (!values)
                continue;
            if (bundle->hasForms(t.entry)) {
                // A filled count text ("3 saniye bekleyin."): the count picks the form.
                bool ok = false;
                const qsizetype at = t.numbers.indexOf(0);
                const qint64 count = at < 0 ? 0 : values->value(at).toLongLong(&ok);
                return fillMatch(ok ? formFor(lang, *bundle, t.entry, count) : bundle->text(t.entry), t.numbers, *values);
            }
            return fillMatch(bundle->text(t.entry), t.numbers, *values);
        }
    }
    if (const auto m = ZarnProdFail06DynamicL10n68::matchTemplate(lang, s); m && !m->translation.isEmpty())
        return fillMatch(m->translation, m->numbers, m->values);
    return std::nullopt;
}

QString ZarnLocale::translateSentence(const QString &lang, const QString &s, Lookup *how) const
{
    if (auto own = ownTranslation(lang, s)) {
        *how = Lookup::translated;
        return *std::move(own);
    }
    if (lang == QLatin1String("tr")) {
        *how = Lookup::translated;
        return s;
    }
    *how = Lookup::missing;
    if (lang != QLatin1String("en")) {
        // The English entry, a filled sentence matched against its pattern as well.
        if (auto english = ownTranslation(QStringLiteral("en"), s)) {
            *how = languageLacks(lang, s) ? Lookup::english : Lookup::missing;
            return *std::move(english);
        }
    }
    return s;
}

bool ZarnLocale::languageLacks(const QString &lang, const QString &s) const
{
    // An entry the language's bundle holds but left empty is a miss, not a sentence
    // still to come.
    const ZarnTextBundle *bundle = bundleOf(lang);
    return !bundle || !bundle->contains(s);
}

ZarnLocale::Lookup ZarnLocale::fallbackLookup(const QString &lang, const QString &s) const
{
    if (lang == QLatin1String("en") || lang == QLatin1String("tr") || !languageLacks(lang, s))
        return Lookup::missing;
    return ownTranslation(QStringLiteral("en"), s) ? Lookup::english : Lookup::missing;
}

void ZarnLocale::observe(const QString &lang, const QString &source, const QString &shown, Lookup how) const
{
    if (m_lookupObserver)
        m_lookupObserver(lang, source, shown, how);
}

QString ZarnLocale::tr(const QString &text) const
{
    const QString lang = active();
    const QString trimmed = text.trimmed();
    if (lang == QLatin1String("tr") || trimmed.isEmpty())
        return text;
    Lookup how = Lookup::missing;
    const bool rtl = direction() == Qt::RightToLeft;
    QString whole = translateSentence(lang, trimmed, &how);
    if (rtl && whole != trimmed)
        whole = isolateNumberSigns(inRightToLeftParagraphs(whole));
    if (how != Lookup::missing || !trimmed.contains(QLatin1Char('\n'))) {
        observe(lang, trimmed, whole, how);
        return whole != trimmed ? whole : text;
    }
    // A text of several lines nobody translated whole: line by line.
    QStringList lines = trimmed.split(QLatin1Char('\n'));
    bool changed = false;
    for (auto &line : lines) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue; // blank lines stay as they are
        Lookup lineHow = Lookup::missing;
        QString translated = translateSentence(lang, t, &lineHow);
        if (rtl && translated != t)
            translated = isolateNumberSigns(inRightToLeftParagraphs(translated));
        observe(lang, t, translated, lineHow);
        if (translated != t)
            changed = true;
        line = translated;
    }
    return changed ? lines.join(QLatin1Char('\n')) : text;
}

QString ZarnLocale::trf(const QString &text, const QStringList &args) const
{
    if (!args.isEmpty() && isCountText(text.trimmed())) {
        bool ok = false;
        const qint64 count = args.front().toLongLong(&ok);
        if (ok)
            return trn(text, count, args);
        // A fraction ("1.5", "1,5") takes the form of a fraction, not the general one.
        static const QRegularExpression fraction(QStringLiteral(R"(^-?\d+[.,]\d+$)"));
        if (fraction.match(args.front()).hasMatch()) {
            QString decimal = args.front();
            decimal.replace(QLatin1Char(','), QLatin1Char('.'));
            return countText(text, [&](const QString &language) { return pluralCategory(language, decimal); }, args);
        }
    }
    return fill(tr(text), args);
}

bool ZarnLocale::isCountText(const QString &source) const
{
    if (const ZarnTextBundle *own = bundleOf(active())) {
        if (const int entry = own->find(source); entry >= 0) {
            // The language's own entry decides: a plain text of its own is shown as it
            // stands, never replaced by English's count forms.
            if (own->isCountText(entry) || !own->textIsEmpty(entry) || active() == QLatin1String("en"))
                return own->isCountText(entry);
        }
    }
    const ZarnTextBundle *english = bundleOf(QStringLiteral("en"));
    const int entry = english ? english->find(source) : -1;
    return entry >= 0 && english->isCountText(entry);
}

QString ZarnLocale::formFor(const QString &lang, const ZarnTextBundle &bundle, int entry, qint64 count) const
{
    return formOf(bundle, entry, pluralCategory(lang, count));
}

QString ZarnLocale::formOf(const ZarnTextBundle &bundle, int entry, const QString &category)
{
    if (auto form = bundle.form(entry, category))
        return *std::move(form);
    return bundle.form(entry, u"other").value_or(QString());
}

const void *ZarnLocale::pluralRulesFor(const QString &language) const
{
    auto it = m_pluralRules.constFind(language);
    if (it == m_pluralRules.constEnd()) {
        // Built once per language, on its first count text: most sessions show one language.
        UErrorCode status = U_ZERO_ERROR;
        QString id = language;
        id.replace(QLatin1Char('-'), QLatin1Char('_'));
        std::shared_ptr<const icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(id.toLatin1().constData()), status));
        if (U_FAILURE(status))
            rules.reset();
        it = m_pluralRules.insert(language, std::static_pointer_cast<const void>(rules));
    }
    return it->get();
}

QString ZarnLocale::pluralCategory(const QString &language, const QString &decimal) const
{
    // "1.5" keeps its fraction digits: Lithuanian 1.5 is "many", not the integer's "other".
    const auto *rules = static_cast<const icu::PluralRules *>(pluralRulesFor(language));
    if (!rules)
        return QStringLiteral("other");
    UErrorCode status = U_ZERO_ERROR;
    QString id = language;
    id.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QByteArray digits = decimal.toLatin1();
    const qsizetype point = digits.indexOf('.');
    const int shown = point < 0 ? 0 : int(qMin<qsizetype>(digits.size() - point - 1, 15));
    const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(id.toLatin1().constData()))
                               .precision(icu::number::Precision::minMaxFraction(shown, shown))
                               .formatDecimal(icu::StringPiece(digits.constData(), int32_t(digits.size())), status);
    if (U_FAILURE(status))
        return QStringLiteral("other");
    const icu::UnicodeString category = rules->select(formatted, status);
    if (U_FAILURE(status))
        return QStringLiteral("other");
    return QString(reinterpret_cast<const QChar *>(category.getBuffer()), category.length());
}

QString ZarnLocale::pluralCategory(const QString &language, qint64 count) const
{
    const auto *rules = static_cast<const icu::PluralRules *>(pluralRulesFor(language));
    if (!rules)
        return QStringLiteral("other");
    // A double holds every integer up to 2^53 exactly; beyond it the count goes to the
    // rules as a decimal number, so 3,000,000,001 still ends in 1.
    constexpr qint64 exact = qint64(1) << 53;
    icu::UnicodeString category;
    if (count >= -exact && count <= exact) {
        category = rules->select(double(count));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        QString id = language;
        id.replace(QLatin1Char('-'), QLatin1Char('_'));
        const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(id.toLatin1().constData()))
                                   .grouping(UNUM_GROUPING_OFF)
                                   .formatInt(count, status);
        category = U_SUCCESS(status) ? rules->select(formatted, status) : icu::UnicodeString(u"other");
        if (U_FAILURE(status))
            category = u"other";
    }
    return QString(reinterpret_cast<const QChar *>(category.getBuffer()), category.length());
}

QString ZarnLocale::trn(const QString &text, qint64 count, const QStringList &args) const
{
    return countText(text, [&](const QString &language) { return pluralCategory(language, count); },
                     args.isEmpty() ? QStringList{QString::number(count)} : args);
}

QString ZarnLocale::countText(const QString &text, const std::function<QString(const QString &)> &categoryIn,
                              const QStringList &values) const
{
    const QString lang = active();
    const QString source = text.trimmed();
    auto formOf = [&](const QString &language) -> std::optional<QString> {
        const ZarnTextBundle *bundle = bundleOf(language);
        const int entry = bundle ? bundle->find(source) : -1;
        if (entry < 0 || !bundle->isCountText(entry))
            return std::nullopt;
        const QString form = ZarnLocale::formOf(*bundle, entry, categoryIn(language));
        if (form.isEmpty())
            return std::nullopt;
        return form;
    };
    QString sentence = source;
    Lookup how = Lookup::translated;
    if (lang != QLatin1String("tr")) {
        if (auto own = formOf(lang)) {
            sentence = *own;
        } else if (auto english = lang != QLatin1String("en") ? formOf(QStringLiteral("en")) : std::nullopt) {
            sentence = *english;
            how = languageLacks(lang, source) ? Lookup::english : Lookup::missing;
        } else {
            how = Lookup::missing;
        }
    }
    observe(lang, source, sentence, how);
    return fill(sentence, values);
}

QString ZarnLocale::fillValues(const QString &translated, const std::function<std::optional<QString>(int)> &valueFor) const
{
    const bool rtl = direction() == Qt::RightToLeft;
    QString sentence = translated;
    QSet<int> grouped;
    if (rtl)
        sentence = isolateLeftToRightRuns(sentence, &grouped);
    if (rtl) {
        // An amount and its coin ("{0} ZARN", "{0} {1}") read as one left-to-right run:
        // isolated together, or the sentence puts the coin before the amount.
        static const QRegularExpression group(QStringLiteral(R"(\{\d+\}(?:[ \x{00A0}](?:\{\d+\}|[A-Z][A-Za-z0-9]*[A-Z0-9]))+)"));
        static const QRegularExpression number(QStringLiteral(R"(\{(\d+)\})"));
        QString marked;
        qsizetype from = 0;
        auto it = group.globalMatch(sentence);
        while (it.hasNext()) {
            const auto m = it.next();
            for (auto n = number.globalMatch(m.captured()); n.hasNext();)
                grouped.insert(n.next().captured(1).toInt());
            marked += QStringView(sentence).mid(from, m.capturedStart() - from);
            marked += isolated(m.captured());
            from = m.capturedEnd();
        }
        if (from > 0) {
            marked += QStringView(sentence).mid(from);
            sentence = marked;
        }
    }
    return fillPlaceholders(sentence, [&](int n) -> std::optional<QString> {
        auto value = valueFor(n);
        if (value && rtl && !grouped.contains(n))
            return isolated(*value);
        return value;
    });
}

QString ZarnLocale::fill(const QString &translated, const QStringList &args) const
{
    const QString filled = fillValues(translated, [&](int n) -> std::optional<QString> {
        if (n < 0 || n >= args.size())
            return std::nullopt;
        return args[n];
    });
    if (m_lookupObserver)
        observe(active(), filled, filled, Lookup::translated);
    return filled;
}

QString ZarnLocale::fillMatch(const QString &translated, const QList<int> &numbers, const QStringList &values) const
{
    // The values a filled source gave, isolated as trf isolates them.
    return fillValues(translated, [&](int n) -> std::optional<QString> {
        const auto pos = numbers.indexOf(n);
        if (pos < 0)
            return std::nullopt;
        return values.value(pos);
    });
}

QString ZarnLocale::isolated(const QString &run)
{
    static const QChar first(0x2068), pop(0x2069);
    if (run.isEmpty() || (run.startsWith(first) && run.endsWith(pop)))
        return run;
    return first + run + pop;
}

QString ZarnLocale::ltr(const QString &run) const { return direction() == Qt::RightToLeft ? isolated(run) : run; }

QString ZarnLocale::text(const QString &key, const QString &fallback) const
{
    const QString shown = keyedText(key, fallback);
    if (m_lookupObserver)
        observe(active(), shown, shown, shown == key && key != fallback ? Lookup::missing : Lookup::translated);
    return shown;
}

QString ZarnLocale::keyedText(const QString &key, const QString &fallback) const
{
    const QString lang = active();
    if (const auto v = ZarnFullLocalization68::directLookup(lang, key); v && !v->isEmpty())
        return *v;
    if (const auto v = ZarnWorldTranslations68::lookup(lang, key); v && !v->isEmpty())
        return *v;
    const QString second = lang == QLatin1String("az") ? QStringLiteral("tr") : QStringLiteral("en");
    if (ZarnLocaleTables::has100Key(key)) {
        if (const auto v = ZarnLocaleTables::entry100(key, lang))
            return *v;
        // The table holds Turkish and English; every other language translates the
        // Turkish entry in its bundle like any source sentence.
        const auto turkish = ZarnLocaleTables::entry100(key, QStringLiteral("tr"));
        if (turkish && !turkish->trimmed().isEmpty() && lang != QLatin1String("tr")) {
            if (auto own = ownTranslation(lang, turkish->trimmed())) {
                observe(lang, turkish->trimmed(), *own, Lookup::translated);
                return *std::move(own);
            }
            for (const auto &l : {second, QStringLiteral("en")}) {
                if (const auto v = ZarnLocaleTables::entry100(key, l)) {
                    if (m_lookupObserver)
                        observe(lang, turkish->trimmed(), *v, fallbackLookup(lang, turkish->trimmed()));
                    return *v;
                }
            }
            observe(lang, turkish->trimmed(), *turkish, Lookup::missing);
        }
        for (const auto &l : {second, QStringLiteral("en")}) {
            if (const auto v = ZarnLocaleTables::entry100(key, l))
                return *v;
        }
        return fallback;
    }
    const auto messages = m_manifest.find("messages");
    if (messages != m_manifest.end() && messages->is_object()) {
        const auto entry = messages->find(key.toStdString());
        if (entry != messages->end() && entry->is_object()) {
            for (const auto &l : {lang, second, QStringLiteral("en")}) {
                const auto v = entry->find(l.toStdString());
                if (v != entry->end() && v->is_string() && !v->get<std::string>().empty())
                    return QString::fromStdString(v->get<std::string>());
            }
        }
    }
    if (!fallback.isEmpty())
        return tr(fallback);
    return key;
}

int ZarnLocale::addListener(std::function<void()> listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void ZarnLocale::removeListener(int id) { m_listeners.erase(id); }

void ZarnLocale::notify()
{
    Q_EMIT changed();
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners)
        if (listener)
            listener();
}

} // namespace zarn

#include "locale.moc"
