/*
 * Passes the phrase to the BIP39 check as given, without normalising it.
 */
#include "storage/recovery_phrase_check.h"

#include "storage/bip39.h"

namespace zarn {

bool isValidRecoveryPhrase(const QString &normalizedPhrase) { return ZarnBip39::isValidMnemonic(normalizedPhrase); }

} // namespace zarn
