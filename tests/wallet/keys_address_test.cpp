/*
 * Pins how a recovery phrase becomes a wallet identity, by comparing each stage with values
 * computed outside this code base. The phrase gives a seed, the seed a private key, the key a
 * public key and the public key an address; the golden test checks the stages in that order, so
 * the first failing line points at the stage that moved. The other tests feed wrong lengths and
 * malformed text to single steps and compare the exact message of the refusal. The last one signs
 * a challenge from the phrase and verifies the signature over the raw message bytes.
 */
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/key_errors.h"

#include "keys_config.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Views the array without copying it, so the span is valid only while the array lives. A temporary
// such as asBytes(QByteArray::fromHex(...)) works inside one call because it lasts until the full
// expression ends, but a span kept in a variable would dangle.
std::span<const std::uint8_t> asBytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Golden identity: phrase → seed (empty passphrase) → m/44'/9999'/0'/0' → key →
// address over the shipped address tag; computed by an independent python3 script
// (hashlib PBKDF2/HMAC-SHA512/SHA-256, cryptography's Ed25519) over the same inputs.
const char kGoldenPhrase[] = "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title";
const char kGoldenSeed[] = "761914478ebf6fe16185749372e91549361af22b386de46322cf8b1ba7e92e80c4af05196f742be1e63aab603899842ddadf4e7248d8e43870a4b6ff9bf16324";
const char kGoldenPrivateKey[] = "815e1a329b230759def6e87e344d6b8584eacc02d22d518a63427c445ab487d7";
const char kGoldenPublicKey[] = "f0704591221be9b14f38519c52ca002d882dcecd3575f17ed2e853b084a10f15";
const char kGoldenAddress[] = "ZARN12562877e960865fe8ba7650581015dbc48f6465c";

// Turns the outcome into a string, so one EXPECT_EQ covers both the refusal and its wording. If fn
// accepts the input, "<no error>" differs from the expected message; an exception that is no
// KeyError passes through and fails the test by itself.
template<typename Fn>
QString errorOf(Fn fn)
{
    try {
        fn();
    } catch (const KeyError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST(KeysAddress, ShippedTagsAreTheGoldenOnes)
{
    // A change here changes every address and transaction id: peers would no longer agree.
    EXPECT_EQ(QByteArray(build::kAddressDomainTag, 16), QByteArray("ZARN-ADDRESS-V1\0", 16));
    // The length is given because the closing NUL byte belongs to the tag: 18 characters and the
    // NUL make 19. Without a length QByteArray would stop at the NUL and that byte would go
    // unchecked.
    EXPECT_EQ(QByteArray(build::kTxDomainTag, 19), QByteArray("ZARN-TX-SIGNING-V1\0", 19));
}

TEST(KeysAddress, GoldenPhraseGivesTheGoldenIdentity)
{
    const SecretBytes seed = ZarnBip39::mnemonicToSeed(QString::fromLatin1(kGoldenPhrase));
    EXPECT_EQ(seed.toByteArray().toHex(), QByteArray(kGoldenSeed));
    EXPECT_EQ(ZarnAddressEngine::derivePrivateKeySeed(seed).toByteArray().toHex(), QByteArray(kGoldenPrivateKey));
    const ZarnDerivedIdentity identity = ZarnAddressEngine::deriveIdentity(seed);
    EXPECT_EQ(identity.publicKeyHex, QString::fromLatin1(kGoldenPublicKey));
    EXPECT_EQ(identity.address, QString::fromLatin1(kGoldenAddress));
    // A second derivation from the same seed must agree, so nothing random may enter the path.
    EXPECT_EQ(ZarnAddressEngine::deriveIdentity(seed), identity);
    EXPECT_TRUE(ZarnAddressEngine::isValidCanonicalAddress(identity.address));
    EXPECT_EQ(ZarnAddressEngine::addressFromPublicKeyHex(identity.publicKeyHex), identity.address);
}

TEST(KeysAddress, SeedLengthBounds)
{
    const QString refused = QString::fromUtf8("Seed uzunluğu 16-64 bayt aralığında olmalıdır.");
    // 15 and 65 sit just outside the allowed 16 to 64 bytes, and both entry points must refuse
    // them with the same message.
    for (int size : {0, 15, 65, 128}) {
        SCOPED_TRACE(size);
        const QByteArray seed(size, '\x05');
        EXPECT_EQ(errorOf([&] { ZarnAddressEngine::deriveIdentity(asBytes(seed)); }), refused);
        EXPECT_EQ(errorOf([&] { ZarnAddressEngine::derivePrivateKeySeed(asBytes(seed)); }), refused);
    }
    for (int size : {16, 32, 64}) {
        SCOPED_TRACE(size);
        const QByteArray seed(size, '\x05');
        const auto identity = ZarnAddressEngine::deriveIdentity(asBytes(seed));
        EXPECT_TRUE(ZarnAddressEngine::isValidCanonicalAddress(identity.address));
        // An Ed25519 public key is 32 bytes, so 64 hex digits whatever the seed length.
        EXPECT_EQ(identity.publicKeyHex.size(), 64);
    }
}

TEST(KeysAddress, CanonicalAddressCheck)
{
    const QString hex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    struct Case {
        QString text;
        bool valid;
    };
    // Outer blanks are ignored, inner ones are not. The inner case swaps one digit for a blank, 20
    // + 1 + 19 = 40 characters, so a length test alone would let it through. U+0661 is a digit to
    // Unicode but not an ASCII hex digit, so a check built on QChar::isDigit would wrongly take
    // it.
    const std::vector<Case> cases = {
        {QStringLiteral("ZARN1") + hex40, true},
        {QStringLiteral("  ZARN1") + hex40 + QStringLiteral("\t\n"), true},
        {QStringLiteral("ZARN1") + hex40.left(39) + QLatin1Char('A'), false},
        {QStringLiteral("zarn1") + hex40, false},
        {QStringLiteral("ZARN1") + hex40.left(39), false},
        {QStringLiteral("ZARN1") + hex40 + QLatin1Char('0'), false},
        {QStringLiteral("ZARN1") + hex40.left(20) + QLatin1Char(' ') + hex40.mid(21), false},
        {QStringLiteral("ZARN2") + hex40, false},
        {QStringLiteral("ZARN1") + hex40.left(39) + QChar(0x0661), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ZarnAddressEngine::isValidCanonicalAddress(c.text), c.valid);
    }
}

TEST(KeysAddress, AddressFromPublicKeyInputs)
{
    const QString golden = QString::fromLatin1(kGoldenAddress);
    // Upper-case hex is accepted for a public key, while an address with an upper-case digit is
    // refused above.
    EXPECT_EQ(ZarnAddressEngine::addressFromPublicKeyHex(QString::fromLatin1(kGoldenPublicKey).toUpper()), golden);
    EXPECT_EQ(ZarnAddressEngine::addressFromPublicKeyHex(QStringLiteral(" ") + QString::fromLatin1(kGoldenPublicKey) + QStringLiteral(" ")), golden);
    EXPECT_EQ(ZarnAddressEngine::addressFromPublicKeyBytes(asBytes(QByteArray::fromHex(kGoldenPublicKey))), golden);

    const QString badHex = QString::fromUtf8("Ed25519 açık anahtarı 64 hex karakter olmalıdır.");
    const QString key = QString::fromLatin1(kGoldenPublicKey);
    // Two of these have the right length of 64 and must fail on their characters: 63 digits with a
    // "g", and "0x" with 62 digits.
    for (const QString &text : {key.left(63), key + QLatin1Char('0'), key.left(63) + QLatin1Char('g'), QString(), QStringLiteral("0x") + key.left(62)}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(errorOf([&] { ZarnAddressEngine::addressFromPublicKeyHex(text); }), badHex);
    }
    for (int size : {0, 31, 33}) {
        const QByteArray bytes(size, '\x01');
        EXPECT_EQ(errorOf([&] { ZarnAddressEngine::addressFromPublicKeyBytes(asBytes(bytes)); }),
                  QString::fromUtf8("Ed25519 açık anahtarı 32 bayt olmalıdır."));
    }
}

TEST(KeysAddress, HexHelpers)
{
    EXPECT_EQ(ZarnAddressEngine::hexToBytes(QStringLiteral(" 00Ff7a ")), QByteArray::fromHex("00ff7a"));
    EXPECT_EQ(ZarnAddressEngine::hexToBytes(QStringLiteral("ABCDEF")), ZarnAddressEngine::hexToBytes(QStringLiteral("abcdef")));
    EXPECT_EQ(ZarnAddressEngine::bytesToHex(QByteArray::fromHex("00ff7a10")), QStringLiteral("00ff7a10"));
    const QString bad = QString::fromUtf8("Geçersiz onaltılık (hex) dizisi.");
    // Outer blanks do not count towards the digit pairs: "1 " has two characters but leaves one
    // digit. "+1" has an even length and would pass a number parser that takes signs, so each
    // character has to be checked as a hex digit.
    for (const char *text : {"", "   ", "abc", "0g", "+1", " 1 2", "0x00", "1 "}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromLatin1(text);
        EXPECT_EQ(errorOf([&] { ZarnAddressEngine::hexToBytes(t); }), bad);
    }
}

TEST(KeysAddress, OwnershipChallengeIsSignedByThePhrasesKey)
{
    // The golden address must still come out, so outer blanks in the phrase may not change the
    // derived key.
    const QString phrase = QStringLiteral("  ") + QString::fromLatin1(kGoldenPhrase) + QStringLiteral("\n");
    QStringList seenBy;
    const auto builderA = [&](const QString &pub, const QString &address) {
        seenBy << pub + QLatin1Char('|') + address;
        return QStringLiteral("zarn-login:") + address + QStringLiteral(":nonce-1");
    };
    const auto builderB = [&](const QString &, const QString &) { return QString::fromUtf8("başka bir metin"); };
    const ZarnOwnershipProof a = ZarnAddressEngine::signOwnershipChallengeFromMnemonic(builderA, phrase);
    const ZarnOwnershipProof b = ZarnAddressEngine::signOwnershipChallengeFromMnemonic(builderB, phrase);
    // Only builderA records its arguments, so one entry means it ran once for its signature.
    // ASSERT is needed because front() on an empty list is undefined.
    ASSERT_EQ(seenBy.size(), 1);
    EXPECT_EQ(seenBy.front(), QString::fromLatin1(kGoldenPublicKey) + QLatin1Char('|') + QString::fromLatin1(kGoldenAddress));
    EXPECT_EQ(a.address, QString::fromLatin1(kGoldenAddress));
    EXPECT_EQ(a.publicKeyHex, b.publicKeyHex);
    EXPECT_EQ(a.signatureHex.size(), 128);
    EXPECT_NE(a.signatureHex, b.signatureHex);

    const QByteArray publicKey = QByteArray::fromHex(a.publicKeyHex.toLatin1());
    const QByteArray messageA = (QStringLiteral("zarn-login:") + a.address + QStringLiteral(":nonce-1")).toUtf8();
    const QByteArray messageB = QString::fromUtf8("başka bir metin").toUtf8();
    EXPECT_TRUE(ZarnEd25519::verify(asBytes(publicKey), asBytes(messageA), asBytes(QByteArray::fromHex(a.signatureHex.toLatin1()))));
    EXPECT_TRUE(ZarnEd25519::verify(asBytes(publicKey), asBytes(messageB), asBytes(QByteArray::fromHex(b.signatureHex.toLatin1()))));
    // A valid signature of the same key over the other text must fail, which shows that the
    // signature covers the message that the builder returned.
    EXPECT_FALSE(ZarnEd25519::verify(asBytes(publicKey), asBytes(messageB), asBytes(QByteArray::fromHex(a.signatureHex.toLatin1()))));
}

} // namespace
} // namespace zarn
