#pragma once

#include <QString>
#include <QStringView>

namespace zarn::test {

// The one form of an own-chain address the network takes, keeps and answers: "ZARN1"
// and 40 lower-case hexadecimal digits, as the wallet makes them. Nothing around it is
// trimmed: a padded or upper-case text is another text, refused rather than taken apart.
inline bool isOwnChainAddress(QStringView text)
{
    if (text.size() != 45 || !text.startsWith(QLatin1String("ZARN1")))
        return false;
    for (qsizetype i = 5; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// The ledger keys an address in lower case ("zarn1…"); an answer names it in the form
// above.
inline QString ownChainForm(const QString &key)
{
    if (!key.startsWith(QLatin1String("zarn1")))
        return key;
    const QString shown = QStringLiteral("ZARN1") + key.mid(5);
    return isOwnChainAddress(shown) ? shown : key;
}

} // namespace zarn::test
