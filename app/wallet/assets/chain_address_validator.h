#pragma once

#include "wallet/assets/canonical_chain_asset.h"

#include <QString>

#include <optional>

namespace zarn {

struct ZarnChainAddressValidationResult {
    const bool valid;
    const QString message;
};

// Is this address usable on this supported test chain, and may this asset go this way?
class ZarnChainAddressValidator {
public:
    ZarnChainAddressValidator() = delete;

    static ZarnChainAddressValidationResult validateTransferRoute(const ZarnCanonicalChainAsset &asset,
                                                                  const QString &address,
                                                                  ZarnSupportedTestChain targetChain);
    static ZarnChainAddressValidationResult validateForChain(const QString &address, ZarnSupportedTestChain chain);
    static std::optional<ZarnSupportedTestChain> detectLikelyChain(const QString &address);
    static bool isMainnetBitcoinAddress(const QString &address);
};

} // namespace zarn
