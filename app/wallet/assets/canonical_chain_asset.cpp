/*
 * Holds the fixed tables of test chains and their assets, the lookups on them, a text filter for
 * main-network USDT and the printing of atomic amounts. Chain properties come from an array
 * indexed by enum value. Assets come from a list built on first use and unchanged afterwards, so
 * the spans and references handed out stay valid. The two tables repeat native ids, symbols and
 * decimals, so an edit to one must be carried over to the other.
 */
#include "wallet/assets/canonical_chain_asset.h"

#include <string>
#include <vector>

namespace zarn {

namespace {

// Row order must equal the enum values, since info uses the value as index: bnbTestnet is 3 and
// needs the fourth row.
constexpr std::array<ZarnSupportedTestChainInfo, 6> kChainInfo = {{
    {"zarn-testnet-lab-1", "ZARN Testnet", "tZARN", 8, "zarn-testnet-lab-1:ZARN", 1, "zarnTestnet"},
    {"bitcoin-testnet4", "Bitcoin Testnet4", "tBTC", 8, "bitcoin-testnet4:BTC", 6, "bitcoinTestnet"},
    {"ethereum-sepolia", "Ethereum Sepolia", "SepoliaETH", 18, "ethereum-sepolia:ETH", 12, "ethereumTestnet"},
    {"bsc-testnet", "BNB Smart Chain Testnet", "tBNB", 18, "bsc-testnet:BNB", 15, "bnbTestnet"},
    {"solana-testnet", "Solana Testnet", "tSOL", 9, "solana-testnet:SOL", 32, "solanaTestnet"},
    {"tron-nile-testnet", "TRON Nile Testnet", "tTRX", 6, "tron-nile-testnet:TRX", 19, "tronTestnet"},
}};

const std::vector<ZarnCanonicalChainAsset> &assets()
{
    using C = ZarnSupportedTestChain;
    // Token rows carry the contract twice, inside the asset id and as the contract address, so
    // both must change together; native rows have none.
    static const std::vector<ZarnCanonicalChainAsset> list = {
        {C::zarnTestnet, "zarn-testnet-lab-1:ZARN", "tZARN", "Test ZARN", 8, true, std::nullopt, true},
        {C::bitcoinTestnet, "bitcoin-testnet4:BTC", "tBTC", "Bitcoin Testnet", 8, true, std::nullopt, true},
        {C::ethereumTestnet, "ethereum-sepolia:ETH", "SepoliaETH", "Ethereum Sepolia", 18, true, std::nullopt, true},
        {C::ethereumTestnet, "ethereum-sepolia:erc20:0x0000000000000000000000000000000000005554:tUSDT", "tUSDT",
         "Synthetic Test USDT (Sepolia)", 6, false, QStringLiteral("0x0000000000000000000000000000000000005554"), true},
        {C::bnbTestnet, "bsc-testnet:BNB", "tBNB", "BNB Smart Chain Testnet", 18, true, std::nullopt, true},
        {C::solanaTestnet, "solana-testnet:SOL", "tSOL", "Solana Testnet", 9, true, std::nullopt, true},
        {C::tronTestnet, "tron-nile-testnet:TRX", "tTRX", "TRON Nile Testnet", 6, true, std::nullopt, true},
        {C::tronTestnet, "tron-nile-testnet:trc20:TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf:tUSDT", "tUSDT",
         "Synthetic Test USDT (TRON Nile)", 6, false, QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf"), true},
    };
    return list;
}

} // namespace

namespace chains {
// at() throws std::out_of_range for a value cast from outside 0 to 5 instead of reading past the
// table.
const ZarnSupportedTestChainInfo &info(ZarnSupportedTestChain chain) { return kChainInfo.at(index(chain)); }
QString chainId(ZarnSupportedTestChain chain) { return QString::fromLatin1(info(chain).chainId); }
QString displayName(ZarnSupportedTestChain chain) { return QString::fromLatin1(info(chain).displayName); }
QString symbol(ZarnSupportedTestChain chain) { return QString::fromLatin1(info(chain).symbol); }
int decimals(ZarnSupportedTestChain chain) { return info(chain).decimals; }
QString nativeAssetId(ZarnSupportedTestChain chain) { return QString::fromLatin1(info(chain).nativeAssetId); }
int confirmations(ZarnSupportedTestChain chain) { return info(chain).confirmations; }
QString toString(ZarnSupportedTestChain chain)
{
    return QStringLiteral("ZarnSupportedTestChain.") + QString::fromLatin1(info(chain).memberName);
}
} // namespace chains

ZarnCanonicalChainAsset::ZarnCanonicalChainAsset(ZarnSupportedTestChain chain, QString assetId, QString symbol,
                                                 QString displayName, int decimals, bool isNative,
                                                 std::optional<QString> contractAddress, bool verified)
    : m_chain(chain), m_assetId(std::move(assetId)), m_symbol(std::move(symbol)),
      m_displayName(std::move(displayName)), m_decimals(decimals), m_isNative(isNative),
      m_contractAddress(std::move(contractAddress)), m_verified(verified)
{
}

std::span<const ZarnCanonicalChainAsset> ZarnCanonicalChainAsset::builtInAssets()
{
    return assets();
}

const ZarnCanonicalChainAsset &ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain chain)
{
    // A chain added to the enum needs its native row as well: without one the loop ends at
    // Q_UNREACHABLE, which is undefined behaviour in a release build.
    for (const auto &asset : assets()) {
        if (asset.chain() == chain && asset.isNative())
            return asset;
    }
    // Every chain has exactly one native entry in the table above.
    Q_UNREACHABLE();
}

bool ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(const QString &text)
{
    // Entries must be lower case because the text is lowered before the search.
    // Ethereum-Mainnet:USDT, for example, is caught by the last one.
    static const char *const kBlocked[] = {
        "0xdac17f958d2ee523a2206206994597c13d831ec7",
        "tr7nhqjekqxgtci8q8zy4pl8otszgjlj6t",
        "es9vmfrzacermjfrf4h2fyd4kconky11mcce8benwnyb",
        "mainnet:usdt",
    };
    const QString lowered = text.trimmed().toLower();
    for (const char *needle : kBlocked) {
        if (lowered.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

QString ZarnCanonicalChainAsset::formatAtomic(const Amount &amount, int decimals)
{
    // Without this branch 7 at zero decimals would print as 7.0.
    if (decimals <= 0)
        return QString::fromStdString(amount.str());
    // The sign is kept apart because a small negative amount has a whole part of 0, which would
    // lose it: -5 at 8 decimals splits into 0 and 5 and prints as -0.00000005.
    const bool negative = amount < 0;
    const Amount absolute = negative ? Amount(-amount) : amount;
    Amount divisor = 1;
    for (int i = 0; i < decimals; ++i)
        divisor *= 10;
    const Amount whole = absolute / divisor;
    const Amount remainder = absolute % divisor;
    std::string fraction = remainder.str();
    // Restores the leading zeros that the remainder's text lacks: at 8 decimals 5 becomes
    // 00000005. Left out, 0.00000005 would read as 0.5.
    if (static_cast<int>(fraction.size()) < decimals)
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // A whole amount has lost all its zeros above; 100000000 at 8 decimals prints as 1.0.
    if (fraction.empty())
        fraction = "0";
    return QString::fromStdString((negative ? "-" : "") + whole.str() + "." + fraction);
}

} // namespace zarn
