#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// One row of the built-in language table.
struct ZarnLanguageInfo {
    QString code;
    QString name;    // the language's own name
    QString english; // its English name
    QString dir;     // "ltr" or "rtl"
};

// The built-in language table (68 rows, in display order), the language aliases
// and the 100-key table. All of it is constant data compiled into the module.
class ZarnLocaleTables {
public:
    static const QList<ZarnLanguageInfo> &languages();
    static const ZarnLanguageInfo *language(const QString &code);
    // Alias for a lower-case code ("zh-tw" -> "zh-Hant").
    static std::optional<QString> builtInAlias(const QString &lowerCode);

    // 100-key table: key -> language -> text.
    static const QStringList &keys100();
    static bool has100Key(const QString &key);
    static std::optional<QString> entry100(const QString &key, const QString &lang);
    static QStringList languages100(const QString &key);
};

// 52 keys in every language; looked up after the key aliases.
class ZarnFullLocalization68 {
public:
    static const QStringList &keys();
    static QString keyAlias(const QString &key); // the key itself when it has no alias
    static std::optional<QString> directLookup(const QString &lang, const QString &key);
};

// 14 keys in every language.
class ZarnWorldTranslations68 {
public:
    static const QStringList &keys();
    static std::optional<QString> lookup(const QString &lang, const QString &key);
};

// The eight multichain product headings of the test-network lab.
class ZarnMultiChainProductL10n68 {
public:
    static const QStringList &keys();
    static bool hasLanguage(const QString &lang);
    static QString t(const QString &lang, const QString &key);
};

} // namespace zarn
