/*
 * Tests whether an address has the written form that its asset and network call for, and returns a
 * code with the verdict. The asset is decided first; the network counts only for BNB and USDT.
 * Prefix, alphabet and length are compared, and no checksum is computed.
 */
#include "security/multi_chain_asset_integrity_guard.h"

#include <QRegularExpression>

namespace zarn {

namespace {

// Anchored at both ends of the whole text (\A...\z).
struct Patterns {
    // The bech32 alphabet leaves out "1", "b", "i" and "o" after the prefix. Matching is
    // case-sensitive, so an upper-case address fails.
    QRegularExpression zarnBech32{QRegularExpression::anchoredPattern(QStringLiteral("zarn1[02-9ac-hj-np-z]{20,80}"))};
    QRegularExpression btcBech32{QRegularExpression::anchoredPattern(QStringLiteral("bc1[02-9ac-hj-np-z]{14,74}"))};
    // Base58 leaves out "0", "O", "I" and "l". With the leading digit the address has 26 to 35
    // characters.
    QRegularExpression btcLegacy{QRegularExpression::anchoredPattern(QStringLiteral("[13][a-km-zA-HJ-NP-Z1-9]{25,34}"))};
    QRegularExpression evmHex{QRegularExpression::anchoredPattern(QStringLiteral("0x[0-9a-fA-F]{40}"))};
    // "T" and 33 base58 characters, 34 in all.
    QRegularExpression trc20Base58{QRegularExpression::anchoredPattern(QStringLiteral("T[1-9A-HJ-NP-Za-km-z]{33}"))};
};

const Patterns &patterns()
{
    // Compiled on the first call and reused after that, since building the expressions is much
    // dearer than matching.
    static const Patterns compiled;
    return compiled;
}

bool is(const QRegularExpression &re, const QString &text) { return re.match(text).hasMatch(); }

ZarnAssetNetworkAddressCheck check(bool ok, const char *valid, const char *invalid)
{
    return {QString::fromLatin1(ok ? valid : invalid), ok};
}

} // namespace

ZarnAssetNetworkAddressCheck ZarnMultiChainAssetIntegrityGuard::validateAssetNetworkAddress(const QString &address,
                                                                                             const QString &assetSymbol,
                                                                                             const QString &network)
{
    const Patterns &p = patterns();
    // The address is only trimmed, because letter case carries meaning in base58; asset and
    // network are upper-cased, so "usdt" works too.
    const QString a = address.trimmed();
    const QString asset = assetSymbol.trimmed().toUpper();
    const QString net = network.trimmed().toUpper();
    if (a.isEmpty())
        return {QStringLiteral("EMPTY_ADDRESS"), false};
    // The network is not looked at for ZARN, nor for BTC below.
    if (asset == QLatin1String("ZARN"))
        return check(is(p.zarnBech32, a), "ZARN_ADDRESS_VALID", "INVALID_ZARN_BECH32_ADDRESS");
    if (asset == QLatin1String("BTC"))
        return check(is(p.btcBech32, a) || is(p.btcLegacy, a), "BTC_ADDRESS_VALID", "INVALID_BTC_ADDRESS");
    if (asset == QLatin1String("BNB")) {
        // The network is judged before the address: BNB on "ERC20" gives WRONG_NETWORK_FOR_BNB
        // even for a well-formed 0x address.
        if (net != QLatin1String("BEP20") && net != QLatin1String("BSC"))
            return {QStringLiteral("WRONG_NETWORK_FOR_BNB"), false};
        return check(is(p.evmHex, a), "BNB_ADDRESS_VALID", "INVALID_BNB_BEP20_ADDRESS");
    }
    // Past this point the asset is USDT, and the network alone selects the pattern.
    if (asset != QLatin1String("USDT"))
        return {QStringLiteral("UNSUPPORTED_ASSET_SYMBOL"), false};
    if (net == QLatin1String("TRC20"))
        return check(is(p.trc20Base58, a), "USDT_TRC20_ADDRESS_VALID", "WRONG_NETWORK_USDT_TRC20_ADDRESS_REQUIRED");
    // These networks share one address form, so a match does not tell which of them the address is
    // meant for. A mistyped address also gets the wrong-network code.
    if (net == QLatin1String("ERC20") || net == QLatin1String("BEP20") || net == QLatin1String("BSC"))
        return check(is(p.evmHex, a), "USDT_EVM_ADDRESS_VALID", "WRONG_NETWORK_USDT_EVM_ADDRESS_REQUIRED");
    if (net == QLatin1String("ZARN_TESTNET"))
        return check(is(p.zarnBech32, a), "USDT_ZARN_ADDRESS_VALID", "WRONG_NETWORK_USDT_ZARN_ADDRESS_REQUIRED");
    return {QStringLiteral("UNSUPPORTED_USDT_NETWORK"), false};
}

} // namespace zarn
