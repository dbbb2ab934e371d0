#pragma once

#include "wallet/keys/ed25519.h"
#include "wallet/keys/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace zarn {

// Own-chain identity of a recovery phrase: "ZARN1" + 40 lower-case hex digits and
// the Ed25519 public key as 64 lower-case hex digits.
struct ZarnDerivedIdentity {
    QString address;
    QString publicKeyHex;

    friend bool operator==(const ZarnDerivedIdentity &, const ZarnDerivedIdentity &) = default;
};

// Proof that an account holds a phrase: the signature over the builder's text.
struct ZarnOwnershipProof {
    QString address;
    QString publicKeyHex;
    QString signatureHex; // 128 lower-case hex digits
};

// The one place that derives the own-chain key, forms and checks addresses and
// signs the ownership challenge. Static and stateless; every operation is a
// plain computation of well under a millisecond (the phrase-to-seed step of the
// ownership challenge a few milliseconds), so callers may run it where they like.
class ZarnAddressEngine {
public:
    static constexpr const char kDerivationPath[] = "m/44'/9999'/0'/0'";
    static constexpr const char kAddressPrefix[] = "ZARN1";
    static constexpr int kAddressLength = 45;

    // The 16-byte tag hashed in front of the public key (15 ASCII characters and a zero byte).
    static std::span<const std::uint8_t, 16> addressDomainTag();

    // True when the trimmed text is "ZARN1" followed by 40 lower-case hex digits.
    static bool isValidCanonicalAddress(const QString &text);
    // An own-chain address in any letter case (peers may answer "zarn1…") in the one
    // form the app shows; any other text as it is.
    static QString shownForm(const QString &text);

    // Seed of 16 to 64 bytes (a BIP-39 seed) → identity at the derivation path.
    // Throws KeyArgumentError "Seed uzunluğu 16-64 bayt aralığında olmalıdır.".
    static ZarnDerivedIdentity deriveIdentity(std::span<const std::uint8_t> seed);
    // The 32-byte Ed25519 private seed at the derivation path; same checks as deriveIdentity.
    static SecretBytes derivePrivateKeySeed(std::span<const std::uint8_t> seed);

    // Throws KeyArgumentError "Ed25519 açık anahtarı 32 bayt olmalıdır.".
    static QString addressFromPublicKeyBytes(std::span<const std::uint8_t> publicKey);
    // Trimmed text of 64 hex digits of either case; else KeyFormatError
    // "Ed25519 açık anahtarı 64 hex karakter olmalıdır.".
    static QString addressFromPublicKeyHex(const QString &publicKeyHex);

    using ChallengeBuilder = std::function<QString(const QString &publicKeyHex, const QString &address)>;
    // Phrase (trimmed, words not checked) → seed → key; signs the UTF-8 bytes of the
    // builder's text. The private key is wiped on every exit.
    static ZarnOwnershipProof signOwnershipChallengeFromMnemonic(const ChallengeBuilder &builder, const QString &phrase);

    // Trimmed, non-empty, even number of hex digits of either case; else KeyFormatError
    // "Geçersiz onaltılık (hex) dizisi.".
    static QByteArray hexToBytes(const QString &text);
    static QString bytesToHex(std::span<const std::uint8_t> bytes);
    static QString bytesToHex(const QByteArray &bytes);
};

} // namespace zarn
