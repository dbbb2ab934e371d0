/*
 * Checks the registry that maps a chain id to its symbol and address pattern, together with the
 * records that turn atomic amounts into text. The registry fills itself on construction, and
 * lookups and registrations then go through the same normalised id, so replacing an adapter and
 * adding one differ only in whether that id is already there. Address checks run through the
 * adapter that a lookup returns.
 */
#include "lab/extensible_chain_adapter_registry.h"
#include "lab/multi_chain_balance_snapshot.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(ChainAdapterRegistry, RegistersTheSixTestChainsInOrder)
{
    const ZarnExtensibleChainAdapterRegistry registry;
    // The position in this table is part of the expectation, because adapters are compared index
    // by index; only the first is marked as the canonical native chain.
    const std::vector<std::tuple<const char *, const char *, bool>> expected = {
        {"zarn-testnet-lab-1", "tZARN", true},  {"bitcoin-testnet4", "tBTC", false},
        {"ethereum-sepolia", "SepoliaETH", false}, {"bsc-testnet", "tBNB", false},
        {"solana-testnet", "tSOL", false},      {"tron-nile-testnet", "tTRX", false},
    };
    // This has to be an ASSERT: with fewer adapters than expected, the loop below would index past
    // the end.
    ASSERT_EQ(registry.allAdapters().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &[id, symbol, own] = expected[i];
        SCOPED_TRACE(id);
        const auto &d = registry.allAdapters()[i];
        EXPECT_EQ(d.chainId, QString::fromLatin1(id));
        EXPECT_EQ(d.nativeSymbol, QString::fromLatin1(symbol));
        EXPECT_EQ(d.isCanonicalNative, own);
        EXPECT_TRUE(d.addressPattern.isValid());
    }
}

TEST(ChainAdapterRegistry, LooksUpTrimmedLowerCasedIdsAndReplacesInPlace)
{
    ZarnExtensibleChainAdapterRegistry registry;
    // Blanks and capitals around the stored id do not matter, but the rest must match: another
    // Ethereum network or an empty id finds nothing.
    const auto sepolia = registry.getAdapter(QStringLiteral("  ETHEREUM-Sepolia "));
    ASSERT_TRUE(sepolia);
    EXPECT_EQ(sepolia->nativeSymbol, QStringLiteral("SepoliaETH"));
    EXPECT_FALSE(registry.getAdapter(QStringLiteral("ethereum-mainnet")));
    EXPECT_FALSE(registry.getAdapter(QString()));

    // The capitalised id normalises to the existing "bsc-testnet", so the entry at index 3 is
    // overwritten, the count stays at six and the lower-case lookup returns the new symbol.
    registry.registerAdapter({QStringLiteral("BSC-TESTNET"), QStringLiteral("tBNB2"), QRegularExpression(QStringLiteral("^0x[0-9a-f]{40}$")), false});
    ASSERT_EQ(registry.allAdapters().size(), 6u);
    EXPECT_EQ(registry.allAdapters()[3].nativeSymbol, QStringLiteral("tBNB2")) << "the replaced adapter keeps its place";
    EXPECT_EQ(registry.getAdapter(QStringLiteral("bsc-testnet"))->nativeSymbol, QStringLiteral("tBNB2"));

    // No entry has this id yet, so the adapter is appended after the six built-in ones.
    registry.registerAdapter({QStringLiteral("aptos-testnet"), QStringLiteral("tAPT"), QRegularExpression(QStringLiteral("^0x[0-9a-f]{64}$")), false});
    EXPECT_EQ(registry.allAdapters().back().chainId, QStringLiteral("aptos-testnet"));
}

TEST(ChainAdapterRegistry, AddressPatternsCoverTheWholeTrimmedAddress)
{
    const ZarnExtensibleChainAdapterRegistry registry;
    struct Case {
        const char *chain;
        QString address;
        bool matches;
    };
    // The cases sit on the edges of each pattern. For the lab chain, 16 to 58 characters may
    // follow "zarn1t", so 15 and 59 fail, as do capitals. Outer blanks are trimmed away, but a
    // line break followed by more text is refused, so matching one line of the input is not
    // enough. For Ethereum, capital hexadecimal digits pass and 39 digits are too few.
    const std::vector<Case> cases = {
        {"zarn-testnet-lab-1", QStringLiteral("zarn1t") + QString(15, QLatin1Char('a')), false},
        {"zarn-testnet-lab-1", QStringLiteral("zarn1t") + QString(16, QLatin1Char('a')), true},
        {"zarn-testnet-lab-1", QStringLiteral("zarn1t") + QString(58, QLatin1Char('9')), true},
        {"zarn-testnet-lab-1", QStringLiteral("zarn1t") + QString(59, QLatin1Char('9')), false},
        {"zarn-testnet-lab-1", QStringLiteral("zarn1t") + QString(16, QLatin1Char('A')), false},
        {"zarn-testnet-lab-1", QStringLiteral("  zarn1t") + QString(16, QLatin1Char('a')) + QStringLiteral(" "), true},
        {"zarn-testnet-lab-1", QStringLiteral("zarn1t") + QString(16, QLatin1Char('a')) + QStringLiteral("\nx"), false},
        {"bitcoin-testnet4", QStringLiteral("tb1q") + QString(38, QLatin1Char('q')), true},
        {"bitcoin-testnet4", QStringLiteral("mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"), true},
        {"bitcoin-testnet4", QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2"), false},
        {"ethereum-sepolia", QStringLiteral("0x") + QString(40, QLatin1Char('A')), true},
        {"ethereum-sepolia", QStringLiteral("0x") + QString(39, QLatin1Char('a')), false},
        {"tron-nile-testnet", QStringLiteral("T") + QString(33, QLatin1Char('z')), true},
        {"solana-testnet", QString(32, QLatin1Char('1')), true},
        {"solana-testnet", QString(31, QLatin1Char('1')), false},
    };
    // Each chain id in the table must be a registered one, because the lookup result is
    // dereferenced directly.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(registry.getAdapter(QString::fromLatin1(c.chain))->matchesAddress(c.address), c.matches);
    }
}

TEST(MultiChainRecords, FormatAmountsWithTheAssetsDecimalsAndSymbol)
{
    // The snapshot takes its scale and symbol from the asset: 2000000000000000000 atomic units at
    // 18 decimals is 2, shown as "2.0" because one decimal place is kept. The initialiser is
    // positional, so its values must follow the order of the fields.
    const auto &sepolia = ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain::ethereumTestnet);
    const ZarnMultiChainBalanceSnapshot snapshot{QStringLiteral("acct-1"),
                                                 ZarnSupportedTestChain::ethereumTestnet,
                                                 sepolia,
                                                 ZarnMultiChainBalanceSnapshot::Amount("2000000000000000000"),
                                                 0,
                                                 ZarnChainConnectionState::connected,
                                                 QDateTime(),
                                                 false,
                                                 QString()};
    EXPECT_EQ(snapshot.formattedAvailable(), QStringLiteral("2.0 SepoliaETH"));
    // A fee carries its own symbol and decimals instead of an asset: 100000 at 6 decimals gives
    // 0.1.
    const ZarnMultiChainFeePreview fee{100000, QStringLiteral("tTRX"), 6, false, QString()};
    EXPECT_EQ(fee.formattedFee(), QStringLiteral("0.1 tTRX"));
    EXPECT_EQ(toString(ZarnChainConnectionState::stale), QStringLiteral("ZarnChainConnectionState.stale"));
}

} // namespace
} // namespace zarn
