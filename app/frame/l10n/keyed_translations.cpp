#include "frame/l10n/keyed_translations.h"

#include "frame/l10n/locale_table_data.h"

namespace zarn {
namespace {

using l10n_data::tableJson;
using l10n_data::toQString;

struct LanguageTable {
    QList<ZarnLanguageInfo> rows;
    QHash<QString, int> index;
};

const LanguageTable &languageTable()
{
    static const LanguageTable table = [] {
        LanguageTable t;
        for (const auto &row : tableJson("languages.json")) {
            if (!row.is_array() || row.size() != 4)
                continue;
            ZarnLanguageInfo info{toQString(row.at(0)), toQString(row.at(1)), toQString(row.at(2)), toQString(row.at(3))};
            t.index.insert(info.code, int(t.rows.size()));
            t.rows.push_back(std::move(info));
        }
        return t;
    }();
    return table;
}

// A keyed table: its keys in order and, per language, key -> text.
struct KeyedTable {
    QStringList keys;
    QHash<QString, QHash<QString, QString>> byLanguage;
};

// {"keys": [...], "values": {"<lang>": [texts in key order]}}
KeyedTable readArrayTable(const char *file)
{
    KeyedTable t;
    const auto &j = tableJson(file);
    const auto keys = j.value("keys", nlohmann::ordered_json::array());
    const auto all = j.value("values", nlohmann::ordered_json::object());
    for (const auto &k : keys)
        t.keys << toQString(k);
    for (const auto &[lang, values] : all.items()) {
        if (!values.is_array())
            continue;
        QHash<QString, QString> map;
        const auto n = std::min<std::size_t>(values.size(), std::size_t(t.keys.size()));
        for (std::size_t i = 0; i < n; ++i)
            map.insert(t.keys[qsizetype(i)], toQString(values.at(i)));
        t.byLanguage.insert(QString::fromStdString(lang), std::move(map));
    }
    return t;
}

const KeyedTable &table52()
{
    static const KeyedTable t = readArrayTable("keys52.json");
    return t;
}

const KeyedTable &table8()
{
    static const KeyedTable t = readArrayTable("keys8.json");
    return t;
}

// The 14-key table shares eleven entries with the 52-key table word for word; the
// file holds the three keys of its own and names the shared ones.
const KeyedTable &table14()
{
    static const KeyedTable t = [] {
        KeyedTable out;
        const auto &j = tableJson("keys14.json");
        const auto keys = j.value("keys", nlohmann::ordered_json::array());
        const auto sharedKeys = j.value("shared_with_52", nlohmann::ordered_json::array());
        const auto all = j.value("values", nlohmann::ordered_json::object());
        for (const auto &k : keys)
            out.keys << toQString(k);
        QStringList shared;
        for (const auto &k : sharedKeys)
            shared << toQString(k);
        for (const auto &[lang, values] : all.items()) {
            const QString code = QString::fromStdString(lang);
            QHash<QString, QString> map;
            const auto from52 = table52().byLanguage.value(code);
            for (const auto &k : shared)
                if (from52.contains(k))
                    map.insert(k, from52.value(k));
            for (const auto &[k, v] : values.items())
                map.insert(QString::fromStdString(k), toQString(v));
            out.byLanguage.insert(code, std::move(map));
        }
        return out;
    }();
    return t;
}

struct Table100 {
    QStringList keys;
    QHash<QString, QHash<QString, QString>> byKey;
    QHash<QString, QStringList> languageOrder;
};

const Table100 &table100()
{
    static const Table100 t = [] {
        Table100 out;
        const auto j = tableJson("keys100.json");
        for (const auto &[key, langs] : j.items()) {
            const QString k = QString::fromStdString(key);
            out.keys << k;
            QHash<QString, QString> map;
            QStringList order;
            if (!langs.is_object())
                continue;
            for (const auto &[lang, text] : langs.items()) {
                map.insert(QString::fromStdString(lang), toQString(text));
                order << QString::fromStdString(lang);
            }
            out.byKey.insert(k, std::move(map));
            out.languageOrder.insert(k, order);
        }
        return out;
    }();
    return t;
}

} // namespace

const QList<ZarnLanguageInfo> &ZarnLocaleTables::languages() { return languageTable().rows; }

const ZarnLanguageInfo *ZarnLocaleTables::language(const QString &code)
{
    const auto &t = languageTable();
    const auto it = t.index.constFind(code);
    return it == t.index.constEnd() ? nullptr : &t.rows[*it];
}

std::optional<QString> ZarnLocaleTables::builtInAlias(const QString &lowerCode)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("zh"), QStringLiteral("zh-Hans")},    {QStringLiteral("zh-cn"), QStringLiteral("zh-Hans")},
        {QStringLiteral("zh-sg"), QStringLiteral("zh-Hans")}, {QStringLiteral("zh-tw"), QStringLiteral("zh-Hant")},
        {QStringLiteral("zh-hk"), QStringLiteral("zh-Hant")}, {QStringLiteral("zh-mo"), QStringLiteral("zh-Hant")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")},      {QStringLiteral("nb"), QStringLiteral("no")},
        {QStringLiteral("nn"), QStringLiteral("no")},         {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("iw"), QStringLiteral("he")},         {QStringLiteral("in"), QStringLiteral("id")},
    };
    const auto it = aliases.constFind(lowerCode);
    if (it == aliases.constEnd())
        return std::nullopt;
    return *it;
}

const QStringList &ZarnLocaleTables::keys100() { return table100().keys; }

bool ZarnLocaleTables::has100Key(const QString &key) { return table100().byKey.contains(key); }

std::optional<QString> ZarnLocaleTables::entry100(const QString &key, const QString &lang)
{
    const auto &t = table100();
    const auto k = t.byKey.constFind(key);
    if (k == t.byKey.constEnd())
        return std::nullopt;
    const auto v = k->constFind(lang);
    if (v == k->constEnd())
        return std::nullopt;
    return *v;
}

QStringList ZarnLocaleTables::languages100(const QString &key) { return table100().languageOrder.value(key); }

const QStringList &ZarnFullLocalization68::keys() { return table52().keys; }

QString ZarnFullLocalization68::keyAlias(const QString &key)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("nav_wallet"), QStringLiteral("wallet")},
        {QStringLiteral("nav_exchange"), QStringLiteral("exchange")},
        {QStringLiteral("nav_send"), QStringLiteral("send")},
        {QStringLiteral("nav_swap"), QStringLiteral("swap")},
        {QStringLiteral("nav_participation"), QStringLiteral("participation")},
        {QStringLiteral("nav_settings"), QStringLiteral("settings")},
        {QStringLiteral("secure_vault"), QStringLiteral("vault")},
        {QStringLiteral("lock_wallet"), QStringLiteral("safe_logout")},
        {QStringLiteral("back"), QStringLiteral("close")},
    };
    return aliases.value(key, key);
}

std::optional<QString> ZarnFullLocalization68::directLookup(const QString &lang, const QString &key)
{
    const auto &t = table52();
    const auto l = t.byLanguage.constFind(lang);
    if (l == t.byLanguage.constEnd())
        return std::nullopt;
    const auto v = l->constFind(keyAlias(key));
    if (v == l->constEnd() || v->trimmed().isEmpty())
        return std::nullopt;
    return *v;
}

const QStringList &ZarnWorldTranslations68::keys() { return table14().keys; }

std::optional<QString> ZarnWorldTranslations68::lookup(const QString &lang, const QString &key)
{
    const auto &t = table14();
    const auto l = t.byLanguage.constFind(lang);
    if (l == t.byLanguage.constEnd())
        return std::nullopt;
    const auto v = l->constFind(key);
    if (v == l->constEnd())
        return std::nullopt;
    return *v;
}

const QStringList &ZarnMultiChainProductL10n68::keys() { return table8().keys; }

bool ZarnMultiChainProductL10n68::hasLanguage(const QString &lang) { return table8().byLanguage.contains(lang); }

QString ZarnMultiChainProductL10n68::t(const QString &lang, const QString &key)
{
    const auto &t = table8();
    const auto english = t.byLanguage.value(QStringLiteral("en"));
    const auto it = t.byLanguage.constFind(lang);
    const auto &map = it == t.byLanguage.constEnd() ? english : *it;
    if (const auto v = map.constFind(key); v != map.constEnd())
        return *v;
    if (const auto v = english.constFind(key); v != english.constEnd())
        return *v;
    return key;
}

} // namespace zarn
