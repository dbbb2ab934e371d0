/*
 * Forwards the phrase check, so callers need not include the BIP-39 header.
 */
#include "wallet/keys/recovery_phrase_check.h"

#include "wallet/keys/bip39.h"

namespace zarn {

bool isValidRecoveryPhrase(const QString &normalizedPhrase) { return ZarnBip39::isValidMnemonic(normalizedPhrase); }

} // namespace zarn
