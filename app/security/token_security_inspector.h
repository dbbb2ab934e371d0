#pragma once

#include "wallet/assets/canonical_chain_asset.h"

#include <QString>
#include <QStringList>

namespace zarn {

struct ZarnTokenInspectionResult {
    bool blocked;
    bool unverified;
    QStringList findings; // "CODE: message", in the order the checks run
};

// Looks only at what the asset says about itself (id, contract, name, symbol), so the
// listing, the risk preview and the hub all reach the same verdict without a network.
class ZarnTokenSecurityInspector {
public:
    ZarnTokenSecurityInspector() = delete;
    static ZarnTokenInspectionResult inspect(const ZarnCanonicalChainAsset &asset);
};

} // namespace zarn
