#pragma once

namespace zarn {

// Why the coin picker is open; fixes its title and the purpose sent to the catalogue.
enum class ZarnCatalogMode {
    addToExchangeMarket,
    selectForSwap,
    addToWallet,
    selectForPoolFirst,
    selectForPoolSecond,
};

} // namespace zarn
