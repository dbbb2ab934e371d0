/*
 * Checks the BIP-39 layer from the word list up to phrase generation. The shipped list is pinned
 * first, because each phrase, entropy and seed below depends on the order of its words. Published
 * vectors then go from entropy to phrase and back and on to the seed, while malformed phrases, odd
 * entropy lengths and broken random sources must be refused with a fixed exception type.
 * Validation is strict about case and blanks, so typed text has to pass through normalizeMnemonic
 * before it.
 */
#include "wallet/keys/bip39.h"
#include "wallet/keys/key_errors.h"

#include "fakes/fake_random.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Borrows the bytes of the array, which must outlive the span.
std::span<const std::uint8_t> asBytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Builds count copies of word and then last, so the phrase has count + 1 words: 23 and "art" make
// a 24-word phrase.
QString repeatWords(const QString &word, int count, const QString &last)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << word;
    words << last;
    return words.join(QLatin1Char(' '));
}

TEST(KeysBip39, ShippedWordListIsTheStandardListAndMatchesTheEmbeddedCopy)
{
    // The hash of Debian's python3-mnemonic english.txt, the standard BIP-39 list.
    const QByteArray pinned = "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";
    // Read from the source tree at run time, so the test needs the checkout that ZARN_SOURCE_DIR
    // names and not only the built binary.
    QFile asset(QStringLiteral(ZARN_SOURCE_DIR "/assets/bip39/english.txt"));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const QByteArray text = asset.readAll();
    EXPECT_EQ(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex(), pinned);
    EXPECT_EQ(ZarnBip39::englishWordListText(), text);

    // 2048 is 2 to the power of 11: a word stands for 11 bits through its index, so one missing or
    // extra line would shift the meaning of the words after it.
    ASSERT_EQ(ZarnBip39::englishWords().size(), 2048u);
    EXPECT_EQ(ZarnBip39::wordIndex("abandon"), 0);
    EXPECT_EQ(ZarnBip39::wordIndex("zoo"), 2047);
    // An index from the middle catches a reordered list that the two ends would miss. It can be
    // followed in the vectors: entropy 7f7f... starts with the bits 01111111011, which is 1019,
    // and its phrase starts with "legal".
    EXPECT_EQ(ZarnBip39::wordIndex("legal"), 1019);
    // The lookup is exact: no case folding, no trimming, and -1 for a miss.
    EXPECT_EQ(ZarnBip39::wordIndex("Zoo"), -1);
    EXPECT_EQ(ZarnBip39::wordIndex("zoo "), -1);
    EXPECT_EQ(ZarnBip39::wordIndex(""), -1);
}

// Published BIP-39 reference vectors (passphrase "TREZOR"), re-computed with an
// independent python3 script (hashlib PBKDF2 over the same word list).
struct TrezorVector {
    // Hex text of 16, 24 or 32 bytes, which gives 12, 18 or 24 words. The checksum adds one bit
    // for every 32 bits of entropy: (256 + 8) / 11 = 24.
    const char *entropy;
    const char *phrase;
    const char *seed;
};
const TrezorVector kTrezorVectors[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title",
     "bc09fca1804f7e69da93c2f2028eb238c227f2e9dda30cd63699232578480a4021b146ad717fbb7e451ce9eb835f43620bf5c514db0f8add49f5d121449d3e87"},
    {"8080808080808080808080808080808080808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless",
     "c0c519bd0e91a2ed54357d9d1ebef6f5af218a153624cf4f2da911a0ed8f7a09e2ef61af0aca007096df430022f7a2b6fb91661a9589097069720d015e4e982f"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf60f5d4564b8ba3f05a69890ad"},
    {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
     "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis maple dilemma loan word shrug inflict delay length",
     "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d415665b8a9030c9ec653d75e65f847d8fc1fc440"},
    {"9f6a2878b2520799a44ef18bc7df394e7061a224d2c33cd015b157d746869863",
     "panda eyebrow bullet gorilla call smoke muffin taste mesh discover soft ostrich alcohol speed nation flash devote level hobby quick inner drive ghost inside",
     "72be8e052fc4919d2adf28d5306b5474b0069df35b02303de8c1729c9538dbb6fc2d731d5f832193cd9fb6aeecbc469594a70e3dd50811b5067f3b88b28c3e8d"},
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo when",
     "0cd6e5d827bb62eb8fc1e262254223817fd068a74b5b449cc2f667c3f1f985a76379b43348d952e2265b4cd129090758b3e3c2c49103b5051aac2eaeb890a528"},
};

TEST(KeysBip39, PublishedVectorsRoundTripAndGiveTheirSeeds)
{
    for (const auto &v : kTrezorVectors) {
        SCOPED_TRACE(v.entropy);
        const QByteArray entropy = QByteArray::fromHex(v.entropy);
        const QString phrase = QString::fromLatin1(v.phrase);
        EXPECT_EQ(ZarnBip39::entropyToMnemonic(asBytes(entropy)), phrase);
        EXPECT_TRUE(ZarnBip39::isValidMnemonic(phrase));
        // The way back has to return the same bytes, so the checksum bits in the last word must be
        // cut off again. With 32 bytes of entropy, 23 words carry 253 bits and the last one holds
        // 3 bits of entropy and 8 of checksum.
        EXPECT_EQ(ZarnBip39::mnemonicToEntropy(phrase).toByteArray(), entropy);
        EXPECT_EQ(ZarnBip39::mnemonicToSeed(phrase, QStringLiteral("TREZOR")).toByteArray().toHex(), QByteArray(v.seed));
    }
}

TEST(KeysBip39, EmptyPassphraseAndUnicodeFormsOfThePassphrase)
{
    // The same phrase and seed as the golden identity of the address tests, so a change here moves
    // that address too.
    const QString phrase = QString::fromLatin1(kTrezorVectors[1].phrase);
    // Same inputs through python3 hashlib.pbkdf2_hmac with salt "mnemonic".
    EXPECT_EQ(ZarnBip39::mnemonicToSeed(phrase).toByteArray().toHex(),
              QByteArray("761914478ebf6fe16185749372e91549361af22b386de46322cf8b1ba7e92e80c4af05196f742be1e63aab603899842ddadf4e7248d8e43870a4b6ff9bf16324"));
    // Composed and decomposed spellings of one passphrase are the same passphrase (NFKD).
    const QString composed = QString::fromUtf8("g\u00fcvenli \u00e9");
    const QString decomposed = QString::fromUtf8("gu\u0308venli e\u0301");
    EXPECT_EQ(ZarnBip39::mnemonicToSeed(phrase, composed), ZarnBip39::mnemonicToSeed(phrase, decomposed));
    // Without this check an implementation that ignores the passphrase would pass the comparison
    // above.
    EXPECT_FALSE(ZarnBip39::mnemonicToSeed(phrase, composed) == ZarnBip39::mnemonicToSeed(phrase));
}

TEST(KeysBip39, InvalidPhrasesAreRefusedWithTheirReason)
{
    const QString valid = QString::fromLatin1(kTrezorVectors[0].phrase);
    struct Case {
        const char *name;
        QString phrase;
        const char *code;
    };
    // Each case breaks one rule of a valid phrase. A doubled or trailing blank leaves an empty
    // 25th piece when the text is split at each blank, and it must be reported as a wrong count,
    // not as an unknown word, so the count is judged first. The last case spells "art" with the
    // Cyrillic U+0430: it looks right on screen but is not in the list.
    const std::vector<Case> cases = {
        {"checksum", repeatWords(QStringLiteral("abandon"), 23, QStringLiteral("abandon")), "BIP39_CHECKSUM_MISMATCH"},
        {"checksum 12 words", repeatWords(QStringLiteral("abandon"), 11, QStringLiteral("abandon")), "BIP39_CHECKSUM_MISMATCH"},
        {"unknown word", repeatWords(QStringLiteral("abandon"), 23, QStringLiteral("zarn")), "BIP39_UNKNOWN_WORD"},
        {"capital word", QStringLiteral("Abandon") + valid.mid(7), "BIP39_UNKNOWN_WORD"},
        {"double blank", QString(valid).replace(0, 8, QStringLiteral("abandon  ")), "BIP39_WORD_COUNT_INVALID"},
        {"trailing blank", valid + QLatin1Char(' '), "BIP39_WORD_COUNT_INVALID"},
        {"23 words", valid.section(QLatin1Char(' '), 1), "BIP39_WORD_COUNT_INVALID"},
        {"25 words", QStringLiteral("abandon ") + valid, "BIP39_WORD_COUNT_INVALID"},
        {"empty", QString(), "BIP39_WORD_COUNT_INVALID"},
        {"non-Latin letters", repeatWords(QStringLiteral("abandon"), 23, QString::fromUtf8("\u0430rt")), "BIP39_UNKNOWN_WORD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The yes-or-no check answers false without throwing; the reason comes only from
        // mnemonicToEntropy.
        EXPECT_FALSE(ZarnBip39::isValidMnemonic(c.phrase));
        try {
            ZarnBip39::mnemonicToEntropy(c.phrase);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const KeyFormatError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.code));
        }
    }
}

TEST(KeysBip39, TypedInputIsNormalisedToTheCanonicalPhrase)
{
    const QString valid = QString::fromLatin1(kTrezorVectors[1].phrase);
    QString typed = valid.toUpper();
    // Each gap becomes a mix of blanks, a tab and a line break, which has to shrink to one blank
    // again.
    typed.replace(QLatin1Char(' '), QStringLiteral(" \t\n "));
    typed = QStringLiteral("  ") + typed + QStringLiteral("\n");
    EXPECT_EQ(ZarnBip39::normalizeMnemonic(typed), valid);
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(ZarnBip39::normalizeMnemonic(typed)));
}

TEST(KeysBip39, EntropyOfAnUnsupportedLengthIsRefused)
{
    // 15, 17 and 33 are next to lengths that the vectors use. 12 and 64 are whole multiples of
    // four bytes, so a check for divisibility alone would accept them.
    for (int size : {0, 12, 15, 17, 33, 64}) {
        SCOPED_TRACE(size);
        const QByteArray entropy(size, '\x11');
        EXPECT_THROW(ZarnBip39::entropyToMnemonic(asBytes(entropy)), KeyArgumentError);
    }
}

TEST(KeysBip39, GenerationGivesValidPhrasesAndFailsClosedOnABadRandomSource)
{
    test::FakeRandomSource random(7);
    const QString first = ZarnBip39::generateMnemonic(random);
    // Drawn from the same source, so it must advance between calls or both phrases would be equal.
    const QString second = ZarnBip39::generateMnemonic(random);
    EXPECT_EQ(first.split(QLatin1Char(' ')).size(), 24);
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(first));
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(ZarnBip39::generateMnemonic(random, 12).split(QLatin1Char(' ')).size(), 12);

    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*breakIt)(test::FakeRandomSource &);
    };
    const Case broken[] = {
        {"health check fails", [](test::FakeRandomSource &r) { r.setHealthy(false); }},
        {"source cannot deliver", [](test::FakeRandomSource &r) { r.setFailing(true); }},
        {"source delivers zeros", [](test::FakeRandomSource &r) { r.setZeros(true); }},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.name);
        // A fresh source for each case, so one fault cannot hide behind the one before it.
        test::FakeRandomSource bad(3);
        c.breakIt(bad);
        try {
            ZarnBip39::generateMnemonic(bad);
            ADD_FAILURE() << "generated a phrase";
        } catch (const KeyStateError &e) {
            // The three faults end in one code, including the source that delivers bytes but only
            // zeros; no phrase may come back from any of them.
            EXPECT_EQ(e.message(), QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
        }
    }
}

} // namespace
} // namespace zarn
