#pragma once

#include <QString>

namespace zarn {

struct ZarnAssetNetworkAddressCheck {
    QString code;
    bool valid;
    bool operator==(const ZarnAssetNetworkAddressCheck &) const = default;
};

// Does the address have the form that the asset and network call for? The own-chain
// form here is lower-case bech32 "zarn1…"; callers that accept the canonical
// "ZARN1" + 40 hex form test for it themselves.
class ZarnMultiChainAssetIntegrityGuard {
public:
    ZarnMultiChainAssetIntegrityGuard() = delete;
    static ZarnAssetNetworkAddressCheck validateAssetNetworkAddress(const QString &address, const QString &assetSymbol,
                                                                     const QString &network);
};

} // namespace zarn
