#pragma once

#include <QString>

namespace zarn {

// BIP-39 check (English word list and checksum) of an already normalised phrase.
bool isValidRecoveryPhrase(const QString &normalizedPhrase);

} // namespace zarn
