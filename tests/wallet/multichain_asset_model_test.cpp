/*
 * Pins the asset model that the address validators rely on: exact amount formatting, the block on
 * main-network USDT, the built-in asset list and the chain table. The later tests compare the same
 * data from two sides, so an asset's id, symbol and decimals cannot drift from those of its chain
 * unnoticed. List positions are part of what is checked, because lookups elsewhere in the tests
 * use fixed indexes.
 */
#include "wallet/assets/canonical_chain_asset.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using Amount = ZarnCanonicalChainAsset::Amount;
using C = ZarnSupportedTestChain;

// Formatting splits off the last decimals digits, pads them with zeros on the left and strips
// zeros on the right, keeping at least one. With 8 decimals, 150000000 becomes "1.5" and 100000000
// becomes "1.0". The sign is kept even when the whole part is zero, so -5 gives "-0.00000005".
// With zero or negative decimals the integer is written unchanged.
TEST(MultichainAssetModel, FormatAtomicWritesExactDecimals)
{
    struct Case {
        Amount amount;
        int decimals;
        const char *expected;
    };
    // The largest amounts are built from strings because no built-in integer literal can hold
    // them.
    const std::vector<Case> cases = {
        {150000000, 8, "1.5"},
        {100000000, 8, "1.0"},
        {0, 8, "0.0"},
        {-5, 8, "-0.00000005"},
        {12345, 0, "12345"},
        {-12345, 0, "-12345"},
        {12345, -3, "12345"},
        {1, 18, "0.000000000000000001"},
        {-150000000, 8, "-1.5"},
        // 2^64 + 1 and a value far beyond 64 bits: every digit survives.
        {Amount("18446744073709551617"), 18, "18.446744073709551617"},
        {Amount("123456789012345678901234567890123456789"), 18, "123456789012345678901.234567890123456789"},
        {Amount("-1000000000000000000000"), 18, "-1000.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount.str() + " / " + std::to_string(c.decimals));
        EXPECT_EQ(ZarnCanonicalChainAsset::formatAtomic(c.amount, c.decimals).toStdString(), c.expected);
    }
}

// The match ignores case and finds the blocked text anywhere in the input, so a contract inside a
// longer asset id counts. Punctuation still matters: "MAINNET:USDT" is blocked and "mainnet-usdt"
// is not.
TEST(MultichainAssetModel, MainnetUsdtIsBlockedBySubstring)
{
    struct Case {
        const char *text;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"  TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t  ", true},
        {"MAINNET:USDT", true},
        {"ethereum:erc20:0xdAC17F958D2ee523a2206206994597C13D831ec7:USDT", true},
        {"solana:spl:Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB", true},
        {"0x0000000000000000000000000000000000005554", false},
        {"TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf", false},
        {"mainnet-usdt", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(QString::fromLatin1(c.text)), c.blocked);
    }
    // A built-in id that matched the block would make every transfer of that asset fail, since the
    // route check refuses blocked assets first.
    for (const auto &asset : ZarnCanonicalChainAsset::builtInAssets()) {
        SCOPED_TRACE(asset.assetId().toStdString());
        EXPECT_FALSE(ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(asset.assetId()));
    }
}

TEST(MultichainAssetModel, EveryChainHasOneNativeAssetMatchingItsFields)
{
    struct Case {
        C chain;
        const char *symbol;
        int builtInIndex;
    };
    // Indexes 3 and 7 are absent because they hold the two USDT tokens, which are not native to
    // their chains.
    const std::vector<Case> cases = {
        {C::zarnTestnet, "tZARN", 0},     {C::bitcoinTestnet, "tBTC", 1}, {C::ethereumTestnet, "SepoliaETH", 2},
        {C::bnbTestnet, "tBNB", 4},       {C::solanaTestnet, "tSOL", 5},  {C::tronTestnet, "tTRX", 6},
    };
    const auto all = ZarnCanonicalChainAsset::builtInAssets();
    // Stops the test here on a wrong size, as the code below indexes up to 7 without a bounds
    // check.
    ASSERT_EQ(all.size(), 8u);
    for (const auto &c : cases) {
        SCOPED_TRACE(chains::toString(c.chain).toStdString());
        const auto &native = ZarnCanonicalChainAsset::nativeFor(c.chain);
        EXPECT_EQ(native, all[c.builtInIndex]);
        EXPECT_EQ(native.symbol().toStdString(), c.symbol);
        EXPECT_TRUE(native.isNative());
        EXPECT_FALSE(native.contractAddress().has_value());
        EXPECT_EQ(native.assetId(), chains::nativeAssetId(c.chain));
        EXPECT_EQ(native.decimals(), chains::decimals(c.chain));
        EXPECT_EQ(native.symbol(), chains::symbol(c.chain));
        // section(':', 1) returns everything after the first colon, so this holds only if the part
        // before it is exactly the chain id.
        EXPECT_EQ(chains::nativeAssetId(c.chain), chains::chainId(c.chain) + ":" + native.assetId().section(':', 1));
    }
    for (const auto &asset : all)
        EXPECT_TRUE(asset.verified());
    // Bitcoin's asset and chain names differ on purpose.
    EXPECT_EQ(all[1].displayName(), "Bitcoin Testnet");
    EXPECT_EQ(chains::displayName(C::bitcoinTestnet), "Bitcoin Testnet4");
    // The synthetic USDT tokens carry their contracts.
    EXPECT_EQ(all[3].contractAddress().value_or(""), "0x0000000000000000000000000000000000005554");
    EXPECT_EQ(all[7].contractAddress().value_or(""), "TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf");
    EXPECT_EQ(all[7].assetId(), "tron-nile-testnet:trc20:TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf:tUSDT");
}

// The arrays run parallel to chains::kAll, so a reordered chain shows up as a wrong index, id or
// confirmation count. Position 1, for instance, must be Bitcoin with 6 confirmations.
TEST(MultichainAssetModel, ChainOrderAndTextForm)
{
    const char *ids[] = {"zarn-testnet-lab-1", "bitcoin-testnet4", "ethereum-sepolia",
                         "bsc-testnet",        "solana-testnet",   "tron-nile-testnet"};
    const int confirmations[] = {1, 6, 12, 15, 32, 19};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(chains::index(chains::kAll[i]), i);
        EXPECT_EQ(chains::chainId(chains::kAll[i]).toStdString(), ids[i]);
        EXPECT_EQ(chains::confirmations(chains::kAll[i]), confirmations[i]);
    }
    EXPECT_EQ(chains::toString(C::bnbTestnet), "ZarnSupportedTestChain.bnbTestnet");
    EXPECT_EQ(chains::displayName(C::bnbTestnet), "BNB Smart Chain Testnet");
}

} // namespace
} // namespace zarn
