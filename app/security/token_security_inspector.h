#pragma once

#include "wallet/assets/canonical_chain_asset.h"

#include <QString>
#include <QStringList>

namespace zarn {

struct ZarnTokenInspectionResult {
    bool blocked;         // at least one finding stops the asset
    bool unverified;      // a contract token nobody has vouched for
    QStringList findings; // one "CODE: message" line per check that fired
};

// Screens a test-network asset before it is listed, traded or sent: the real USDT
// contract of a main network, airdrop and phishing names, symbols with characters
// outside printable ASCII, and unverified contracts borrowing a well-known ticker.
class ZarnTokenSecurityInspector {
public:
    ZarnTokenSecurityInspector() = delete;
    static ZarnTokenInspectionResult inspect(const ZarnCanonicalChainAsset &asset);
};

} // namespace zarn
