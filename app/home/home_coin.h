#pragma once

#include <QString>

#include <vector>

namespace zarn {

// A built-in coin of the home with its fixed demo price; every USD value of the
// home uses these prices.
struct Coin {
    QString symbol;
    QString name;
    QString network;
    double price = 0;
    int decimals = 0;
};

// The six built-in coins in the order of the coin selector and the wallet list.
const std::vector<Coin> &builtInCoins();
// The built-in coin with this symbol; EngineStateError for any other symbol.
const Coin &builtInCoin(const QString &symbol);

} // namespace zarn
