/*
 * Turns a seed or a public key into the chain's address and signs ownership challenges with the
 * derived key. A seed passes through SLIP-10 at one fixed path to a private key, then to an
 * Ed25519 pair; its public key is hashed behind a domain tag to form the address. The other entry
 * points join this path partway: a hex key is decoded first, a phrase is stretched to a seed
 * first. Nothing is kept between calls but the parsed path. Malformed input raises an exception,
 * except in the two functions that only judge or tidy address text.
 */
#include "wallet/keys/address_engine.h"

#include "keys_config.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/slip10.h"

#include <openssl/sha.h>

#include <array>
#include <cstring>

namespace zarn {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Gives -1 for a character that is no hex digit, which callers must test before using the value as
// a nibble.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The path never changes: parse it once.
const std::vector<std::uint32_t> &derivationIndexes()
{
    static const std::vector<std::uint32_t> indexes = ZarnSlip10::parsePath(QString::fromLatin1(ZarnAddressEngine::kDerivationPath));
    return indexes;
}

// Both limits are inclusive; the 64-byte seed from mnemonicToSeed is the largest accepted.
void checkSeedSize(std::span<const std::uint8_t> seed)
{
    if (seed.size() < 16 || seed.size() > 64)
        throw KeyArgumentError(QStringLiteral("Seed uzunluğu 16-64 bayt aralığında olmalıdır."));
}

// Shared by deriveIdentity and the ownership proof, so both report the same address for the same
// key.
ZarnDerivedIdentity identityOf(const ZarnEd25519KeyPair &pair)
{
    return {ZarnAddressEngine::addressFromPublicKeyBytes(pair.publicKey()), ZarnAddressEngine::bytesToHex(pair.publicKey())};
}

} // namespace

std::span<const std::uint8_t, 16> ZarnAddressEngine::addressDomainTag()
{
    // The tag's terminating zero is part of the hashed input; a constant of another length would
    // change the addresses, so it stops the build instead.
    static_assert(sizeof(build::kAddressDomainTag) == 16);
    return std::span<const std::uint8_t, 16>(reinterpret_cast<const std::uint8_t *>(build::kAddressDomainTag), 16);
}

// Rebuilds the text with the exact prefix and a lower-case tail, then returns it only if the
// original had the right length and prefix. For example, zarn1AB… becomes ZARN1ab…. Without the
// prefix test, any five characters before 40 hex digits would be turned into an address.
QString ZarnAddressEngine::shownForm(const QString &text)
{
    const QString canonical = QLatin1String(kAddressPrefix) + text.trimmed().mid(5).toLower();
    if (text.trimmed().size() == kAddressLength && text.trimmed().startsWith(QLatin1String(kAddressPrefix), Qt::CaseInsensitive)
        && isValidCanonicalAddress(canonical))
        return canonical;
    return text;
}

// Tests the form only and says nothing about whether the address is in use. Outer spaces are
// tolerated but remain in the caller's string, so trim before storing or hashing it.
bool ZarnAddressEngine::isValidCanonicalAddress(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    if (t.size() != kAddressLength || !t.startsWith(QLatin1String(kAddressPrefix)))
        return false;
    // Starts after the five prefix characters; upper-case hex is refused, which leaves one
    // spelling per address.
    for (qsizetype i = 5; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

SecretBytes ZarnAddressEngine::derivePrivateKeySeed(std::span<const std::uint8_t> seed)
{
    checkSeedSize(seed);
    ZarnSlip10Node node = ZarnSlip10::derive(seed, derivationIndexes());
    // A member of a local is not moved by a plain return, so std::move is needed to hand over the
    // buffer instead of copying the key.
    return std::move(node.privateKey);
}

ZarnDerivedIdentity ZarnAddressEngine::deriveIdentity(std::span<const std::uint8_t> seed)
{
    const SecretBytes privateKey = derivePrivateKeySeed(seed);
    return identityOf(ZarnEd25519KeyPair(privateKey));
}

// Address = prefix + hex of the first 20 bytes of SHA-256(tag, key). The tag separates this hash
// from other uses of SHA-256 over the same key.
QString ZarnAddressEngine::addressFromPublicKeyBytes(std::span<const std::uint8_t> publicKey)
{
    if (publicKey.size() != 32)
        throw KeyArgumentError(QStringLiteral("Ed25519 açık anahtarı 32 bayt olmalıdır."));
    std::uint8_t input[16 + 32];
    std::memcpy(input, addressDomainTag().data(), 16);
    std::memcpy(input + 16, publicKey.data(), 32);
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(input, sizeof input, digest);
    // Exactly 5 + 40 characters with no terminating zero, so the length must be passed to
    // fromLatin1. The last round, i = 19, writes positions 43 and 44.
    char text[kAddressLength];
    std::memcpy(text, kAddressPrefix, 5);
    for (int i = 0; i < 20; ++i) {
        text[5 + 2 * i] = kHexDigits[digest[i] >> 4];
        text[6 + 2 * i] = kHexDigits[digest[i] & 0x0f];
    }
    return QString::fromLatin1(text, kAddressLength);
}

QString ZarnAddressEngine::addressFromPublicKeyHex(const QString &publicKeyHex)
{
    const QStringView t = QStringView(publicKeyHex).trimmed();
    std::array<std::uint8_t, 32> key{};
    // The length is settled before the loop reads any character, and ok stops it at the first bad
    // pair. A partly filled key is never used, since the throw below comes first.
    bool ok = t.size() == 64;
    for (qsizetype i = 0; ok && i < 32; ++i) {
        const int hi = hexValue(t[2 * i].unicode());
        const int lo = hexValue(t[2 * i + 1].unicode());
        ok = hi >= 0 && lo >= 0;
        key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    if (!ok)
        throw KeyFormatError(QStringLiteral("Ed25519 açık anahtarı 64 hex karakter olmalıdır."));
    return addressFromPublicKeyBytes(key);
}

// The identity is derived before signing because the builder puts the public key and address into
// the text. A mistyped phrase raises no error here; it yields a proof for a different address.
ZarnOwnershipProof ZarnAddressEngine::signOwnershipChallengeFromMnemonic(const ChallengeBuilder &builder, const QString &phrase)
{
    // Only the ends are trimmed; a double space or capital inside the phrase leads to another
    // seed.
    const SecretBytes seed = ZarnBip39::mnemonicToSeed(phrase.trimmed());
    const SecretBytes privateKey = derivePrivateKeySeed(seed);
    const ZarnEd25519KeyPair pair(privateKey);
    const ZarnDerivedIdentity identity = identityOf(pair);
    // Kept in a named variable because sign receives a view into these bytes.
    const QByteArray message = builder(identity.publicKeyHex, identity.address).toUtf8();
    const Ed25519Signature signature = pair.sign({reinterpret_cast<const std::uint8_t *>(message.constData()), static_cast<std::size_t>(message.size())});
    return {identity.address, identity.publicKeyHex, bytesToHex(signature)};
}

QByteArray ZarnAddressEngine::hexToBytes(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty() || t.size() % 2 != 0)
        throw KeyFormatError(QStringLiteral("Geçersiz onaltılık (hex) dizisi."));
    // Left uninitialised because each position is either written or the function throws.
    QByteArray out(t.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = hexValue(t[2 * i].unicode());
        const int lo = hexValue(t[2 * i + 1].unicode());
        if (hi < 0 || lo < 0)
            throw KeyFormatError(QStringLiteral("Geçersiz onaltılık (hex) dizisi."));
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

QString ZarnAddressEngine::bytesToHex(std::span<const std::uint8_t> bytes)
{
    // Two characters per byte, all written by the loop; empty input gives an empty string.
    QString out(static_cast<qsizetype>(bytes.size() * 2), Qt::Uninitialized);
    QChar *d = out.data();
    for (std::uint8_t b : bytes) {
        *d++ = QLatin1Char(kHexDigits[b >> 4]);
        *d++ = QLatin1Char(kHexDigits[b & 0x0f]);
    }
    return out;
}

QString ZarnAddressEngine::bytesToHex(const QByteArray &bytes)
{
    return bytesToHex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

} // namespace zarn
