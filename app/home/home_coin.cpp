/*
 * Builds the fixed list of six demo coins once and looks a coin up by its symbol; a symbol that is
 * not listed is an error, not an empty coin.
 */
#include "home/home_coin.h"

#include "markets/engine_errors.h"

namespace zarn {

const std::vector<Coin> &builtInCoins()
{
    // Built on the first call and kept until the process ends, so the references handed out by
    // builtInCoin stay valid.
    static const std::vector<Coin> coins = [] {
        std::vector<Coin> c;
        c.push_back({QStringLiteral("ZARN"), QStringLiteral("ZARN Coin"), QStringLiteral("ZARN Network (demo)"), 1.0, 4});
        c.push_back({QStringLiteral("BTC"), QStringLiteral("Bitcoin"), QStringLiteral("Bitcoin (demo)"), 70000.0, 8});
        c.push_back({QStringLiteral("ETH"), QStringLiteral("Ethereum"), QStringLiteral("Ethereum (demo)"), 3500.0, 6});
        c.push_back({QStringLiteral("BNB"), QStringLiteral("BNB"), QStringLiteral("BNB Smart Chain (demo)"), 600.0, 6});
        c.push_back({QStringLiteral("SOL"), QStringLiteral("Solana"), QStringLiteral("Solana (demo)"), 160.0, 6});
        c.push_back({QStringLiteral("USDT"), QStringLiteral("Tether"), QStringLiteral("USDT (demo)"), 1.0, 2});
        return c;
    }();
    return coins;
}

const Coin &builtInCoin(const QString &symbol)
{
    // The comparison is case-sensitive: "BTC" is found, "btc" throws.
    for (const Coin &c : builtInCoins())
        if (c.symbol == symbol)
            return c;
    throw EngineStateError(QStringLiteral("UNKNOWN_BUILT_IN_COIN:") + symbol);
}

} // namespace zarn
