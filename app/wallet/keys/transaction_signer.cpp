/*
 * Builds, signs and checks coin transfers over one canonical JSON form. Signing validates the
 * input, derives the sender from the key, fills the body, signs the tagged canonical bytes and
 * hashes body, public key and signature into the transaction id. Verification rebuilds the same
 * bytes from the fields it is given, so signer and verifier must share bodyOf, tagged and
 * canonicalBytes unchanged. Amount conversion stands apart: both overloads reduce their input to
 * decimal text and use the same exact integer arithmetic.
 */
#include "wallet/keys/transaction_signer.h"

#include "keys_config.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/ed25519.h"
#include "wallet/keys/key_errors.h"

#include <QCryptographicHash>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zarn {
namespace {

// Only a view: the array must live until the callee is done. A temporary passed inside one call
// expression lasts long enough.
std::span<const std::uint8_t> asBytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Sorting key: the member name as UTF-16 code units (JavaScript's order, which
// differs from UTF-8 byte order for characters above U+FFFF).
std::u16string utf16Key(const std::string &utf8)
{
    // U+10000 begins with the code unit 0xD800 and so sorts before U+E000, whereas in UTF-8 its
    // first byte 0xF0 sorts after 0xEE.
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size()));
}

template<typename Json>
void writeString(std::string &out, const std::string &text)
{
    // nlohmann writes the standard escapes and refuses invalid UTF-8.
    out += Json(text).dump();
}

// Appends to one growing string and calls itself for nested values, so the ordering rule holds at
// each depth.
template<typename Json>
void writeCanonical(std::string &out, const Json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        // Sorts iterators instead of the map: the value is const, ordered_json keeps insertion
        // order, and plain json sorts by bytes. The iterators also spare a copy of each member.
        std::vector<std::pair<std::u16string, typename Json::const_iterator>> members;
        members.reserve(value.size());
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            members.emplace_back(utf16Key(it.key()), it);
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto &[key, it] : members) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString<Json>(out, it.key());
            out.push_back(':');
            writeCanonical(out, it.value());
        }
        out.push_back('}');
        return;
    }
    case nlohmann::json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            writeCanonical(out, element);
        }
        out.push_back(']');
        return;
    }
    case nlohmann::json::value_t::string:
        writeString<Json>(out, value.template get_ref<const std::string &>());
        return;
    // For these types dump() gives a single spelling without blanks, so no formatting of our own
    // is needed.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::null:
        out += value.dump();
        return;
    // A float can be spelled in several ways and binary has no JSON form, so both leave the switch
    // and are refused.
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    throw KeyFormatError(QStringLiteral("CANONICAL_JSON_UNSUPPORTED_VALUE"));
}

template<typename Json>
QByteArray canonicalBytes(const Json &value)
{
    std::string out;
    // The library raises its own exception when dump() meets invalid UTF-8; callers see only key
    // errors. The refusal of unsupported values is already a KeyFormatError and passes through.
    try {
        writeCanonical(out, value);
    } catch (const nlohmann::json::exception &) {
        throw KeyFormatError(QStringLiteral("CANONICAL_JSON_INVALID_UTF8"));
    }
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// Signature and transaction id both take their bytes from here, so a change to the tag or its
// position alters both for every transfer.
QByteArray tagged(const QByteArray &bytes)
{
    const auto tag = ZarnTransactionSigner::txDomainTag();
    QByteArray out;
    out.reserve(static_cast<qsizetype>(tag.size()) + bytes.size());
    out.append(reinterpret_cast<const char *>(tag.data()), static_cast<qsizetype>(tag.size()));
    out.append(bytes);
    return out;
}

// Public key, signature and id are left out because they are produced from this body or after it.
// Another member or another name changes the signed bytes, and transfers signed before would no
// longer verify.
nlohmann::ordered_json bodyOf(const SignedZarnTransaction &tx)
{
    nlohmann::ordered_json body;
    body["amount_units"] = tx.amountUnits;
    body["fee_units"] = tx.feeUnits;
    body["network"] = tx.network.toStdString();
    body["nonce"] = tx.nonce;
    body["recipient"] = tx.recipient.toStdString();
    body["sender"] = tx.sender.toStdString();
    return body;
}

[[noreturn]] void refuse(const char *code) { throw KeyFormatError(QString::fromLatin1(code)); }

std::int64_t unitsFromDecimal(std::string_view text)
{
    using boost::multiprecision::cpp_int;
    const auto invalid = [] { return KeyArgumentError(QString::fromUtf8("ZARN miktarı geçerli bir ondalık sayı olmalıdır.")); };
    // Without a point, substr(0, npos) takes the whole text. Of several points only the first
    // splits: "1.2.3" leaves "2.3" as the fraction, which fails the digit check.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digitsOnly = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    // A digit is required on both sides of a point, so ".5" and "5." are refused, as are signs,
    // exponents and inner blanks.
    if (whole.empty() || !digitsOnly(whole) || (point != std::string_view::npos && (fraction.empty() || !digitsOnly(fraction))))
        throw invalid();

    const auto tooLarge = [] { return KeyArgumentError(QString::fromUtf8("ZARN miktarı en fazla 92233720368.54775807 ZARN olabilir.")); };
    // For a text of zeros find_first_not_of returns npos; min turns that into the length, so the
    // loop below sees no digits and the whole part counts as 0.
    const std::size_t firstDigit = std::min(whole.find_first_not_of('0'), whole.size());
    if (whole.size() - firstDigit > 12) // far beyond the 64-bit unit range; skip the big arithmetic
        throw tooLarge();

    // Digit by digit: cpp_int's text constructor would read a leading zero as octal.
    cpp_int units = 0;
    for (char c : whole.substr(firstDigit))
        units = units * 10 + (c - '0');
    // Missing decimals count as zeros, which scales to units. "12.5" arrives here as 12, takes in
    // the 5 and seven zeros, and ends as 1250000000.
    for (std::size_t i = 0; i < 8; ++i)
        units = units * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // Halves away from zero: only the ninth decimal decides.
    if (fraction.size() > 8 && fraction[8] >= '5')
        units += 1;
    // Tested after rounding, since rounding can cross the limit: 92233720368.547758075 becomes one
    // unit more than the largest 64-bit value and is refused.
    if (units > std::numeric_limits<std::int64_t>::max())
        throw tooLarge();
    // "0.000000005" has been rounded up to 1 and passes. "0.000000004" stays 0 and gets the
    // message about the smallest unit, while "0.00" gets the one about zero.
    if (units < 1) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '.'; }))
            throw KeyArgumentError(QString::fromUtf8("ZARN miktarı sıfırdan büyük ve sonlu olmalıdır."));
        throw KeyArgumentError(QString::fromUtf8("ZARN miktarı en az 1 alt birim (0.00000001 ZARN) olmalıdır."));
    }
    return units.convert_to<std::int64_t>();
}

} // namespace

nlohmann::ordered_json SignedZarnTransaction::toBodyMap() const { return bodyOf(*this); }

// ordered_json keeps the order of insertion and toJsonString prints it as it is, so these lines
// are kept in sorted order by hand.
nlohmann::ordered_json SignedZarnTransaction::toFullMap() const
{
    nlohmann::ordered_json full;
    full["amount_units"] = amountUnits;
    full["fee_units"] = feeUnits;
    full["network"] = network.toStdString();
    full["nonce"] = nonce;
    full["public_key"] = publicKey.toStdString();
    full["recipient"] = recipient.toStdString();
    full["sender"] = sender.toStdString();
    full["signature"] = signature.toStdString();
    full["tx_id"] = txId.toStdString();
    return full;
}

QString SignedZarnTransaction::toJsonString() const { return QString::fromStdString(toFullMap().dump(2)); }

std::span<const std::uint8_t, 19> ZarnTransactionSigner::txDomainTag()
{
    // Ties the array to the fixed extent of the span: a tag of another length stops the build
    // instead of being cut short or read past its end.
    static_assert(sizeof(build::kTxDomainTag) == 19);
    return std::span<const std::uint8_t, 19>(reinterpret_cast<const std::uint8_t *>(build::kTxDomainTag), 19);
}

QByteArray ZarnTransactionSigner::canonicalJsonBytes(const nlohmann::ordered_json &map) { return canonicalBytes(map); }

QByteArray ZarnTransactionSigner::canonicalJsonBytes(const nlohmann::json &map) { return canonicalBytes(map); }

QByteArray ZarnTransactionSigner::signedMessage(const SignedZarnTransaction &tx) { return tagged(canonicalBytes(bodyOf(tx))); }

// Needs the public key and signature filled in; the txId field itself is not read. The hash covers
// the hex texts and not the decoded bytes, so the same signature in upper-case digits gives
// another id.
QString ZarnTransactionSigner::computeTxId(const SignedZarnTransaction &tx)
{
    nlohmann::ordered_json map = bodyOf(tx);
    map["public_key"] = tx.publicKey.toStdString();
    map["signature"] = tx.signature.toStdString();
    return QString::fromLatin1(QCryptographicHash::hash(tagged(canonicalBytes(map)), QCryptographicHash::Sha256).toHex());
}

SignedZarnTransaction ZarnTransactionSigner::signWithSeed(std::int64_t amountUnits, std::int64_t feeUnits, std::int64_t nonce,
                                                          const QString &recipient, std::span<const std::uint8_t> seed)
{
    // derivePrivateKeySeed checks the seed size with the same message.
    const SecretBytes privateSeed = ZarnAddressEngine::derivePrivateKeySeed(seed);
    return signWithPrivateKeySeed(amountUnits, feeUnits, nonce, privateSeed, recipient);
}

SignedZarnTransaction ZarnTransactionSigner::signWithPrivateKeySeed(std::int64_t amountUnits, std::int64_t feeUnits, std::int64_t nonce,
                                                                    std::span<const std::uint8_t> privateSeed, const QString &recipient)
{
    if (privateSeed.size() != ZarnEd25519::kSeedSize)
        throw KeyArgumentError(QString::fromUtf8("Ed25519 özel anahtar tohumu 32 bayt olmalıdır."));
    // The trimmed text is the one that is validated, compared with the sender and signed, so
    // blanks around a pasted address never reach the body.
    const QString to = recipient.trimmed();
    if (!ZarnAddressEngine::isValidCanonicalAddress(to))
        throw KeyFormatError(QString::fromUtf8("Alıcı adresi geçerli bir ZARN1 (45 karakter) adresi olmalıdır."));
    if (amountUnits < 1)
        throw KeyArgumentError(QString::fromUtf8("Transfer tutarı (amount_units) pozitif olmalıdır."));
    if (feeUnits < 1)
        throw KeyArgumentError(QString::fromUtf8("Ağ ücreti (fee_units) pozitif olmalıdır."));
    if (nonce < 0)
        throw KeyArgumentError(QString::fromUtf8("İşlem sıra numarası (nonce) negatif olamaz."));

    const ZarnEd25519KeyPair pair(privateSeed);
    SignedZarnTransaction tx;
    tx.publicKey = ZarnAddressEngine::bytesToHex(pair.publicKey());
    tx.sender = ZarnAddressEngine::addressFromPublicKeyBytes(pair.publicKey());
    // This check has to wait for the key pair, because the sender address is known only once the
    // public key is.
    if (tx.sender == to)
        throw KeyArgumentError(QString::fromUtf8("Gönderici ve alıcı ZARN adresi aynı olamaz."));
    tx.recipient = to;
    tx.amountUnits = amountUnits;
    tx.feeUnits = feeUnits;
    tx.nonce = nonce;
    tx.network = QString::fromLatin1(kNetworkId);
    // signedMessage reads the body out of tx, so all six members must be set by now; one assigned
    // later would not match the signature.
    tx.signature = ZarnAddressEngine::bytesToHex(pair.sign(asBytes(signedMessage(tx))));
    // Comes after the signature because the id hashes it too.
    tx.txId = computeTxId(tx);
    return tx;
}

void ZarnTransactionSigner::verifySignedTransaction(const SignedZarnTransaction &tx, const QString &expectedNetwork)
{
    // The field checks run before any decoding or curve arithmetic. Their order decides which code
    // a transfer with several defects reports, so moving one changes what callers see.
    if (tx.network != expectedNetwork)
        refuse("NETWORK_MISMATCH");
    if (!ZarnAddressEngine::isValidCanonicalAddress(tx.sender))
        refuse("SENDER_ADDRESS_INVALID");
    if (!ZarnAddressEngine::isValidCanonicalAddress(tx.recipient))
        refuse("RECIPIENT_ADDRESS_INVALID");
    // Blanks never make a transfer to oneself acceptable.
    if (tx.sender.trimmed() == tx.recipient.trimmed())
        refuse("SELF_TRANSFER_DENIED");
    if (tx.amountUnits < 1)
        refuse("TX_AMOUNT_NON_POSITIVE");
    if (tx.feeUnits < 1)
        refuse("TX_FEE_NON_POSITIVE");
    if (tx.nonce < 0)
        refuse("TX_NONCE_INVALID");
    // A key text that is not 64 hex digits fails here with the address engine's message.
    // As given: the body is signed over the exact sender text, and a padded one is not
    // the key's address.
    if (ZarnAddressEngine::addressFromPublicKeyHex(tx.publicKey) != tx.sender)
        refuse("SENDER_PUBKEY_MISMATCH");
    // The decoded length is tested before verify, which gives a truncated signature its own code
    // instead of the general one.
    const QByteArray signature = ZarnAddressEngine::hexToBytes(tx.signature);
    if (signature.size() != static_cast<qsizetype>(ZarnEd25519::kSignatureSize))
        refuse("TX_SIGNATURE_LENGTH_INVALID");
    // The key text was tied to the sender address above, so a valid signature here speaks for that
    // sender.
    const QByteArray publicKey = ZarnAddressEngine::hexToBytes(tx.publicKey);
    if (!ZarnEd25519::verify(asBytes(publicKey), asBytes(signedMessage(tx)), asBytes(signature)))
        refuse("TX_SIGNATURE_INVALID");
    // The signature does not cover the id, so a changed txId is noticed only by computing it
    // again.
    if (computeTxId(tx) != tx.txId)
        refuse("TX_ID_MISMATCH");
}

std::int64_t ZarnTransactionSigner::zarnToUnits(double coins)
{
    if (!std::isfinite(coins) || coins <= 0)
        throw KeyArgumentError(QString::fromUtf8("ZARN miktarı sıfırdan büyük ve sonlu olmalıdır."));
    // The shortest decimal spelling that reads back as the same number, in fixed notation.
    char buffer[400];
    // The buffer takes every positive finite double: the largest has 309 integer digits and the
    // smallest, 5e-324, needs 326 characters. Fixed notation matters because the parser refuses
    // exponents: 1e-7 is written as "0.0000001" and gives 10 units.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, coins, std::chars_format::fixed);
    if (result.ec != std::errc())
        throw KeyArgumentError(QString::fromUtf8("ZARN miktarı en fazla 92233720368.54775807 ZARN olabilir."));
    // to_chars adds no terminating zero, so the length comes from the returned end pointer.
    return unitsFromDecimal(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::int64_t ZarnTransactionSigner::zarnToUnits(const QString &coins)
{
    // Characters outside Latin-1 become '?', which the digit check refuses.
    const QByteArray text = coins.trimmed().toLatin1();
    // The view points into text, which therefore has to be a named variable that outlives the
    // call.
    return unitsFromDecimal(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

} // namespace zarn
