#pragma once

#include "wallet/assets/canonical_chain_asset.h"

#include <QString>
#include <QStringList>

namespace zarn {

struct ZarnTokenInspectionResult {
    bool blocked;        // a blocking finding was made
    bool unverified;     // neither native nor verified
    QStringList findings; // "CODE: Turkish message", in check order
};

// Findings on an asset of a supported test chain: a real main-network USDT contract,
// spam bait, look-alike characters, an unverified contract using a protected ticker.
class ZarnTokenSecurityInspector {
public:
    ZarnTokenSecurityInspector() = delete;
    static ZarnTokenInspectionResult inspect(const ZarnCanonicalChainAsset &asset);
};

} // namespace zarn
