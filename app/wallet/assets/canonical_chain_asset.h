#pragma once

#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <array>
#include <optional>
#include <span>

namespace zarn {

// The six test networks. The order is a contract: validators pick their rule by
// index and every list of chains a screen shows follows it.
enum class ZarnSupportedTestChain : int {
    zarnTestnet = 0,
    bitcoinTestnet = 1,
    ethereumTestnet = 2,
    bnbTestnet = 3,
    solanaTestnet = 4,
    tronTestnet = 5,
};

struct ZarnSupportedTestChainInfo {
    const char *chainId;
    const char *displayName;
    const char *symbol;
    int decimals;
    const char *nativeAssetId;
    int confirmations;
    const char *memberName;
};

namespace chains {
inline constexpr std::array<ZarnSupportedTestChain, 6> kAll = {
    ZarnSupportedTestChain::zarnTestnet,     ZarnSupportedTestChain::bitcoinTestnet,
    ZarnSupportedTestChain::ethereumTestnet, ZarnSupportedTestChain::bnbTestnet,
    ZarnSupportedTestChain::solanaTestnet,   ZarnSupportedTestChain::tronTestnet,
};

const ZarnSupportedTestChainInfo &info(ZarnSupportedTestChain chain);
inline int index(ZarnSupportedTestChain chain) { return static_cast<int>(chain); }
QString chainId(ZarnSupportedTestChain chain);
QString displayName(ZarnSupportedTestChain chain);
QString symbol(ZarnSupportedTestChain chain);
int decimals(ZarnSupportedTestChain chain);
QString nativeAssetId(ZarnSupportedTestChain chain);
int confirmations(ZarnSupportedTestChain chain);
// "ZarnSupportedTestChain." + member name.
QString toString(ZarnSupportedTestChain chain);
} // namespace chains

// One asset on one supported test chain. Immutable once made.
class ZarnCanonicalChainAsset {
public:
    using Amount = boost::multiprecision::cpp_int;

    ZarnCanonicalChainAsset(ZarnSupportedTestChain chain, QString assetId, QString symbol,
                            QString displayName, int decimals, bool isNative,
                            std::optional<QString> contractAddress, bool verified);

    ZarnSupportedTestChain chain() const { return m_chain; }
    const QString &assetId() const { return m_assetId; }
    const QString &symbol() const { return m_symbol; }
    const QString &displayName() const { return m_displayName; }
    int decimals() const { return m_decimals; }
    bool isNative() const { return m_isNative; }
    const std::optional<QString> &contractAddress() const { return m_contractAddress; }
    bool verified() const { return m_verified; }

    bool operator==(const ZarnCanonicalChainAsset &) const = default;

    // The eight built-in test assets, in their fixed order.
    static std::span<const ZarnCanonicalChainAsset> builtInAssets();
    static const ZarnCanonicalChainAsset &nativeFor(ZarnSupportedTestChain chain);
    // Substring test: any text that merely holds a real main-network USDT contract is refused.
    static bool isBlockedRealMainnetUsdt(const QString &text);
    // Exact decimal text of an atomic amount ("1.5", "1.0", "-0.00000005").
    static QString formatAtomic(const Amount &amount, int decimals);

private:
    ZarnSupportedTestChain m_chain;
    QString m_assetId;
    QString m_symbol;
    QString m_displayName;
    int m_decimals;
    bool m_isNative;
    std::optional<QString> m_contractAddress;
    bool m_verified;
};

} // namespace zarn
