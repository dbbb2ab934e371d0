/*
 * Supplies a fixed table of token networks, a lookup by code, exact decimal text for whole-number
 * token amounts, and the set of endpoints taken from the build configuration. The table and the
 * endpoints are function statics, built on first use.
 */
#include "chain/public/usdt_networks.h"

#include "public_chains_config.h"

namespace zarn {

const std::vector<UsdtNetwork> &usdtNetworks()
{
    static const std::vector<UsdtNetwork> table = {
        {QStringLiteral("ETH"), QStringLiteral("Ethereum ERC-20"), QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7"), 6},
        {QStringLiteral("BNB"), QStringLiteral("BNB Chain BEP-20"), QStringLiteral("0x55d398326f99059fF775485246999027B3197955"), 18},
        {QStringLiteral("SOL"), QStringLiteral("Solana SPL"), QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"), 6},
    };
    return table;
}

std::optional<UsdtNetwork> usdtNetworkByCode(const QString &code)
{
    for (const auto &n : usdtNetworks())
        if (n.code == code)
            return n;
    return std::nullopt;
}

QString formatTokenAmount(const boost::multiprecision::cpp_int &amount, int decimals)
{
    using boost::multiprecision::cpp_int;
    // The range check comes before the power, because the exponent must not be negative.
    if (decimals < 0 || decimals > 36)
        throw BalanceServiceException(BalanceServiceException::Kind::Argument, QStringLiteral("Geçersiz ondalık hassasiyet"));
    if (amount < 0)
        throw BalanceServiceException(BalanceServiceException::Kind::Argument, QStringLiteral("Negatif token bakiyesi"));
    if (decimals == 0)
        return QString::fromStdString(amount.str());
    const cpp_int scale = boost::multiprecision::pow(cpp_int(10), decimals);
    const QString whole = QString::fromStdString(cpp_int(amount / scale).str());
    // The zero padding keeps the remainder's place value. With amount 1050000 and decimals 6,
    // whole is 1 and the remainder 50000 becomes 050000, giving 1.050000; unpadded it would read
    // 1.50000.
    const QString fraction = QString::fromStdString(cpp_int(amount % scale).str()).rightJustified(decimals, QLatin1Char('0'));
    return whole + QLatin1Char('.') + fraction;
}

PublicChainEndpoints PublicChainEndpoints::builtIn()
{
    return {QString::fromUtf8(build::kBtcExplorerEndpoint), QString::fromUtf8(build::kEthRpcEndpoint),
            QString::fromUtf8(build::kBnbRpcEndpoint), QString::fromUtf8(build::kSolRpcEndpoint)};
}

PublicChainEndpoints &PublicChainEndpoints::current()
{
    // One mutable copy for the whole process: a change through the returned reference is seen by
    // later callers, while builtIn() keeps returning fresh values.
    static PublicChainEndpoints endpoints = builtIn();
    return endpoints;
}

} // namespace zarn
