/*
 * Follows scanned QR text on its way to a send form: validate() returns either an address with an
 * optional amount, or an error text for the user. Content screening comes first, then login codes
 * are told apart from payments, and the scheme and address must fit the selected coin. An address
 * that imitates a recent recipient is refused. Amounts stay decimal text until they are turned
 * into whole units with cpp_int, so no digit is lost on the way.
 */
#include "wallet/assets/send_qr_payload_validator.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using boost::multiprecision::cpp_int;

// One sample per address form. The table below pairs them with fitting and unfitting coins, so a
// changed sample can alter which rows are accepted.
const QString kHex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kCanonical = QStringLiteral("ZARN1") + kHex40;
const QString kEvm = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");
const QString kTron = QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf");
const QString kSol = QStringLiteral("Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB");
const QString kBtc = QStringLiteral("tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx");

// Full user texts, compared character by character. Blank input, web links and unknown schemes
// share this first one.
const QString kInvalid = "Geçersiz QR kodu. Lütfen geçerli bir cüzdan adresi QR kodu okutun.";
const QString kIncompatible = "Okutulan adres seçili coin/ağ ile uyumlu değil. Yanlış ağa transfer engellendi.";
const QString kPoisoning =
    "Adres zehirleme saldırısı şüphesi tespit edildi: okutulan adres son kullanılan bir adresi taklit ediyor.";
const QString kTrust = "Bu bir ZARN TRUST giriş QR kodudur, para alma adresi değildir. Siteye giriş için ZARN TRUST "
                       "menüsünü kullanın.";

TEST(MultichainSendQrPayload, ValidateCases)
{
    struct Case {
        std::string name;
        QString payload;
        QStringList recent;
        QString coin;
        bool ok;
        // Holds the expected address when ok is true and the expected error text otherwise.
        QString addressOrError;
        std::optional<QString> amount;
    };
    const QString lookalike = QStringLiteral("0x71C7") + QString(32, '0') + "976F";
    // The screening runs before the login check, so a login code with a bidi character gets the
    // screening error. The login check in turn runs before the one for web links. A scheme binds
    // the coin even when the address alone would fit: bitcoin: before an EVM address fails for
    // ETH. In amounts, amount= wins over value= wherever it stands, "%201.50%20" decodes to " 1.50
    // " and becomes 1.5, and an unusable amount is dropped while the address stays valid. The coin
    // name is trimmed and may be in lower case.
    const std::vector<Case> cases = {
        {"blank", "   ", {}, "ETH", false, kInvalid, {}},
        {"unsafe", "javascript:alert(1)", {}, "ETH", false,
         "Zararlı veya geçersiz QR içeriği engellendi (QR_DANGEROUS_URI_SCHEME_BLOCKED).", {}},
        {"bidi first", "zarn-trust://x" + QString(QChar(0x202E)), {}, "ZARN", false,
         "Zararlı veya geçersiz QR içeriği engellendi (QR_UNICODE_BIDI_SPOOFING_BLOCKED).", {}},
        {"trust login", "zarn-trust://login?x=1", {}, "ZARN", false, kTrust, {}},
        {"pairing", "https://example.test/?pairing_id=5", {}, "ZARN", false, kTrust, {}},
        {"web link", "HTTPS://example.test/pay", {}, "ZARN", false, kInvalid, {}},
        {"eth value", "ethereum:" + kEvm + "?value=0.5", {}, "ETH", true, kEvm, QString("0.5")},
        {"eth amount before value", "ethereum:" + kEvm + "?value=2&amount=0.25", {}, "ETH", true, kEvm,
         QString("0.25")},
        {"negative amount", "ethereum:" + kEvm + "?amount=-1", {}, "ETH", true, kEvm, {}},
        {"zero amount", "ethereum:" + kEvm + "?amount=0", {}, "ETH", true, kEvm, {}},
        {"non-number amount", "ethereum:" + kEvm + "?amount=abc", {}, "ETH", true, kEvm, {}},
        {"infinite amount", "ethereum:" + kEvm + "?amount=Infinity", {}, "ETH", true, kEvm, {}},
        {"percent-encoded amount", "ethereum:" + kEvm + "?amount=%201.50%20", {}, "ETH", true, kEvm, QString("1.5")},
        {"bitcoin scheme while ETH", "bitcoin:" + kEvm, {}, "ETH", false, kIncompatible, {}},
        {"bitcoin scheme with btc address while ETH", "bitcoin:" + kBtc, {}, "ETH", false, kIncompatible, {}},
        {"tron while USDT", "tron:" + kTron, {}, "USDT", true, kTron, {}},
        {"canonical zarn", "zarn:" + kCanonical + "?amount=1.00000001", {}, " zarn ", true, kCanonical,
         QString("1.00000001")},
        {"canonical zarn while BTC", kCanonical, {}, "BTC", false, kIncompatible, {}},
        {"zarn scheme while SOL", "zarn:" + kCanonical, {}, "SOL", false, kIncompatible, {}},
        {"sol", kSol, {}, "SOL", true, kSol, {}},
        {"evm while BNB via bsc", "bsc:" + kEvm, {}, "BNB", true, kEvm, {}},
        {"btc", kBtc, {}, "BTC", true, kBtc, {}},
        {"unknown coin takes any kind", kBtc, {}, "DOGE", true, kBtc, {}},
        {"user name everywhere", "@ali_veli", {kEvm}, "BTC", true, "@ali_veli", {}},
        {"user name never looked-alike", "@abcdefghijk", {"@abcdefghijk_x"}, "ETH", true, "@abcdefghijk", {}},
        {"same address in other case", kEvm.toLower(), {kEvm.toUpper().replace("0X", "0x")}, "ETH", true,
         kEvm.toLower(), {}},
        {"lookalike", lookalike, {"", kEvm}, "ETH", false, kPoisoning, {}},
        {"colon at 16 means no scheme", "abcdefghijklmnop:" + kEvm, {}, "ETH", false, kInvalid, {}},
        {"unknown scheme stays whole", "litecoin:" + kEvm, {}, "ETH", false, kInvalid, {}},
        {"ethereum chain suffix is not cut", "ethereum:" + kEvm + "@1", {}, "ETH", false, kInvalid, {}},
        {"garbage", "hello", {}, "ETH", false, kInvalid, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ZarnSendQrPayloadValidator::validate(c.payload, c.recent, c.coin);
        EXPECT_EQ(r.ok, c.ok);
        // Exactly one of address and error is filled, so a refused scan leaves no address that a
        // caller could use by mistake.
        if (c.ok) {
            EXPECT_EQ(r.address, c.addressOrError);
            EXPECT_TRUE(r.error.isEmpty());
        } else {
            EXPECT_EQ(r.error.toStdString(), c.addressOrError.toStdString());
            EXPECT_TRUE(r.address.isEmpty());
        }
        // Compared for refused rows as well: none of them may carry an amount.
        EXPECT_EQ(r.amount, c.amount);
    }
}

TEST(MultichainSendQrPayload, TrustLoginMarkers)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"  ZARN://pair", true},   {"zarn-qr://x", true},     {"x?TRUST-LOGIN=1", true}, {"web-qr-login", true},
        {"a&pairingId=1", true},   {"TrustCode:9", true},     {"sessionId=1", true},     {"", false},
        {"zarn:" + kCanonical, false}, {"pairing_id", false},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ZarnSendQrPayloadValidator::isTrustLoginQr(text), expected);
    }
}

// The amount is the scanned decimal text itself: no binary floating point in between.
TEST(MultichainSendQrPayload, AmountStaysExactDecimalText)
{
    struct Case {
        QString text;
        std::optional<QString> normalized;
    };
    // Exponents are written out (1.5E3 becomes 1500) and needless zeros go, so 007.2500 becomes
    // 7.25. The value with 27 digits comes back whole, which a double with its roughly 17 digits
    // could not do. Zero, negative and malformed text give no value, and neither do a decimal
    // comma, hex or the huge 1e999.
    const std::vector<Case> cases = {
        {"0.5", QString("0.5")},
        {"0.00000001", QString("0.00000001")},
        {"1e-8", QString("0.00000001")},
        {"1.5E3", QString("1500")},
        {"0.30000000000000004", QString("0.30000000000000004")},
        {"0.1", QString("0.1")},
        {"123456789.123456789123456789", QString("123456789.123456789123456789")},
        {"007.2500", QString("7.25")},
        {".5", QString("0.5")},
        {"5.", QString("5")},
        {"+2", QString("2")},
        {"0", {}},
        {"0.000", {}},
        {"-1", {}},
        {"", {}},
        {".", {}},
        {"1e999", {}},
        {"NaN", {}},
        {"1,5", {}},
        {"0x10", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ZarnSendQrPayloadValidator::normalizePositiveDecimal(c.text), c.normalized);
    }

    const auto eth = ZarnSendQrPayloadValidator::validate(
        "ethereum:" + kEvm + "?value=1.000000000000000001", {}, "ETH");
    ASSERT_TRUE(eth.ok);
    EXPECT_EQ(eth.amount, QString("1.000000000000000001"));
    // With 18 decimals the value is 10^18 + 1; a double would round the final 1 away.
    EXPECT_EQ(eth.amountUnits(18), cpp_int("1000000000000000001"));
    // Too precise for six decimals: no silent rounding.
    EXPECT_EQ(eth.amountUnits(6), std::nullopt);

    // The exponent is written out first, and 0.00000001 × 10^8 then gives exactly one unit, the
    // smallest amount at eight decimals.
    const auto tiny = ZarnSendQrPayloadValidator::validate("zarn:" + kCanonical + "?amount=1e-8", {}, "ZARN");
    ASSERT_TRUE(tiny.ok);
    EXPECT_EQ(tiny.amount, QString("0.00000001"));
    EXPECT_EQ(tiny.amountUnits(8), cpp_int(1));

    struct Units {
        QString text;
        int decimals;
        std::optional<cpp_int> units;
    };
    // The first value has 17 decimals, so 18 leave room for one more zero, while 8 would cut
    // digits and give nothing. In 10.10 the last zero carries no value, so one decimal is enough:
    // 101. The leading zero of 08 must not mean octal, as it would in cpp_int's own text
    // constructor. Exponents are refused here, although validate() accepts them, because it
    // normalizes the text before this step.
    const std::vector<Units> units = {
        {"0.30000000000000004", 18, cpp_int("300000000000000040")},
        {"0.30000000000000004", 8, std::nullopt},
        {"08", 0, cpp_int(8)},
        {"10.10", 1, cpp_int(101)},
        {"99999999999999999999999", 18, cpp_int("99999999999999999999999000000000000000000")},
        {"1e-8", 8, std::nullopt},
    };
    for (const auto &u : units) {
        SCOPED_TRACE(u.text.toStdString());
        EXPECT_EQ(ZarnSendQrPayloadValidator::decimalToUnits(u.text, u.decimals), u.units);
    }
}

} // namespace
} // namespace zarn
