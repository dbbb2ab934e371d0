#pragma once

#include "markets/universal_coin_catalog_service.h"

#include <QString>

namespace zarn {

// Whether two catalogue coins may form a new pool on the own test network.
struct ZarnPoolPairEligibility {
    bool eligible = false;
    QString code;
    QString message; // Turkish, shown as it stands

    static ZarnPoolPairEligibility selfPairForbidden();
    static ZarnPoolPairEligibility unsupportedExternalChain();
    static ZarnPoolPairEligibility crossNetworkMismatch();
    static ZarnPoolPairEligibility eligibleTestnetPair();

    static ZarnPoolPairEligibility evaluate(const ZarnUniversalCoin &first, const ZarnUniversalCoin &second);
};

} // namespace zarn
