/*
 * Answers look-ups of languages, aliases and translated texts from the compiled tables. Each table
 * gets a small index, built on first use and kept in a function's static, and the public classes
 * read through it. A keyed look-up turns language and key into a row and a column and then reads
 * that cell; the 100-key table instead keeps a list of entry rows per key. What happens on a miss
 * differs by class: most return nullopt and leave the fallback to the caller, while
 * ZarnMultiChainProductL10n68::t falls back to English and then to the key.
 */
#include "frame/l10n/keyed_translations.h"

#include "frame/l10n/l10n_tables.h"

namespace zarn {
namespace {

namespace tables = l10n_tables;

struct LanguageTable {
    // Filled once and not changed afterwards, so the references and pointers handed out by
    // languages() and language() stay valid.
    QList<ZarnLanguageInfo> rows;
    QHash<QString, int> index;
};

const LanguageTable &languageTable()
{
    static const LanguageTable table = [] {
        LanguageTable t;
        const auto &rows = tables::kLanguages;
        for (int r = 0; r < rows.rows(); ++r) {
            ZarnLanguageInfo info{rows.text(r, 0), rows.text(r, 1), rows.text(r, 2), rows.text(r, 3)};
            // The size before push_back is the place this row is about to take, and the code has
            // to be read before info is moved from. If a code were repeated, the index would point
            // to its last row.
            t.index.insert(info.code, int(t.rows.size()));
            t.rows.push_back(std::move(info));
        }
        return t;
    }();
    return table;
}

QStringList column(const ZarnTextTable &table, int c)
{
    QStringList out;
    out.reserve(table.rows());
    for (int r = 0; r < table.rows(); ++r)
        out << table.text(r, c);
    return out;
}

// A keyed table: per language (a row, its code in column 0) one text per key (column
// 1 + the key's place). Only the row and column indices live on the heap; a text is
// read from the compiled table when it is asked for.
struct KeyedTable {
    // A reference, not a copy: the table passed in must outlive this object, as the compiled ones
    // do.
    const ZarnTextTable &cells;
    QStringList keys;            // what keys() lists
    QHash<QString, int> columns; // key -> column
    QHash<QString, int> rows;    // language -> row

    // The listed keys and the keys that find() accepts come from separate arguments, since a
    // table's columns may be laid out in another order than its key list.
    KeyedTable(const ZarnTextTable &table, const ZarnTextTable &keyList, const ZarnTextTable &columnKeys)
        : cells(table), keys(column(keyList, 0)), rows(table.index(0))
    {
        const QHash<QString, int> byKey = columnKeys.index(0);
        // Column 0 holds the language code, so texts start one further on: the key in row 0 of
        // columnKeys has column 1, the key in row 7 has column 8.
        for (auto it = byKey.begin(); it != byKey.end(); ++it)
            columns.insert(it.key(), it.value() + 1);
    }

    bool hasLanguage(const QString &lang) const { return rows.contains(lang); }
    // Does no fallback of its own: an unknown language or key gives nullopt, and the callers
    // decide what to show.
    std::optional<QString> find(const QString &lang, const QString &key) const
    {
        const auto r = rows.constFind(lang);
        const auto c = columns.constFind(key);
        if (r == rows.constEnd() || c == columns.constEnd())
            return std::nullopt;
        return cells.find(*r, *c);
    }
};

const KeyedTable &table52()
{
    static const KeyedTable t(tables::kKeys52, tables::kKeys52Keys, tables::kKeys52Keys);
    return t;
}

const KeyedTable &table8()
{
    static const KeyedTable t(tables::kKeys8, tables::kKeys8Keys, tables::kKeys8Keys);
    return t;
}

// The 14-key table shares eleven entries with the 52-key table word for word; the file
// holds the three keys of its own and names the shared ones, merged at build time.
const KeyedTable &table14()
{
    // Columns follow kKeys14Columns, which has to match the merged cells; kKeys14Keys just
    // supplies what keys() lists.
    static const KeyedTable t(tables::kKeys14, tables::kKeys14Keys, tables::kKeys14Columns);
    return t;
}

struct Table100 {
    QStringList keys;
    QHash<QString, QList<int>> byKey; // key -> its entries (rows of kKeys100), in file order
};

const Table100 &table100()
{
    static const Table100 t = [] {
        Table100 out;
        out.keys = column(tables::kKeys100Keys, 0);
        const auto &entries = tables::kKeys100;
        // operator[] makes an empty list the first time a key is seen, so rows of one key gather
        // here even if they are not adjacent in the table.
        for (int r = 0; r < entries.rows(); ++r)
            out.byKey[entries.text(r, 0)].append(r);
        return out;
    }();
    return t;
}

} // namespace

const QList<ZarnLanguageInfo> &ZarnLocaleTables::languages() { return languageTable().rows; }

// Matches the code exactly, with no alias or case folding; nullptr when it is not listed.
const ZarnLanguageInfo *ZarnLocaleTables::language(const QString &code)
{
    const auto &t = languageTable();
    const auto it = t.index.constFind(code);
    return it == t.index.constEnd() ? nullptr : &t.rows[*it];
}

// The keys are in lower case and compared as they are, so the caller must lower the code first:
// "zh-tw" gives "zh-Hant", but "zh-TW" gives nullopt.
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
    // Converted once, so each row is compared by its UTF-8 bytes and a text is read just for the
    // row that matches. The first match in file order wins.
    const QByteArray code = lang.toUtf8();
    for (const int r : *k)
        if (tables::kKeys100.utf8(r, 1) == code)
            return tables::kKeys100.text(r, 2);
    return std::nullopt;
}

QStringList ZarnLocaleTables::languages100(const QString &key)
{
    QStringList out;
    // value() gives an empty list for an unknown key, so the result is empty too.
    for (const int r : table100().byKey.value(key))
        out << tables::kKeys100.text(r, 1);
    return out;
}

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
    // A key without an alias comes back unchanged, so callers can pass either form: "back" becomes
    // "close", and "close" stays "close".
    return aliases.value(key, key);
}

std::optional<QString> ZarnFullLocalization68::directLookup(const QString &lang, const QString &key)
{
    auto v = table52().find(lang, keyAlias(key));
    // A blank cell counts as missing, so the caller can fall back instead of showing nothing. The
    // text itself is returned untrimmed.
    if (!v || v->trimmed().isEmpty())
        return std::nullopt;
    return v;
}

const QStringList &ZarnWorldTranslations68::keys() { return table14().keys; }

std::optional<QString> ZarnWorldTranslations68::lookup(const QString &lang, const QString &key)
{
    // Unlike directLookup, this applies no alias and does not turn a blank text into a miss.
    return table14().find(lang, key);
}

const QStringList &ZarnMultiChainProductL10n68::keys() { return table8().keys; }

bool ZarnMultiChainProductL10n68::hasLanguage(const QString &lang) { return table8().hasLanguage(lang); }

QString ZarnMultiChainProductL10n68::t(const QString &lang, const QString &key)
{
    const auto &t = table8();
    const QString english = QStringLiteral("en");
    // An unknown language reads English at once; a known one that lacks this key gets English from
    // the next look-up. If both miss, the key itself is returned, so the caller has something to
    // show.
    if (auto v = t.find(t.hasLanguage(lang) ? lang : english, key))
        return *std::move(v);
    if (auto v = t.find(english, key))
        return *std::move(v);
    return key;
}

} // namespace zarn
