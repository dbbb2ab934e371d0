#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zarn {

struct ZarnPriorityLanguageSpec {
    QString code;
    QString nativeName;
    QString localeTag;
    QString speechLocaleTag;
    bool rtl;
    QString greeting;
    QString sendLabel;
    QString walletLabel; // the label of the assistant's input field
    QString connectionLostText;
};

struct ZarnLanguageDetectionResult {
    bool ambiguous;
    QStringList candidates;
    QString languageCode;
};

// The 24 languages of the local assistant, compiled in byte for byte (no Unicode
// normalisation: combining marks and typographic apostrophes stay as written), and a
// detector that guesses a message's language from its scripts and a few marker words.
class ZarnPriority24LanguageRegistry {
public:
    ZarnPriority24LanguageRegistry() = delete;

    static const std::vector<ZarnPriorityLanguageSpec> &all();
    // Trimmed, case-insensitive match of the code; the English row when none matches.
    static const ZarnPriorityLanguageSpec &byCode(const QString &code);
    static ZarnLanguageDetectionResult detectLanguageWithDisambiguation(const QString &text);
    static QString detectLanguageFromText(const QString &text);
};

} // namespace zarn
