/*
 * Pins down how transfers are signed, serialised and verified, and how coin amounts become integer
 * units. One golden transfer, whose bytes, signature and id are written out as constants, is
 * signed afresh by the tests that need it; other tests alter a copy of it or sign altered bytes
 * and expect a particular error. Amounts and key go into a record, the record's body becomes
 * canonical JSON behind a tag, and those bytes are signed. Error texts are compared literally, so
 * their wording and the order of the checks are held fixed.
 */
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/ed25519.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/transaction_signer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace zarn {
namespace {

// Views the array's bytes without copying. The span does not own them, so the array must outlive
// its use; a temporary passed inside a call lives until the full expression ends.
std::span<const std::uint8_t> asBytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Runs the callable and turns a KeyError into its message, so tables can list failures and
// successes as plain strings, with a marker text for success. Other exception types are not caught
// here and fail the test in GoogleTest.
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

// Golden transfer: sender from the "legal winner … title" phrase, recipient from the
// "zoo … vote" phrase (both empty passphrase, m/44'/9999'/0'/0'), over the shipped tags.
// Computed by an independent python3 script (json.dumps sort_keys, hashlib, cryptography's Ed25519).
const char kSenderPhrase[] = "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title";
const char kSenderPrivateKey[] = "815e1a329b230759def6e87e344d6b8584eacc02d22d518a63427c445ab487d7";
const char kSenderPublicKey[] = "f0704591221be9b14f38519c52ca002d882dcecd3575f17ed2e853b084a10f15";
const char kSender[] = "ZARN12562877e960865fe8ba7650581015dbc48f6465c";
const char kRecipient[] = "ZARN1917ac8d9b99bcf90d0f5005a4ac38e7302004bc0";
// Members are sorted and no blanks stand between tokens. The public key, signature and id are
// absent; a signature cannot cover itself.
const char kCanonicalBody[] = R"({"amount_units":150000000,"fee_units":1000,"network":"zarn-mainnet-v1","nonce":7,"recipient":"ZARN1917ac8d9b99bcf90d0f5005a4ac38e7302004bc0","sender":"ZARN12562877e960865fe8ba7650581015dbc48f6465c"})";
const char kSignature[] = "2695c7cbf62402ca9d61d814c05c3425b519bea98f53d7acd02995c400569beb72ad83e18cd0737646aaa162ed23125554fb69224f201eac7b71de3d30978607";
const char kTxId[] = "e463146f215a4186cc30a034ddf010f00fc2f152954595d988a89ca68e7e5019";

class KeysSigner : public ::testing::Test {
protected:
    QByteArray privateKey = QByteArray::fromHex(kSenderPrivateKey);
    // Signs 1.5 ZARN (150000000 units of 0.00000001) with fee 1000 and nonce 7. Ed25519 signing is
    // deterministic, so repeated calls give the same signature and can be compared with the
    // constants.
    SignedZarnTransaction golden() const
    {
        return ZarnTransactionSigner::signWithPrivateKeySeed(150000000, 1000, 7, asBytes(privateKey), QString::fromLatin1(kRecipient));
    }
};

TEST_F(KeysSigner, GoldenTransferGivesTheGoldenBytesSignatureAndId)
{
    const SignedZarnTransaction tx = golden();
    EXPECT_EQ(tx.sender, QString::fromLatin1(kSender));
    EXPECT_EQ(tx.recipient, QString::fromLatin1(kRecipient));
    EXPECT_EQ(tx.network, QStringLiteral("zarn-mainnet-v1"));
    EXPECT_EQ(tx.publicKey, QString::fromLatin1(kSenderPublicKey));
    EXPECT_EQ(ZarnTransactionSigner::canonicalJsonBytes(tx.toBodyMap()), QByteArray(kCanonicalBody));
    // The length 19 is passed because the tag ends in a zero byte: 18 visible characters plus the
    // zero. Without it the constructor would stop at the zero and the expected message would be
    // one byte short.
    EXPECT_EQ(ZarnTransactionSigner::signedMessage(tx), QByteArray("ZARN-TX-SIGNING-V1\0", 19) + QByteArray(kCanonicalBody));
    EXPECT_EQ(tx.signature, QString::fromLatin1(kSignature));
    EXPECT_EQ(tx.txId, QString::fromLatin1(kTxId));
    EXPECT_NO_THROW(ZarnTransactionSigner::verifySignedTransaction(tx, QStringLiteral("zarn-mainnet-v1")));

    // From the phrase's seed the signer derives the same key; a recipient with blanks is trimmed.
    const SecretBytes seed = ZarnBip39::mnemonicToSeed(QString::fromLatin1(kSenderPhrase));
    // The result must equal the record signed from the raw key, so the blank and line feed have to
    // be gone before the body is signed; otherwise the signature would differ.
    EXPECT_EQ(ZarnTransactionSigner::signWithSeed(150000000, 1000, 7, QStringLiteral(" ") + QString::fromLatin1(kRecipient) + QStringLiteral("\n"), seed), tx);
}

TEST_F(KeysSigner, RecordMapsAndDisplayText)
{
    const SignedZarnTransaction tx = golden();
    std::vector<std::string> keys;
    const nlohmann::ordered_json full = tx.toFullMap();
    for (const auto &[key, value] : full.items())
        keys.push_back(key);
    // ordered_json iterates in insertion order, so this checks the order in which toFullMap adds
    // members, not a sort done by the container.
    EXPECT_EQ(keys, (std::vector<std::string>{"amount_units", "fee_units", "network", "nonce", "public_key", "recipient", "sender", "signature", "tx_id"}));
    EXPECT_EQ(tx.toBodyMap().size(), 6u);
    // The readable form keeps the member order but indents by two blanks and ends without a line
    // feed. Its bytes differ from the canonical ones, so it cannot serve as the signed message.
    EXPECT_EQ(tx.toJsonString(), QString::fromLatin1("{\n  \"amount_units\": 150000000,\n  \"fee_units\": 1000,\n  \"network\": \"zarn-mainnet-v1\",\n"
                                                    "  \"nonce\": 7,\n  \"public_key\": \"") + tx.publicKey + QStringLiteral("\",\n  \"recipient\": \"") +
                                     tx.recipient + QStringLiteral("\",\n  \"sender\": \"") + tx.sender + QStringLiteral("\",\n  \"signature\": \"") +
                                     tx.signature + QStringLiteral("\",\n  \"tx_id\": \"") + tx.txId + QStringLiteral("\"\n}"));
}

TEST_F(KeysSigner, CanonicalJsonSortsByUtf16CodeUnits)
{
    // U+FF21 sorts after U+1F600 in UTF-16 (surrogate 0xD83D < 0xFF21) but before it in UTF-8 bytes.
    nlohmann::ordered_json map;
    map["\xef\xbc\xa1"] = 1;          // U+FF21
    map["\xf0\x9f\x98\x80"] = 2;      // U+1F600
    map["a"] = 3;
    map["B"] = 4;
    map["\xc3\xa9"] = 5;              // U+00E9
    // Sorting has to reach nested objects too: y before z here, and c before d in the object held
    // by the array.
    map["nested"] = {{"z", 1}, {"y", nlohmann::ordered_json::array({nlohmann::ordered_json{{"d", true}, {"c", nullptr}}})}};
    // Quote, backslash, line feed and tab take their short escapes and byte 0x01 takes the
    // six-character form, while the slash and the two UTF-8 bytes of U+00E9 are written as they
    // are. Another choice of escapes would change the signed bytes.
    map["text"] = "x\"\\\n\t\x01/\xc3\xa9";
    // The lowest 64-bit value has no positive counterpart in the type, so a writer that negates
    // before printing would overflow.
    map["big"] = std::numeric_limits<std::int64_t>::min();
    const QByteArray expected =
        "{\"B\":4,\"a\":3,\"big\":-9223372036854775808,\"nested\":{\"y\":[{\"c\":null,\"d\":true}],\"z\":1},"
        "\"text\":\"x\\\"\\\\\\n\\t\\u0001/\xc3\xa9\",\"\xc3\xa9\":5,\"\xf0\x9f\x98\x80\":2,\"\xef\xbc\xa1\":1}";
    EXPECT_EQ(ZarnTransactionSigner::canonicalJsonBytes(map), expected);
    // nlohmann::json orders object members by bytes, so here U+FF21 (first byte 0xEF) comes before
    // U+1F600 (0xF0). The same output shows that the writer sorts for itself and does not lean on
    // the container's order.
    EXPECT_EQ(ZarnTransactionSigner::canonicalJsonBytes(nlohmann::json::parse(map.dump())), expected);

    // Values without one canonical spelling are refused rather than signed ambiguously.
    EXPECT_EQ(errorOf([] { ZarnTransactionSigner::canonicalJsonBytes(nlohmann::json{{"amount", 1.5}}); }), QStringLiteral("CANONICAL_JSON_UNSUPPORTED_VALUE"));
    // Byte 0xFF cannot occur in valid UTF-8, and 0xC3 below is a lead byte with nothing after it;
    // member names are checked as well as values.
    EXPECT_EQ(errorOf([] { ZarnTransactionSigner::canonicalJsonBytes(nlohmann::json{{"a", "\xff"}}); }), QStringLiteral("CANONICAL_JSON_INVALID_UTF8"));
    EXPECT_EQ(errorOf([] { ZarnTransactionSigner::canonicalJsonBytes(nlohmann::json{{"\xc3", 1}}); }), QStringLiteral("CANONICAL_JSON_INVALID_UTF8"));
}

TEST_F(KeysSigner, SignatureCoversExactlyTheTagAndTheCanonicalBody)
{
    const SignedZarnTransaction tx = golden();
    const ZarnEd25519KeyPair pair(asBytes(privateKey));
    const QByteArray tag("ZARN-TX-SIGNING-V1\0", 19);
    // Both variants parse to the same JSON values as the golden body, so only the bytes differ.
    const QByteArray reordered = QByteArray(kCanonicalBody).replace("\"amount_units\":150000000,\"fee_units\":1000", "\"fee_units\":1000,\"amount_units\":150000000");
    const QByteArray spaced = QByteArray(kCanonicalBody).replace("\"nonce\":7", "\"nonce\": 7");
    struct Case {
        const char *name;
        QByteArray message;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"tag and canonical body", tag + QByteArray(kCanonicalBody), true},
        {"members reordered", tag + reordered, false},
        {"one blank added", tag + spaced, false},
        {"no tag", QByteArray(kCanonicalBody), false},
        {"tag without its zero byte", tag.left(18) + QByteArray(kCanonicalBody), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignedZarnTransaction forged = tx;
        // The real key signs here, so the sender and public key checks pass and the message bytes
        // decide. The verifier is not handed c.message; it has to rebuild the message from the
        // record's members.
        forged.signature = ZarnAddressEngine::bytesToHex(pair.sign(asBytes(c.message)));
        forged.txId = ZarnTransactionSigner::computeTxId(forged);
        EXPECT_EQ(errorOf([&] { ZarnTransactionSigner::verifySignedTransaction(forged, QStringLiteral("zarn-mainnet-v1")); }),
                  c.valid ? QStringLiteral("<no error>") : QStringLiteral("TX_SIGNATURE_INVALID"));
    }
}

TEST_F(KeysSigner, SigningChecksInOrder)
{
    const QString recipient = QString::fromLatin1(kRecipient);
    const QByteArray shortKey = privateKey.left(31);
    struct Case {
        const char *name;
        std::int64_t amount, fee, nonce;
        QByteArray key;
        QString to;
        const char *message;
    };
    // Rows break several rules at once, so the expected message shows which check answers first.
    // The first row has a 31-byte key, a bad recipient, zero amount and fee and nonce -1, yet the
    // key is named; the next rows repair one thing at a time, and recipient, amount, fee and nonce
    // are named in turn. The last row lets amount and fee both be the maximum, so their sum may
    // exceed the 64-bit range.
    const std::vector<Case> cases = {
        {"key size first", 0, 0, -1, shortKey, QStringLiteral("nope"), "Ed25519 özel anahtar tohumu 32 bayt olmalıdır."},
        {"recipient before amounts", 0, 0, -1, privateKey, QStringLiteral("zarn1") + recipient.mid(5), "Alıcı adresi geçerli bir ZARN1 (45 karakter) adresi olmalıdır."},
        {"amount", 0, 0, -1, privateKey, recipient, "Transfer tutarı (amount_units) pozitif olmalıdır."},
        {"negative amount", -5, 1, 0, privateKey, recipient, "Transfer tutarı (amount_units) pozitif olmalıdır."},
        {"fee", 1, 0, -1, privateKey, recipient, "Ağ ücreti (fee_units) pozitif olmalıdır."},
        {"nonce", 1, 1, -1, privateKey, recipient, "İşlem sıra numarası (nonce) negatif olamaz."},
        {"self transfer", 1, 1, 0, privateKey, QString::fromLatin1(kSender), "Gönderici ve alıcı ZARN adresi aynı olamaz."},
        {"nonce zero is fine", 1, 1, 0, privateKey, recipient, "<no error>"},
        {"largest values", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), privateKey, recipient, "<no error>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignedZarnTransaction tx;
        const QString error = errorOf([&] { tx = ZarnTransactionSigner::signWithPrivateKeySeed(c.amount, c.fee, c.nonce, asBytes(c.key), c.to); });
        EXPECT_EQ(error, QString::fromUtf8(c.message));
        // Accepted values must also pass the verifier, so signing and verifying agree on the
        // limits. After an error tx was never assigned.
        if (error == QStringLiteral("<no error>")) {
            EXPECT_NO_THROW(ZarnTransactionSigner::verifySignedTransaction(tx, QStringLiteral("zarn-mainnet-v1")));
        }
    }
    // One byte below and one above the allowed 16 to 64; the other arguments are valid, so the
    // seed length is the only cause.
    for (int size : {15, 65}) {
        const QByteArray seed(size, '\x03');
        EXPECT_EQ(errorOf([&] { ZarnTransactionSigner::signWithSeed(1, 1, 0, recipient, asBytes(seed)); }),
                  QString::fromUtf8("Seed uzunluğu 16-64 bayt aralığında olmalıdır."));
    }
}

TEST_F(KeysSigner, VerificationFailuresComeInTheirOrder)
{
    const SignedZarnTransaction base = golden();
    // A valid address of a third account, so the row using it gets past the address and
    // self-transfer checks and fails on the signature.
    const QString other = ZarnAddressEngine::deriveIdentity(asBytes(QByteArray(32, '\x09'))).address;
    using Edit = std::function<void(SignedZarnTransaction &)>;
    struct Case {
        const char *name;
        Edit edit;
        const char *code;
        QString network = QStringLiteral("zarn-mainnet-v1");
    };
    // Several edits also spoil something that is checked later, which pins the order: a wrong
    // network wins over an empty sender, and a zero amount over a zero fee. The upper-case key row
    // also shortens the signature, so its length error proves that the key was accepted. Signature
    // hex is judged before its length: 126 digits decode to 63 bytes and give the length error,
    // while 127 digits, being odd, and an empty text give the hex error.
    const std::vector<Case> cases = {
        {"untouched", [](auto &) {}, "<no error>"},
        {"other expected network", [](auto &) {}, "NETWORK_MISMATCH", QStringLiteral("zarn-testnet-v1")},
        {"network member changed", [](auto &t) { t.network = QStringLiteral("zarn-testnet-v1"); }, "NETWORK_MISMATCH"},
        {"network checked before everything", [](auto &t) { t.network = QString(); t.sender = QString(); t.amountUnits = 0; }, "NETWORK_MISMATCH"},
        {"sender invalid", [](auto &t) { t.sender = t.sender.toUpper(); t.recipient = QString(); }, "SENDER_ADDRESS_INVALID"},
        {"recipient invalid", [](auto &t) { t.recipient = t.recipient.left(44); t.amountUnits = 0; }, "RECIPIENT_ADDRESS_INVALID"},
        {"self transfer", [](auto &t) { t.recipient = t.sender; t.amountUnits = 0; }, "SELF_TRANSFER_DENIED"},
        {"self transfer with blanks", [](auto &t) { t.recipient = QStringLiteral(" ") + t.sender; }, "SELF_TRANSFER_DENIED"},
        {"amount zero", [](auto &t) { t.amountUnits = 0; t.feeUnits = 0; }, "TX_AMOUNT_NON_POSITIVE"},
        {"fee negative", [](auto &t) { t.feeUnits = -1; t.nonce = -1; }, "TX_FEE_NON_POSITIVE"},
        {"nonce negative", [](auto &t) { t.nonce = -1; t.publicKey = QString(); }, "TX_NONCE_INVALID"},
        {"key of another account", [&](auto &t) { t.publicKey = QString(64, QLatin1Char('1')); }, "SENDER_PUBKEY_MISMATCH"},
        {"key not 64 digits", [](auto &t) { t.publicKey.chop(1); }, "Ed25519 açık anahtarı 64 hex karakter olmalıdır."},
        {"key in upper case still matches", [](auto &t) { t.publicKey = t.publicKey.toUpper(); t.signature.chop(2); }, "TX_SIGNATURE_LENGTH_INVALID"},
        {"signature of 126 digits", [](auto &t) { t.signature.chop(2); }, "TX_SIGNATURE_LENGTH_INVALID"},
        {"signature of 130 digits", [](auto &t) { t.signature += QStringLiteral("00"); }, "TX_SIGNATURE_LENGTH_INVALID"},
        {"signature of 127 digits", [](auto &t) { t.signature.chop(1); }, "Geçersiz onaltılık (hex) dizisi."},
        {"signature not hex", [](auto &t) { t.signature[3] = QLatin1Char('x'); }, "Geçersiz onaltılık (hex) dizisi."},
        {"signature empty", [](auto &t) { t.signature.clear(); }, "Geçersiz onaltılık (hex) dizisi."},
        {"amount changed", [](auto &t) { t.amountUnits += 1; }, "TX_SIGNATURE_INVALID"},
        {"fee changed", [](auto &t) { t.feeUnits = 999; }, "TX_SIGNATURE_INVALID"},
        {"nonce changed", [](auto &t) { t.nonce = 8; }, "TX_SIGNATURE_INVALID"},
        {"recipient changed", [&](auto &t) { t.recipient = other; }, "TX_SIGNATURE_INVALID"},
        {"signature flipped", [](auto &t) { t.signature[0] = t.signature[0] == QLatin1Char('2') ? QLatin1Char('3') : QLatin1Char('2'); }, "TX_SIGNATURE_INVALID"},
        // The key's address is compared with the sender exactly as the body carries it.
        {"sender with a leading blank", [](auto &t) { t.sender = QStringLiteral(" ") + t.sender; }, "SENDER_PUBKEY_MISMATCH"},
        {"sender with a trailing line feed", [](auto &t) { t.sender += QStringLiteral("\n"); }, "SENDER_PUBKEY_MISMATCH"},
        {"only the id changed", [](auto &t) { t.txId[0] = t.txId[0] == QLatin1Char('e') ? QLatin1Char('f') : QLatin1Char('e'); }, "TX_ID_MISMATCH"},
        {"id in upper case", [](auto &t) { t.txId = t.txId.toUpper(); }, "TX_ID_MISMATCH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignedZarnTransaction tx = base;
        // Signature and id stay as they were unless the row edits them, so a changed body member
        // meets a signature made for the old body.
        c.edit(tx);
        EXPECT_EQ(errorOf([&] { ZarnTransactionSigner::verifySignedTransaction(tx, c.network); }), QString::fromUtf8(c.code));
    }
}

TEST(KeysSignerUnits, CoinAmountsToUnits)
{
    // A zero amount and a positive amount that rounds to zero units get different messages, so the
    // check for positive has to look at the input and not at the rounded units.
    const QString atLeastOne = QString::fromUtf8("ZARN miktarı en az 1 alt birim (0.00000001 ZARN) olmalıdır.");
    const QString positive = QString::fromUtf8("ZARN miktarı sıfırdan büyük ve sonlu olmalıdır.");
    const QString tooLarge = QString::fromUtf8("ZARN miktarı en fazla 92233720368.54775807 ZARN olabilir.");
    const QString notDecimal = QString::fromUtf8("ZARN miktarı geçerli bir ondalık sayı olmalıdır.");
    struct NumberCase {
        double coins;
        std::int64_t units;
        QString error;
    };
    // Units are rounded to nearest: 0.000000005 is half a unit and becomes 1, 0.000000004 is 0.4
    // and is refused. Rounding also absorbs binary error, as 1.005 is stored slightly below its
    // decimal value and cutting off would give 100499999. 92233720369.0 would be
    // 9223372036900000000 units, above the 64-bit maximum of 9223372036854775807.
    const std::vector<NumberCase> numbers = {
        {0.000000005, 1, {}},
        {0.000000004, 0, atLeastOne},
        {1.5, 150000000, {}},
        {0.00000001, 1, {}},
        {0.1 + 0.2, 30000000, {}},
        {1.005, 100500000, {}},
        {92233720368.5, 9223372036850000000, {}},
        {92233720369.0, 0, tooLarge},
        {1e300, 0, tooLarge},
        {1e-300, 0, atLeastOne},
        {0.0, 0, positive},
        {-1.0, 0, positive},
        {std::numeric_limits<double>::quiet_NaN(), 0, positive},
        {std::numeric_limits<double>::infinity(), 0, positive},
    };
    for (const auto &c : numbers) {
        SCOPED_TRACE(c.coins);
        std::int64_t units = 0;
        const QString error = errorOf([&] { units = ZarnTransactionSigner::zarnToUnits(c.coins); });
        // An empty error in the table stands for success. Units are compared only then, since
        // after an error the variable still holds its starting 0.
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(units, c.units);
        }
    }

    struct TextCase {
        const char *text;
        std::int64_t units;
        QString error;
    };
    // The largest amount has 19 digits, more than a double can hold, so text needs exact decimal
    // arithmetic. The ninth decimal rounds half up: 0.123456785 is 12345678.5 units and becomes
    // 12345679. The same rule pushes 92233720368.547758075 one over the maximum, so the limit must
    // hold after rounding. Leading zeros do not count as size, and outer blanks are dropped, but
    // signs, exponents, commas and a dot without digits on both sides are refused.
    const std::vector<TextCase> texts = {
        {"1.5", 150000000, {}},
        {" 2 ", 200000000, {}},
        {"0.000000005", 1, {}},
        {"0.0000000049999999", 0, atLeastOne},
        {"0.123456785", 12345679, {}},
        {"92233720368.54775807", std::numeric_limits<std::int64_t>::max(), {}},
        {"92233720368.547758075", 0, tooLarge},
        {"92233720368.54775808", 0, tooLarge},
        {"00000000000000000000001", 100000000, {}},
        {"123456789012345678901234567890", 0, tooLarge},
        {"0", 0, positive},
        {"0.00000000", 0, positive},
        {"-1", 0, notDecimal},
        {"1.", 0, notDecimal},
        {".5", 0, notDecimal},
        {"1e8", 0, notDecimal},
        {"1,5", 0, notDecimal},
        {"", 0, notDecimal},
        {"\xd9\xa1", 0, notDecimal}, // Arabic-Indic digit one
    };
    for (const auto &c : texts) {
        SCOPED_TRACE(c.text);
        std::int64_t units = 0;
        // Read as UTF-8, the Arabic-Indic digit is one character that Qt counts as a digit, so the
        // parser has to accept 0 to 9 alone.
        const QString error = errorOf([&] { units = ZarnTransactionSigner::zarnToUnits(QString::fromUtf8(c.text)); });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(units, c.units);
        }
    }
}

} // namespace
} // namespace zarn
