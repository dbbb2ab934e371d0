#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zarn {

// The closed list of transaction kinds of the own chain and its native DEX. The order
// is a contract: pickers show it as is and the first member is their default.
enum class ZarnCanonicalTxKind {
    zarnTransfer,
    dexAssetCreate,
    dexListAsset,
    dexPoolCreate,
    dexLiquidityAdd,
    dexLiquidityRemove,
    dexSwap,
    dexTrade,
    dexLimitOrderPlace,
    dexLimitOrderCancel,
};

namespace canonical_tx_kinds {

inline constexpr std::array<ZarnCanonicalTxKind, 10> kAll = {
    ZarnCanonicalTxKind::zarnTransfer,       ZarnCanonicalTxKind::dexAssetCreate,
    ZarnCanonicalTxKind::dexListAsset,       ZarnCanonicalTxKind::dexPoolCreate,
    ZarnCanonicalTxKind::dexLiquidityAdd,    ZarnCanonicalTxKind::dexLiquidityRemove,
    ZarnCanonicalTxKind::dexSwap,            ZarnCanonicalTxKind::dexTrade,
    ZarnCanonicalTxKind::dexLimitOrderPlace, ZarnCanonicalTxKind::dexLimitOrderCancel,
};

// The upper-case name under which the kind travels in envelopes and requests.
QString wireName(ZarnCanonicalTxKind kind);
QString memberName(ZarnCanonicalTxKind kind);
// Exact, case-sensitive match of a wire name; nothing for any other text.
std::optional<ZarnCanonicalTxKind> fromWireName(const QString &wireName);

} // namespace canonical_tx_kinds

// "ZarnCanonicalTxKind." + member name (for logs).
QString toString(ZarnCanonicalTxKind kind);

} // namespace zarn
