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

// Judges an asset by its own fields (id, contract, name, symbol) and nothing else:
// the answer needs no network and is the same wherever a token is shown.
class ZarnTokenSecurityInspector {
public:
    ZarnTokenSecurityInspector() = delete;
    static ZarnTokenInspectionResult inspect(const ZarnCanonicalChainAsset &asset);
};

} // namespace zarn
