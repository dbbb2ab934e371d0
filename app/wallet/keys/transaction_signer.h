#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>

namespace zarn {

// A signed own-coin transfer. Amounts are integer base units (1 coin = 10^8 units).
struct SignedZarnTransaction {
    QString sender;
    QString recipient;
    std::int64_t amountUnits = 0;
    std::int64_t feeUnits = 0;
    std::int64_t nonce = 0;
    QString network;
    QString publicKey; // 64 lower-case hex digits
    QString signature; // 128 lower-case hex digits
    QString txId;      // 64 lower-case hex digits

    // The six signed members, in canonical order.
    nlohmann::ordered_json toBodyMap() const;
    // "amount_units", "fee_units", "network", "nonce", "public_key", "recipient",
    // "sender", "signature", "tx_id".
    nlohmann::ordered_json toFullMap() const;
    // The full map indented by two blanks, for display and copying.
    QString toJsonString() const;

    friend bool operator==(const SignedZarnTransaction &, const SignedZarnTransaction &) = default;
};

// Builds, signs, identifies and verifies own-coin transfers. Static and stateless;
// signing takes well under a millisecond.
class ZarnTransactionSigner {
public:
    static constexpr const char kNetworkId[] = "zarn-mainnet-v1";
    static constexpr std::int64_t kUnitsPerCoin = 100000000;

    // The 19-byte tag in front of everything signed or hashed for a transaction.
    static std::span<const std::uint8_t, 19> txDomainTag();

    // Seed: a BIP-39 seed of 16 to 64 bytes; the key is derived at the own-chain path.
    static SignedZarnTransaction signWithSeed(std::int64_t amountUnits, std::int64_t feeUnits, std::int64_t nonce,
                                              const QString &recipient, std::span<const std::uint8_t> seed);
    // Private seed: the 32-byte Ed25519 private seed. Checks, in order: seed size,
    // recipient address, amount, fee, nonce, self-transfer. Throws KeyArgumentError
    // or KeyFormatError with the Turkish message.
    static SignedZarnTransaction signWithPrivateKeySeed(std::int64_t amountUnits, std::int64_t feeUnits, std::int64_t nonce,
                                                        std::span<const std::uint8_t> privateSeed, const QString &recipient);

    // Returns normally, or throws KeyFormatError whose message is the first failing
    // code: NETWORK_MISMATCH, SENDER_ADDRESS_INVALID, RECIPIENT_ADDRESS_INVALID,
    // SELF_TRANSFER_DENIED, TX_AMOUNT_NON_POSITIVE, TX_FEE_NON_POSITIVE,
    // TX_NONCE_INVALID, SENDER_PUBKEY_MISMATCH, TX_SIGNATURE_LENGTH_INVALID,
    // TX_SIGNATURE_INVALID, TX_ID_MISMATCH. A public key or signature that is not
    // hex fails with the hex format messages of the address engine instead.
    static void verifySignedTransaction(const SignedZarnTransaction &tx, const QString &expectedNetwork);

    // Members sorted by key in UTF-16 code-unit order (nested maps too), no blanks,
    // integers in decimal, texts with the standard JSON escapes, UTF-8. Only maps,
    // lists, texts, integers, true, false and null have one canonical form; a
    // floating-point number or invalid UTF-8 throws KeyFormatError.
    static QByteArray canonicalJsonBytes(const nlohmann::ordered_json &map);
    static QByteArray canonicalJsonBytes(const nlohmann::json &map);

    // Domain tag ‖ canonical body: the bytes the signature covers.
    static QByteArray signedMessage(const SignedZarnTransaction &tx);
    // SHA-256 of tag ‖ canonical (body + "public_key" + "signature"), lower-case hex.
    static QString computeTxId(const SignedZarnTransaction &tx);

    // Coin amount → units, rounding halves away from zero at the ninth decimal.
    // The number is taken by its shortest decimal spelling and converted exactly;
    // amounts above the 64-bit unit range are refused (KeyArgumentError).
    static std::int64_t zarnToUnits(double coins);
    // The same for a decimal text ("12.5", no sign, no exponent).
    static std::int64_t zarnToUnits(const QString &coins);
};

} // namespace zarn
