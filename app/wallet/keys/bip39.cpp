/*
 * Converts between random entropy, BIP39 English phrases and seeds. Every word lookup goes through
 * wordTable, which checks the embedded list before first use and throws if it is damaged.
 * Generating draws entropy, appends checksum bits and cuts the result into 11-bit word numbers;
 * decoding reverses this and compares the checksum. Turning a phrase into a seed is a separate
 * path that uses neither the word list nor the checksum, so callers who need a valid phrase must
 * check it first. Buffers with entropy or seeds are SecretBytes.
 */
#include "wallet/keys/bip39.h"

#include "keys_config.h"
#include "platform/random_source.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/secret_hygiene.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace zarn {
namespace {

// Not a zero-terminated string, so its length always comes from sizeof.
const unsigned char kEnglishWordList[] = {
#include "bip39_english_wordlist.inc"
};

// The views point into kEnglishWordList, which lives as long as the program, so they never dangle.
struct WordTable {
    std::array<std::string_view, ZarnBip39::kWordCount> words;
};

// Split once; a list that does not match its pinned hash or shape is refused for good.
const WordTable &wordTable()
{
    // Initialisation of a local static runs once, even with several threads. A null result is
    // remembered too, so a damaged list makes every later call throw.
    static const WordTable *table = []() -> const WordTable * {
        // Wraps the array without copying it, which works because the array outlives text.
        const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(kEnglishWordList), sizeof kEnglishWordList);
        if (QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() != QByteArray(build::kBip39EnglishSha256))
            return nullptr;
        auto *t = new WordTable;
        const std::string_view all(reinterpret_cast<const char *>(kEnglishWordList), sizeof kEnglishWordList);
        std::size_t start = 0;
        for (int i = 0; i < ZarnBip39::kWordCount; ++i) {
            const std::size_t end = all.find('\n', start);
            // Each word, the last included, must end with a newline; too few lines end here.
            if (end == std::string_view::npos) {
                delete t;
                return nullptr;
            }
            t->words[static_cast<std::size_t>(i)] = all.substr(start, end - start);
            start = end + 1;
        }
        // Leftover text means too many lines. The order matters because wordIndex uses a binary
        // search, which would miss words in an unsorted list.
        if (start != all.size() || !std::is_sorted(t->words.begin(), t->words.end())) {
            delete t;
            return nullptr;
        }
        return t;
    }();
    if (!table)
        throw KeyStateError(QStringLiteral("BIP39_WORDLIST_CORRUPT"));
    return *table;
}

// One byte is enough: the checksum has one bit per 4 bytes of entropy, so at most 8 bits for 32
// bytes.
std::uint8_t checksumByte(std::span<const std::uint8_t> entropy)
{
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(entropy.data(), entropy.size(), digest);
    const std::uint8_t first = digest[0];
    OPENSSL_cleanse(digest, sizeof digest);
    return first;
}

// Allows 16, 20, 24, 28 and 32 bytes, which give 12, 15, 18, 21 and 24 words.
bool validEntropySize(std::size_t size) { return size >= 16 && size <= 32 && size % 4 == 0; }

} // namespace

QByteArray ZarnBip39::englishWordListText()
{
    return QByteArray(reinterpret_cast<const char *>(kEnglishWordList), sizeof kEnglishWordList);
}

std::span<const std::string_view> ZarnBip39::englishWords() { return wordTable().words; }

// Exact, case-sensitive match; -1 means the word is not in the list. The index is the word's
// 11-bit value in a phrase.
int ZarnBip39::wordIndex(std::string_view word)
{
    const auto &words = wordTable().words;
    const auto it = std::lower_bound(words.begin(), words.end(), word);
    if (it == words.end() || *it != word)
        return -1;
    return static_cast<int>(it - words.begin());
}

QString ZarnBip39::entropyToMnemonic(std::span<const std::uint8_t> entropy)
{
    if (!validEntropySize(entropy.size()))
        throw KeyArgumentError(QStringLiteral("BIP39_ENTROPY_LENGTH_INVALID"));
    const auto &words = wordTable().words;
    // For 32 bytes this is 256 + 8 = 264 bits, or 24 words; for 16 bytes 128 + 4 = 132 bits, or 12
    // words. The total is always a multiple of 11.
    const std::size_t totalBits = entropy.size() * 8 + entropy.size() / 4;
    const std::uint8_t checksum = checksumByte(entropy);
    // Reads entropy and checksum as one bit string, highest bit first. Entropy ends on a byte
    // boundary, so i % 8 starts again at the checksum's top bit.
    const auto bitAt = [&](std::size_t i) -> unsigned {
        const std::uint8_t byte = i < entropy.size() * 8 ? entropy[i / 8] : checksum;
        return (byte >> (7 - (i % 8))) & 1u;
    };
    std::string phrase;
    // English BIP39 words have at most 8 letters, plus a space. Reserving the full size keeps the
    // string from growing and leaving pieces of the phrase in released buffers.
    phrase.reserve(totalBits / 11 * 9);
    for (std::size_t w = 0; w < totalBits / 11; ++w) {
        unsigned index = 0;
        for (std::size_t b = 0; b < 11; ++b)
            index = (index << 1) | bitAt(w * 11 + b);
        if (w)
            phrase.push_back(' ');
        phrase.append(words[index]);
    }
    QString out = QString::fromLatin1(phrase.data(), static_cast<qsizetype>(phrase.size()));
    OPENSSL_cleanse(phrase.data(), phrase.size());
    return out;
}

// Strict about form: words must be lower case and separated by one space. A doubled space yields
// an empty part and so an error; callers with free-form input have to tidy it first.
SecretBytes ZarnBip39::mnemonicToEntropy(const QString &phrase)
{
    const QString nfkd = phrase.normalized(QString::NormalizationForm_KD);
    const QStringList parts = nfkd.split(QLatin1Char(' '));
    const qsizetype count = parts.size();
    if (count < 12 || count > 24 || count % 3 != 0)
        throw KeyFormatError(QStringLiteral("BIP39_WORD_COUNT_INVALID"));
    const std::size_t totalBits = static_cast<std::size_t>(count) * 11;
    // One checksum bit per 33 bits: 264 / 33 = 8 for 24 words, 132 / 33 = 4 for 12.
    const std::size_t checksumBits = totalBits / 33;
    // One byte per bit, which keeps the regrouping from 11-bit to 8-bit units simple.
    SecretBytes bits(totalBits);
    for (qsizetype w = 0; w < count; ++w) {
        const QByteArray latin = parts[w].toLatin1();
        const int index = parts[w].isEmpty() || latin.size() != parts[w].size()
            ? -1
            : wordIndex(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
        if (index < 0)
            throw KeyFormatError(QStringLiteral("BIP39_UNKNOWN_WORD"));
        for (int b = 0; b < 11; ++b)
            bits.data()[static_cast<std::size_t>(w) * 11 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>((index >> (10 - b)) & 1);
    }
    // For 24 words (264 - 8) / 8 = 32 bytes. The loop ORs bits in, so it relies on the buffer
    // starting out as zeros.
    SecretBytes entropy((totalBits - checksumBits) / 8);
    for (std::size_t i = 0; i < entropy.size() * 8; ++i)
        entropy.data()[i / 8] = static_cast<std::uint8_t>(entropy.data()[i / 8] | (bits.data()[i] << (7 - (i % 8))));
    const std::uint8_t checksum = checksumByte(entropy);
    // Compares only the leading checksumBits bits; for 12 words the lower four bits of the hash
    // byte play no part.
    for (std::size_t i = 0; i < checksumBits; ++i) {
        if (bits.data()[entropy.size() * 8 + i] != ((checksum >> (7 - i)) & 1))
            throw KeyFormatError(QStringLiteral("BIP39_CHECKSUM_MISMATCH"));
    }
    return entropy;
}

// Runs the full decoding and discards the entropy. Only KeyFormatError becomes false; other
// exceptions reach the caller, so a damaged word list is not mistaken for a bad phrase.
bool ZarnBip39::isValidMnemonic(const QString &phrase)
{
    try {
        mnemonicToEntropy(phrase);
        return true;
    } catch (const KeyFormatError &) {
        return false;
    }
}

// Tidies typed text into the form mnemonicToEntropy expects. Neither that function nor
// mnemonicToSeed calls it, so the caller must.
QString ZarnBip39::normalizeMnemonic(const QString &phrase)
{
    return phrase.normalized(QString::NormalizationForm_KD).toLower().simplified();
}

// PBKDF2 with HMAC-SHA512 over the normalised phrase. There is no wrong passphrase: a different
// one simply gives a different seed.
SecretBytes ZarnBip39::mnemonicToSeed(const QString &phrase, const QString &passphrase)
{
    QByteArray password = phrase.normalized(QString::NormalizationForm_KD).toUtf8();
    QByteArray salt = QByteArrayLiteral("mnemonic") + passphrase.normalized(QString::NormalizationForm_KD).toUtf8();
    SecretBytes seed(64);
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                                     kPbkdf2Rounds, EVP_sha512(), static_cast<int>(seed.size()), seed.data());
    // Both buffers are cleansed before the result is tested, so the failure path wipes them too.
    cleanseByteArray(password);
    cleanseByteArray(salt);
    if (ok != 1)
        throw KeyStateError(QStringLiteral("BIP39_LIBRARY_FAILURE"));
    return seed;
}

QString ZarnBip39::generateMnemonic(RandomSource &random, int words)
{
    if (words < 12 || words > 24 || words % 3 != 0)
        throw KeyArgumentError(QStringLiteral("BIP39_WORD_COUNT_INVALID"));
    // Checked before any entropy is drawn, so a source that fails the test produces no phrase.
    if (!ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(random))
        throw KeyStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    // Four bytes for every three words: 24 words need 32 bytes, 12 words need 16.
    SecretBytes entropy(static_cast<std::size_t>(words) / 3 * 4);
    // A failed fill must stop here, otherwise the phrase would be built from a buffer that was not
    // filled with random bytes.
    if (!random.fill(entropy.span()))
        throw KeyStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    return entropyToMnemonic(entropy);
}

} // namespace zarn
