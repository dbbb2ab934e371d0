#include "storage/recovery_phrase_check.h"

#include <QStringList>

namespace zarn {

// Interim shape check until the BIP-39 word list and checksum are wired in.
bool isValidRecoveryPhrase(const QString &normalizedPhrase)
{
    const QStringList words = normalizedPhrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 12 || words.size() > 24 || words.size() % 3 != 0)
        return false;
    for (const QString &w : words)
        for (QChar c : w)
            if (c < QLatin1Char('a') || c > QLatin1Char('z'))
                return false;
    return true;
}

} // namespace zarn
