/*
 * Decides whether an address fits a chosen test chain and whether an asset may be sent there.
 * validateTransferRoute checks the asset first, then hands the address to validateForChain. That
 * refuses empty and Bitcoin main-network input, applies the chain's rule and, if it fails, asks
 * detectLikelyChain which chain the text looks like, to word the refusal. Some patterns overlap,
 * so the order of the tests matters.
 */
#include "wallet/assets/chain_address_validator.h"

#include "wallet/keys/address_pattern.h"

#include <QRegularExpression>

namespace zarn {

namespace {

struct Patterns {
    QRegularExpression btcMainnet{QStringLiteral("^(bc1[qp][ac-hj-np-z02-9]{38,58}|[13][1-9A-HJ-NP-Za-km-z]{25,34})$")};
    QRegularExpression btcTestLegacy{QStringLiteral("^[mn2][1-9A-HJ-NP-Za-km-z]{25,34}$")};
    QRegularExpression btcTestBech32{QStringLiteral("^tb1[qp][ac-hj-np-z02-9]{38,58}$")};
    QRegularExpression zarnAddress{
        QStringLiteral("^(zarn1[a-z0-9]{16,64}|ZARN_[A-Za-z0-9_]{6,64}|zarn_[a-z0-9_]{6,64})$")};
    QRegularExpression evmAddress{QStringLiteral("^0x[0-9a-fA-F]{40}$")};
    QRegularExpression tronAddress{QStringLiteral("^T[1-9A-HJ-NP-Za-km-z]{33}$")};
    // The widest pattern: base58 of 32 to 44 characters also takes in Tron-shaped text (34) and
    // the longer base58 Bitcoin forms.
    QRegularExpression solanaAddress{QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{32,44}$")};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool is(const QRegularExpression &re, const QString &text) { return address_pattern::wholeMatch(re, text); }

bool ruleHolds(const QString &address, ZarnSupportedTestChain chain)
{
    const Patterns &p = patterns();
    switch (chains::index(chain)) {
    case 0:
        return is(p.zarnAddress, address);
    case 1:
        return is(p.btcTestBech32, address) || is(p.btcTestLegacy, address);
    // Ethereum and BNB addresses have the same form, so one rule serves both.
    case 2:
    case 3:
        return is(p.evmAddress, address);
    case 4:
        // The exclusions drop texts that fit base58 but have another chain's shape, such as a T
        // followed by 33 characters.
        return is(p.solanaAddress, address) && !is(p.tronAddress, address) && !is(p.btcTestLegacy, address)
               && !is(p.zarnAddress, address);
    case 5:
        return is(p.tronAddress, address);
    default:
        return false;
    }
}

} // namespace

bool ZarnChainAddressValidator::isMainnetBitcoinAddress(const QString &address)
{
    return is(patterns().btcMainnet, address.trimmed());
}

std::optional<ZarnSupportedTestChain> ZarnChainAddressValidator::detectLikelyChain(const QString &address)
{
    const QString a = address.trimmed();
    const Patterns &p = patterns();
    if (is(p.zarnAddress, a))
        return ZarnSupportedTestChain::zarnTestnet;
    if (is(p.btcTestBech32, a) || is(p.btcTestLegacy, a))
        return ZarnSupportedTestChain::bitcoinTestnet;
    // Stands for BNB as well, since the text alone cannot tell the two apart; bnbTestnet is not
    // returned from here.
    if (is(p.evmAddress, a))
        return ZarnSupportedTestChain::ethereumTestnet;
    if (is(p.tronAddress, a))
        return ZarnSupportedTestChain::tronTestnet;
    // Comes last because Tron and older Bitcoin test shapes can fit this pattern too and would be
    // reported as Solana.
    if (is(p.solanaAddress, a))
        return ZarnSupportedTestChain::solanaTestnet;
    return std::nullopt;
}

ZarnChainAddressValidationResult ZarnChainAddressValidator::validateForChain(const QString &address,
                                                                             ZarnSupportedTestChain chain)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return {false, QStringLiteral("Alıcı adresi boş olamaz.")};
    // Has to precede the chain rule: a 34-character address starting with 1 or 3 also fits the
    // Solana pattern and would pass there.
    if (isMainnetBitcoinAddress(a))
        return {false, QStringLiteral("MAINNET_BLOCKED: Bitcoin Mainnet adresi Testnet üzerinde reddedildi.")};
    const QString target = chains::displayName(chain);
    if (ruleHolds(a, chain))
        return {true, target + QStringLiteral(" adresi doğrulandı.")};
    // Asked after the rule has failed, so an EVM address meant for BNB does not get the Ethereum
    // guess.
    const auto likely = detectLikelyChain(a);
    if (!likely || *likely == chain)
        return {false, target + QStringLiteral(" için geçersiz adres formatı.")};
    return {false, QStringLiteral("YANLIŞ ZİNCİR TRANSFERİ ENGELLENDİ: Hedef ") + target + QStringLiteral(", ancak adres ")
                       + chains::displayName(*likely) + QStringLiteral(" formatında.")};
}

ZarnChainAddressValidationResult ZarnChainAddressValidator::validateTransferRoute(const ZarnCanonicalChainAsset &asset,
                                                                                  const QString &address,
                                                                                  ZarnSupportedTestChain targetChain)
{
    // Native assets have no contract, so the optional is tested before it is read.
    const bool contractBlocked = asset.contractAddress()
                                 && ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(*asset.contractAddress());
    if (ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(asset.assetId()) || contractBlocked)
        return {false, QStringLiteral("MAINNET_BLOCKED: Gerçek Mainnet USDT Testnet akışında yasaktır.")};
    // A tronTestnet asset with bitcoinTestnet as target stops here, whatever the address.
    if (asset.chain() != targetChain) {
        return {false, QStringLiteral("YANLIŞ ZİNCİR VARLIĞI: ") + asset.symbol() + QStringLiteral(" (")
                           + chains::chainId(asset.chain()) + QStringLiteral(") varlığı ") + chains::chainId(targetChain)
                           + QStringLiteral(" ağına gönderilemez.")};
    }
    return validateForChain(address, targetChain);
}

} // namespace zarn
