/*
 * Pins down the rules that decide whether a token, a swap route or an NFT address is acceptable,
 * mostly through tables of input and expected result. Risk reports come from a lookup of built-in
 * ids or from a passing baseline that each row alters, and are then read through unsafe() and
 * warnings(). The inspector tests feed whole chain assets and compare findings as ordered lists,
 * so the order of its checks is part of the contract. Number formatting has its own test because
 * tax warnings contain such text.
 */
#include "security/double_text.h"
#include "security/nft_metadata_guard.h"
#include "security/token_risk_policy.h"
#include "security/token_security_check.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace zarn {
namespace {

// Ordered comparisons with NaN are false, so a plain "tax >= 20" would let it pass; the NaN row
// demands that it counts as unsafe.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A baseline that is neither unsafe nor warned about, so whatever a row reports comes from the
// fields that row changes.
TokenRiskReport verified()
{
    TokenRiskReport r;
    r.assetId = QStringLiteral("fixture:x");
    r.status = TokenRiskStatus::verifiedDemo;
    return r;
}

TEST(TokenRiskPolicy, BuiltInIdsAreVerifiedExactlyAndEverythingElseIsNot)
{
    // Each id must be found as written, and the contract is derived from it: "zarn:native" gives
    // "builtin:zarn:native".
    for (const char *id : {"zarn:native", "bitcoin:native", "eip155:1/native", "eip155:56/native", "solana:mainnet/native",
                           "eip155:1/usdt", "eip155:56/usdt", "solana:mainnet/usdt"}) {
        SCOPED_TRACE(id);
        const auto r = TokenRiskPolicy::forDemoAsset(QString::fromLatin1(id));
        EXPECT_EQ(r.assetId, QString::fromLatin1(id));
        EXPECT_EQ(r.chainLabel, QStringLiteral("built-in-demo"));
        EXPECT_EQ(r.contract, QStringLiteral("builtin:") + QString::fromLatin1(id));
        EXPECT_EQ(r.status, TokenRiskStatus::verifiedDemo);
        EXPECT_FALSE(r.unsafe());
        EXPECT_TRUE(r.warnings().isEmpty());
    }
    // Different case, a leading blank, an empty id and an unlisted token of a listed chain all
    // miss. The lookup must not trim or fold case, and the report returns the id exactly as given.
    for (const char *id : {"ZARN:NATIVE", " zarn:native", "", "eip155:1/usdc"}) {
        SCOPED_TRACE(id);
        const auto r = TokenRiskPolicy::forDemoAsset(QString::fromLatin1(id));
        EXPECT_EQ(r.assetId, QString::fromLatin1(id));
        EXPECT_TRUE(r.chainLabel.isEmpty());
        EXPECT_TRUE(r.contract.isEmpty());
        EXPECT_EQ(r.status, TokenRiskStatus::unverified);
        EXPECT_TRUE(r.unsafe());
        EXPECT_EQ(r.warnings(), QStringList{QString::fromUtf8("Kimlik / sözleşme doğrulanamadı")});
    }
}

TEST(TokenRiskPolicy, UnsafeFlagsAndWarningsInOrder)
{
    // unsafe and warnings are separate expectations because they can disagree: a negative or NaN
    // tax is unsafe yet produces no text.
    struct Case {
        const char *name;
        std::function<void(TokenRiskReport &)> change;
        bool unsafe;
        QStringList warnings;
    };
    // The tax limit includes 20 itself: 20 is unsafe and warned about, 19.99 is neither. Buy and
    // sell tax are judged separately.
    const std::vector<Case> cases = {
        {"tax 20 is unsafe", [](auto &r) { r.buyTaxPercent = 20; }, true, {QString::fromUtf8("Yüksek alış vergisi: %20.0")}},
        {"tax 19.99 is not", [](auto &r) { r.sellTaxPercent = 19.99; }, false, {}},
        {"buy 25, sell 80",
         [](auto &r) {
             // Two taxes over the limit give two warnings, buy before sell, with the whole numbers
             // shown as 25.0 and 80.0.
             r.buyTaxPercent = 25;
             r.sellTaxPercent = 80;
         },
         true,
         {QString::fromUtf8("Yüksek alış vergisi: %25.0"), QString::fromUtf8("Yüksek satış vergisi: %80.0")}},
        {"fractional tax keeps its shortest form", [](auto &r) { r.sellTaxPercent = 33.3; }, true,
         {QString::fromUtf8("Yüksek satış vergisi: %33.3")}},
        {"sell tax -1: unsafe, silent", [](auto &r) { r.sellTaxPercent = -1; }, true, {}},
        {"NaN tax: unsafe, silent", [](auto &r) { r.buyTaxPercent = kNaN; }, true, {}},
        {"blocked honeypot",
         [](auto &r) {
             // Blocked gives the same identity warning as unverified, and the honeypot line
             // follows it.
             r.status = TokenRiskStatus::blocked;
             r.honeypot = true;
         },
         true,
         {QString::fromUtf8("Kimlik / sözleşme doğrulanamadı"), QString::fromUtf8("Satış engeli (honeypot) senaryosu")}},
        {"every flag",
         [](auto &r) {
             // With everything set, the list fixes the full order: identity, impersonation,
             // honeypot, buy tax, sell tax, allowance, mint, blacklist, pause, admin. A new
             // warning needs a deliberate place in it.
             r.status = TokenRiskStatus::suspicious;
             r.impersonation = r.honeypot = r.unlimitedAllowance = r.canMint = r.canBlacklist = r.canPause = r.adminControl = true;
             r.buyTaxPercent = 50;
             r.sellTaxPercent = 99.5;
         },
         true,
         {QString::fromUtf8("Kimlik / sözleşme doğrulanamadı"), QString::fromUtf8("Taklit isim veya sembol şüphesi"),
          QString::fromUtf8("Satış engeli (honeypot) senaryosu"), QString::fromUtf8("Yüksek alış vergisi: %50.0"),
          QString::fromUtf8("Yüksek satış vergisi: %99.5"), QString::fromUtf8("Sınırsız harcama izni"),
          QString::fromUtf8("Yeni token basma (mint) yetkisi"), QString::fromUtf8("Kara liste yetkisi"),
          QString::fromUtf8("İşlem durdurma (pause) yetkisi"), QString::fromUtf8("Yönetici kontrolü")}},
        {"admin alone", [](auto &r) { r.adminControl = true; }, true, {QString::fromUtf8("Yönetici kontrolü")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new report for each row, so that changes do not pile up from one row to the next.
        TokenRiskReport r = verified();
        c.change(r);
        EXPECT_EQ(r.unsafe(), c.unsafe);
        EXPECT_EQ(r.warnings(), c.warnings);
    }
}

TEST(TokenRiskPolicy, RouterNeedsAnAllowedPoolOfTwoSafeBuiltInTokens)
{
    const auto safe = TokenRiskPolicy::forDemoAsset(QStringLiteral("zarn:native"));
    // Not a built-in id, so its report is unverified and therefore unsafe.
    const auto risky = TokenRiskPolicy::forDemoAsset(QStringLiteral("custom:1"));
    // The one accepted combination. Each call below changes a single argument of it, so every
    // condition is shown to be enough for a refusal by itself.
    EXPECT_TRUE(TokenRiskPolicy::routerAllows(false, safe, true, safe));
    EXPECT_FALSE(TokenRiskPolicy::routerAllows(true, safe, true, safe));
    EXPECT_FALSE(TokenRiskPolicy::routerAllows(false, safe, false, safe));
    EXPECT_FALSE(TokenRiskPolicy::routerAllows(false, risky, true, safe));
    EXPECT_FALSE(TokenRiskPolicy::routerAllows(false, safe, true, risky));
}

TEST(DoubleText, ShortestRoundTripWithOneZeroForWholeNumbers)
{
    // Whole numbers get ".0", but 1e21 is already in exponent form and must stay without it. 0.1 +
    // 0.2 needs 17 digits to read back as the same double, so it may not be shortened to 0.3.
    const std::vector<std::pair<double, const char *>> cases = {
        {25, "25.0"}, {0, "0.0"}, {-1, "-1.0"}, {19.99, "19.99"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"}, {80, "80.0"}};
    for (const auto &[value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shortestDoubleText(value), QString::fromLatin1(text));
    }
}

// The default id has no main-network prefix, so a row gets the MAINNET_BLOCKED finding only
// through its contract or an id of its own.
ZarnCanonicalChainAsset token(QString symbol, QString name, std::optional<QString> contract, bool verifiedFlag,
                              QString assetId = QStringLiteral("ethereum-sepolia:erc20:x"))
{
    return {ZarnSupportedTestChain::ethereumTestnet, std::move(assetId), std::move(symbol), std::move(name), 18, false,
            std::move(contract), verifiedFlag};
}

TEST(TokenSecurityInspector, FindingsInCheckOrder)
{
    // Findings are compared as complete text. A token without a contract shows "bilinmiyor" in the
    // brackets, one with a contract shows the address.
    const QString unverifiedNone = QString::fromUtf8("UNVERIFIED_CONTRACT: Token sözleşmesi doğrulanmamış (bilinmiyor).");
    const QString spam = QString::fromUtf8("SPAM_TOKEN_DETECTED: Airdrop/oltalama amaçlı şüpheli token adı veya sembolü tespit edildi.");
    const QString homoglyph =
        QString::fromUtf8("HOMOGLYPH_IMPERSONATION: Token sembolünde görünüş taklidi (non-ASCII/Unicode) karakter tespit edildi.");
    const QString mainnet = QString::fromUtf8("MAINNET_BLOCKED: Gerçek Mainnet USDT sözleşmesi Testnet ortamında engellendi.");
    struct Case {
        const char *name;
        ZarnCanonicalChainAsset asset;
        // Two independent results: PEPE with a contract is unverified but not blocked, while a
        // verified token with "AirDrop" in its name is blocked but not unverified.
        bool blocked, unverified;
        QStringList findings;
    };
    // Findings run from main network through spam and homoglyph to unverified contract and fake
    // ticker. "usdt " is matched despite its case and trailing blank, but the message quotes it
    // unchanged. The verified flag does not lift a spam, homoglyph or main-network block. In the
    // last row a Cyrillic first letter makes the symbol differ from plain ETH, and no ticker line
    // is expected.
    const std::vector<Case> cases = {
        {"built-in native asset", ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain::ethereumTestnet), false, false, {}},
        {"unverified lower-case ticker with a blank, no contract",
         token(QStringLiteral("usdt "), QStringLiteral("Tether"), std::nullopt, false),
         true,
         true,
         {unverifiedNone,
          QString::fromUtf8("FAKE_TICKER_IMPERSONATION: Doğrulanmamış sözleşme korunan \"usdt \" sembolünü taklit ediyor.")}},
        {"unverified with a contract and an own ticker",
         token(QStringLiteral("PEPE"), QStringLiteral("Pepe"), QStringLiteral("0xabc"), false), false, true,
         {QString::fromUtf8("UNVERIFIED_CONTRACT: Token sözleşmesi doğrulanmamış (0xabc).")}},
        {"airdrop in the name in any case", token(QStringLiteral("GIFT"), QStringLiteral("Big AirDrop"), std::nullopt, true), true,
         false, {spam}},
        {"spam in the symbol", token(QStringLiteral("X.COM"), QStringLiteral("Plain"), std::nullopt, true), true, false, {spam}},
        {"one Cyrillic letter", token(QString::fromUtf8("USDТ"), QStringLiteral("Plain"), std::nullopt, true), true, false,
         {homoglyph}},
        {"main-network USDT contract",
         token(QStringLiteral("tUSDT"), QStringLiteral("Plain"), QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7"), true),
         true, false, {mainnet}},
        {"main-network id and everything else",
         token(QString::fromUtf8("ЕTH"), QStringLiteral("claim free  reward"), std::nullopt, false, QStringLiteral("mainnet:usdt")),
         true,
         true,
         {mainnet, spam, homoglyph, unverifiedNone}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ZarnTokenSecurityInspector::inspect(c.asset);
        EXPECT_EQ(r.blocked, c.blocked);
        EXPECT_EQ(r.unverified, c.unverified);
        EXPECT_EQ(r.findings, c.findings);
    }
}

// False does not mean that a host is public: it is also the answer for http and ftp addresses and
// for text that is no valid URL, whatever host they name.
TEST(NftMetadataGuard, PrivateAndLocalHostsOfHttpsAddresses)
{
    // The rows sit on both sides of the range edges: 172.16 to 172.31 is private, 172.15 and
    // 172.32 are not; 100.64 is, 100.128 is not. An octet too large for an integer must give
    // false, not wrap into the range. An IPv4-mapped IPv6 address is judged by the IPv4 address
    // inside it. "10.example.com" counts as private although it is a name.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"https://172.15.0.1/a.json", false},
        {"https://172.16.0.1/a.json", true},
        {"https://172.31.255.1/", true},
        {"https://172.32.0.1/", false},
        {"https://172.99999999999999999999.1.1/", false},
        {"https://[::1]/meta", true},
        {"https://[fd00::1]/meta", true},
        {"https://[fe80::1]/", true},
        {"https://[2001:db8::1]/", false},
        {"https://[::ffff:192.168.1.1]/", true},
        {"https://[::ffff:8.8.8.8]/", false},
        {"https://[::]/", true},
        {"https://0.1.2.3/", true},
        {"https://100.64.0.1/", true},
        {"https://100.128.0.1/", false},
        {"https://localhost/x", true},
        {"  https://LOCALHOST/x ", true},
        {"https://printer.local/x", true},
        {"https://api.internal/x", true},
        {"https://10.0.0.8/", true},
        {"https://10.example.com/", true},
        {"https://127.0.0.1:8443/", true},
        {"https://169.254.169.254/latest", true},
        {"https://192.168.0.2/", true},
        {"https://ipfs.io/ipfs/x", false},
        {"https://8.8.8.8/", false},
        {"http://localhost/x", false},
        {"ftp://10.0.0.1/", false},
        {"not a uri at all", false},
        {"https://exa mple.com/", false},
    };
    for (const auto &[url, expected] : cases) {
        SCOPED_TRACE(url);
        // The address goes in untrimmed and in its original case, so the guard itself has to
        // handle the row with blanks and LOCALHOST.
        EXPECT_EQ(ZarnNftMetadataGuard::isPrivateOrLocalHost(QString::fromUtf8(url)), expected);
    }
}

} // namespace
} // namespace zarn
