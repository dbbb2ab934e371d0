/*
 * Pins the exact results of the checks made before a transfer: the ordered refusal reasons, the
 * USD value, the warning texts shown to the user, and the code for an asset, network and address
 * combination. The larger tests are tables in which a row edits a passing input or names a
 * combination, and one loop makes the call and compares the result. The expected Turkish texts are
 * spelled out here, so a changed wording fails a test just as a changed decision does. Inputs are
 * built anew for a row, so rows do not depend on each other.
 */
#include "security/demo_transaction_security.h"
#include "security/multi_chain_asset_integrity_guard.h"
#include "security/transfer_preflight_policy.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zarn {
namespace {

// Comparisons such as < and > are false for NaN, so the rows using it show which way a rule falls
// when its comparison cannot hold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// These must match the policy's texts character for character. They go through fromUtf8 because
// letters such as ğ, ş and ı do not exist in Latin-1.
const QString kWrongAsset = QString::fromUtf8("Ağ / varlık kimliği uyuşmuyor veya bu transferde desteklenmiyor");
const QString kNoRecipient = QString::fromUtf8("Alıcı adresi boş");
const QString kBadAmount = QString::fromUtf8("Geçersiz tutar");
const QString kLowBalance = QString::fromUtf8("Yetersiz bakiye");
const QString kRiskyToken = QString::fromUtf8("Token kimliği doğrulanmadı veya riskli");
const QString kClipboard = QString::fromUtf8("Panodan gelen adres değişikliği yeniden doğrulanmalı");
const QString kUnconfirmed = QString::fromUtf8("Alıcı ve ağ onayı gerekli");
const QString kBadPrice = QString::fromUtf8("Fiyat geçersiz");
const QString kNoValue = QString::fromUtf8("İşlem değeri hesaplanamadı");

// A send that passes every rule: 1 ETH on its own network at 500 USD.
TransferPreflightInput cleanSend()
{
    // Fields not set here, among them riskyToken and clipboardChanged, keep their defaults; the
    // "clean send" row depends on those defaults raising no reason.
    TransferPreflightInput in;
    in.recipient = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");
    // The four symbols have to agree. Changing coin, assetSymbol or assetChainSymbol alone is
    // enough to raise kWrongAsset.
    in.coin = in.network = in.assetSymbol = in.assetChainSymbol = QStringLiteral("ETH");
    in.transferAmount = 1;
    in.spendableBalance = 10;
    in.price = 500;
    in.recipientConfirmed = true;
    return in;
}

TEST(TransferPreflightPolicy, EveryRuleFiresIndependentlyInItsOrder)
{
    // `change` edits a fresh clean send, and `reasons` is the complete expected list, not a
    // subset.
    struct Case {
        const char *name;
        std::function<void(TransferPreflightInput &)> change;
        QStringList reasons;
    };
    // The amount rows separate three rules. An amount of -1 gives a value of -500, which counts as
    // not computable, while 0 gives a value of 0 and raises just kBadAmount. Infinity exceeds the
    // balance of 10 and adds kLowBalance; NaN does not, as the comparison is false. A balance that
    // is NaN, infinite or negative is treated as too low whatever the amount.
    const std::vector<Case> cases = {
        {"clean send", [](auto &) {}, {}},
        {"USDT, empty recipient, unconfirmed, risky token",
         [](auto &in) {
             // The symbols agree with each other here, so kWrongAsset comes from USDT not being
             // accepted for this transfer, not from a mismatch.
             in.coin = in.network = in.assetSymbol = in.assetChainSymbol = QStringLiteral("USDT");
             // Blanks alone count as an empty recipient.
             in.recipient = QStringLiteral("   ");
             in.recipientConfirmed = false;
             in.riskyToken = true;
         },
         {kWrongAsset, kNoRecipient, kRiskyToken, kUnconfirmed}},
        {"coin differs from the asset", [](auto &in) { in.assetSymbol = QStringLiteral("BNB"); }, {kWrongAsset}},
        {"network differs from the asset chain", [](auto &in) { in.assetChainSymbol = QStringLiteral("BNB"); }, {kWrongAsset}},
        {"network differs from the coin",
         [](auto &in) { in.network = in.assetChainSymbol = QStringLiteral("BNB"); }, {kWrongAsset}},
        {"comparisons are exact", [](auto &in) { in.coin = QStringLiteral("eth"); }, {kWrongAsset}},
        {"zero amount", [](auto &in) { in.transferAmount = 0; }, {kBadAmount}},
        {"negative amount", [](auto &in) { in.transferAmount = -1; }, {kBadAmount, kNoValue}},
        {"NaN amount: no balance reason", [](auto &in) { in.transferAmount = kNaN; }, {kBadAmount, kNoValue}},
        {"infinite amount", [](auto &in) { in.transferAmount = kInf; }, {kBadAmount, kLowBalance, kNoValue}},
        {"amount above the balance", [](auto &in) { in.transferAmount = 10.5; }, {kLowBalance}},
        {"amount equal to the balance", [](auto &in) { in.transferAmount = 10; }, {}},
        {"NaN balance", [](auto &in) { in.spendableBalance = kNaN; }, {kLowBalance}},
        {"infinite balance", [](auto &in) { in.spendableBalance = kInf; }, {kLowBalance}},
        {"negative balance", [](auto &in) { in.spendableBalance = -0.01; }, {kLowBalance}},
        {"clipboard changed", [](auto &in) { in.clipboardChanged = true; }, {kClipboard}},
        {"price 0: value 0 is computable", [](auto &in) { in.price = 0; }, {kBadPrice}},
        {"NaN price", [](auto &in) { in.price = kNaN; }, {kBadPrice, kNoValue}},
        {"product overflows",
         [](auto &in) {
             // The product 1e600 exceeds the largest double, about 1.8e308, and becomes infinite.
             // The balance is raised above the amount so that kLowBalance stays out and kNoValue
             // stands alone.
             in.transferAmount = 1e300;
             in.spendableBalance = 1e301;
             in.price = 1e300;
         },
         {kNoValue}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again from a clean send keeps one row's edits out of the next.
        TransferPreflightInput in = cleanSend();
        c.change(in);
        const TransferPreflightResult r = TransferPreflightPolicy::evaluate(in);
        // List equality also checks order and length, so an extra, missing or moved reason fails
        // the row.
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(r.allowed(), c.reasons.isEmpty());
    }
}

TEST(TransferPreflightPolicy, ValueAndHighValueThreshold)
{
    struct Case {
        double amount, price;
        double value; // NaN: expect NaN
        bool high;
    };
    // The first two rows fix the threshold: 2 × 500 = 1000 is already high, 999.99 is not. An
    // infinite price gives NaN, whereas two finite factors that overflow give infinity, and
    // neither is flagged as high.
    const std::vector<Case> cases = {
        {2, 500, 1000, true}, {999.99, 1, 999.99, false}, {3, 1000, 3000, true},
        {kNaN, 500, kNaN, false}, {1, kInf, kNaN, false}, {1e300, 1e300, kInf, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        TransferPreflightInput in = cleanSend();
        in.transferAmount = c.amount;
        in.price = c.price;
        // Covers even the 1e300 row, so the amount stays within the balance throughout the table.
        in.spendableBalance = 1e301;
        const auto r = TransferPreflightPolicy::evaluate(in);
        // NaN is not equal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(r.valueUsd));
        else
            EXPECT_EQ(r.valueUsd, c.value);
        EXPECT_EQ(r.highValue, c.high);
    }
}

TEST(DemoTransactionSecurity, FingerprintAndClipboardWarning)
{
    // Blanks are trimmed before the length is judged, and the remaining 18 characters are still
    // returned whole.
    EXPECT_EQ(DemoTransactionSecurity::fingerprint(QStringLiteral("  123456789012345678 ")), QStringLiteral("123456789012345678"));
    // From 19 characters on, the middle is replaced: the first 10 characters, an ellipsis, then
    // the last 8.
    EXPECT_EQ(DemoTransactionSecurity::fingerprint(QStringLiteral("1234567890123456789")),
              QString::fromUtf8("1234567890…23456789"));
    // The ellipsis is one UTF-16 unit, so the size is 10 + 1 + 8 = 19, the same as the input at
    // this boundary.
    EXPECT_EQ(DemoTransactionSecurity::fingerprint(QStringLiteral("1234567890123456789")).size(), 19);

    // Without an earlier address there is nothing to compare, so a blank one gives no warning.
    EXPECT_FALSE(DemoTransactionSecurity::clipboardWarning(QStringLiteral("  "), QStringLiteral("0xabc")));
    // Both sides are trimmed before they are compared.
    EXPECT_FALSE(DemoTransactionSecurity::clipboardWarning(QStringLiteral(" 0xabc"), QStringLiteral("0xabc ")));
    // The two addresses differ in the last character alone, which the shortened form still shows
    // in its final 8.
    const QString before = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");
    const QString after = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976E");
    EXPECT_EQ(DemoTransactionSecurity::clipboardWarning(before, after),
              QString::fromUtf8("Pano adresi mevcut adresten farklı. Önce: 0x71C7656E…f6d8976F · Yeni: 0x71C7656E…f6d8976E. "
                                "Bağımsız kaynaktan doğrulayın."));
}

TEST(DemoTransactionSecurity, TokenWarningsCautionsAndUnchangedDetails)
{
    // Closes the list in both calls below, even when asset and network match.
    const QString always = QString::fromUtf8("Token adı ve sembolü taklit edilebilir. Bu sürümde sözleşme adresi, doğrulanmış token "
                                             "listesi, likidite veya honeypot kontrolü YOK.");
    EXPECT_EQ(DemoTransactionSecurity::tokenWarnings(QStringLiteral("ETH"), QStringLiteral("ETH")), QStringList{always});
    EXPECT_EQ(DemoTransactionSecurity::tokenWarnings(QStringLiteral("USDT"), QStringLiteral("ETH")),
              (QStringList{QString::fromUtf8("Seçilen varlık ve ağ uyuşmuyor."),
                           QString::fromUtf8("USDT birden çok ağda bulunur. Burada yalnız ERC-20 örnek ağı temsil edilir."),
                           always}));

    const QString evm = QString::fromUtf8("Ethereum ve BNB Chain aynı 0x adres biçimini kullanır. Biçim eşleşmesi doğru yatırma ağını KANITLAMAZ.");
    EXPECT_EQ(DemoMultiChainSecurity::networkCaution(QStringLiteral("ETH")), evm);
    EXPECT_EQ(DemoMultiChainSecurity::networkCaution(QStringLiteral("BNB")), evm);
    EXPECT_EQ(DemoMultiChainSecurity::networkCaution(QStringLiteral("ZARN")),
              QString::fromUtf8("Mainnet kapalıdır; işlemler yalnızca yetkili ZARN Testnet (zarn-testnet-lab-1) üzerinde gerçekleştirilir."));
    // Symbols are matched in exact case, so "eth" gets the general text and not the Ethereum one.
    EXPECT_EQ(DemoMultiChainSecurity::networkCaution(QStringLiteral("eth")),
              QString::fromUtf8("Adres biçimi, alıcının bu ağı desteklediğini veya adresin sahibini doğrulamaz."));

    // The four parameters vary recipient, coin, network and amount against a fixed set of the same
    // details.
    const auto same = [](const char *r, const char *c, const char *n, const char *a) {
        return DemoTransactionSecurity::unchanged(QString::fromLatin1(r), QString::fromLatin1(c), QString::fromLatin1(n),
                                                  QString::fromLatin1(a), QStringLiteral("0xabc"), QStringLiteral("ETH"),
                                                  QStringLiteral("ETH"), QStringLiteral("1.0"));
    };
    EXPECT_TRUE(same("0xabc", "ETH", "ETH", "1.0"));
    EXPECT_FALSE(same("0xabc", "ETH", "ETH", "1")) << "the amount is compared as typed";
    // A trailing blank counts as a change here, unlike in clipboardWarning, which trims.
    EXPECT_FALSE(same("0xabc ", "ETH", "ETH", "1.0"));
    EXPECT_FALSE(same("0xabc", "BNB", "ETH", "1.0"));
    EXPECT_FALSE(same("0xabc", "ETH", "BNB", "1.0"));
}

TEST(MultiChainAssetIntegrityGuard, DecidesByAssetThenNetworkThenAddressForm)
{
    // Twenty characters after the prefix are enough; the row with 19 is refused. The row ending in
    // "b" fails because that letter is not in the Bech32 alphabet.
    const QString zarnBech = QStringLiteral("zarn1") + QString(20, QLatin1Char('q'));
    // This form is refused both for ZARN and for USDT on ZARN_TESTNET.
    const QString canonical = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));
    const QString evm = QStringLiteral("0x") + QString(40, QLatin1Char('b'));
    const QString tron = QStringLiteral("T") + QString(33, QLatin1Char('z'));
    struct Case {
        QString address;
        const char *asset;
        const char *network;
        const char *code;
        bool valid;
    };
    // The order of checks shows in the codes. A blank address is reported before the asset is
    // looked at. ZARN and BTC rows pass with an unrelated or empty network, while BNB on ERC20 is
    // refused for its network although the address form fits. Asset and network are trimmed and
    // compared without regard to case. Two valid addresses joined by a newline must fail, so the
    // form has to match the whole text.
    const std::vector<Case> cases = {
        {QStringLiteral("   "), "ZARN", "ZARN", "EMPTY_ADDRESS", false},
        {zarnBech, " zarn ", "anything", "ZARN_ADDRESS_VALID", true},
        {canonical, "ZARN", "ZARN", "INVALID_ZARN_BECH32_ADDRESS", false},
        {QStringLiteral("zarn1") + QString(19, QLatin1Char('q')), "ZARN", "ZARN", "INVALID_ZARN_BECH32_ADDRESS", false},
        {zarnBech + QStringLiteral("b"), "ZARN", "ZARN", "INVALID_ZARN_BECH32_ADDRESS", false},
        {zarnBech + QStringLiteral("\n") + zarnBech, "ZARN", "ZARN", "INVALID_ZARN_BECH32_ADDRESS", false},
        {QStringLiteral("bc1") + QString(14, QLatin1Char('q')), "BTC", "", "BTC_ADDRESS_VALID", true},
        {QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2"), "btc", "", "BTC_ADDRESS_VALID", true},
        {QStringLiteral("tb1") + QString(14, QLatin1Char('q')), "BTC", "", "INVALID_BTC_ADDRESS", false},
        {evm, "BNB", "ERC20", "WRONG_NETWORK_FOR_BNB", false},
        {evm, "BNB", " bep20", "BNB_ADDRESS_VALID", true},
        {evm, "BNB", "BSC", "BNB_ADDRESS_VALID", true},
        {tron, "BNB", "BSC", "INVALID_BNB_BEP20_ADDRESS", false},
        {evm, "ETH", "ERC20", "UNSUPPORTED_ASSET_SYMBOL", false},
        {evm, "SOL", "SOL", "UNSUPPORTED_ASSET_SYMBOL", false},
        {tron, "USDT", "TRC20", "USDT_TRC20_ADDRESS_VALID", true},
        {evm, "USDT", "TRC20", "WRONG_NETWORK_USDT_TRC20_ADDRESS_REQUIRED", false},
        {evm, "USDT", "ERC20", "USDT_EVM_ADDRESS_VALID", true},
        {evm, "USDT", "BEP20", "USDT_EVM_ADDRESS_VALID", true},
        {tron, "USDT", "BSC", "WRONG_NETWORK_USDT_EVM_ADDRESS_REQUIRED", false},
        {zarnBech, "USDT", "zarn_testnet", "USDT_ZARN_ADDRESS_VALID", true},
        {canonical, "USDT", "ZARN_TESTNET", "WRONG_NETWORK_USDT_ZARN_ADDRESS_REQUIRED", false},
        {evm, "USDT", "SPL", "UNSUPPORTED_USDT_NETWORK", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " " + c.asset + " " + c.network);
        // Compares code and validity together, so a right code with the wrong flag still fails.
        EXPECT_EQ(ZarnMultiChainAssetIntegrityGuard::validateAssetNetworkAddress(c.address, QString::fromLatin1(c.asset),
                                                                                 QString::fromLatin1(c.network)),
                  (ZarnAssetNetworkAddressCheck{QString::fromLatin1(c.code), c.valid}));
    }
}

} // namespace
} // namespace zarn
