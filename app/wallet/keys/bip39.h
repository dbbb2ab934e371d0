#pragma once

#include "wallet/keys/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace zarn {

class RandomSource;

// BIP-39 recovery phrases over the English word list that is compiled into the
// module. Plain functions without state; the seed derivation (2048 rounds of
// PBKDF2-HMAC-SHA512) takes a few milliseconds and may run on a worker.
class ZarnBip39 {
public:
    static constexpr int kWordCount = 2048;
    static constexpr int kPbkdf2Rounds = 2048;

    // The word list exactly as shipped (2048 lines, each ending in a line feed).
    static QByteArray englishWordListText();
    static std::span<const std::string_view> englishWords();
    // Index of an exact list word, or -1.
    static int wordIndex(std::string_view word);

    // 16 to 32 bytes of entropy in steps of 4 → 12 to 24 words. Throws KeyArgumentError otherwise.
    static QString entropyToMnemonic(std::span<const std::uint8_t> entropy);
    // The entropy of a valid phrase (list words separated by single blanks, right
    // word count, checksum). Throws KeyFormatError with an upper-case code otherwise.
    static SecretBytes mnemonicToEntropy(const QString &phrase);
    static bool isValidMnemonic(const QString &phrase);

    // For typed or pasted input: Unicode NFKD, lower case, blanks trimmed and every
    // run of white space turned into one blank.
    static QString normalizeMnemonic(const QString &phrase);

    // PBKDF2-HMAC-SHA512 over the NFKD form of the phrase, salt "mnemonic" + NFKD
    // passphrase, 2048 rounds → 64 bytes. The words are not checked here.
    static SecretBytes mnemonicToSeed(const QString &phrase, const QString &passphrase = {});

    // A new phrase from the secure random source (24 words by default). Refuses
    // with KeyStateError "SECURE_RANDOM_HEALTH_CHECK_FAILED" when the source fails
    // ZarnCsprngAndCryptoAudit's check or cannot deliver: no phrase is ever made
    // from bad entropy.
    static QString generateMnemonic(RandomSource &random, int words = 24);
};

} // namespace zarn
