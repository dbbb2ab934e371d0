/*
 * Converts transaction kinds to and from their names through one table indexed by the enum's
 * numeric value. The reverse lookup walks kAll and compares wire names, so the enum, kAll and the
 * table have to change together.
 */
#include "security/canonical_tx_kind.h"

namespace zarn {

namespace {

struct KindNames {
    const char *member;
    const char *wire;
};

// Rows follow the enum's order: dexSwap has value 6 and reads row 6. A kind added to the enum
// without its row here would shift the names after it.
constexpr std::array<KindNames, 10> kNames = {{
    {"zarnTransfer", "ZARN_TRANSFER"},
    {"dexAssetCreate", "DEX_ASSET_CREATE"},
    {"dexListAsset", "DEX_LIST_ASSET"},
    {"dexPoolCreate", "DEX_POOL_CREATE"},
    {"dexLiquidityAdd", "DEX_LIQUIDITY_ADD"},
    {"dexLiquidityRemove", "DEX_LIQUIDITY_REMOVE"},
    {"dexSwap", "DEX_SWAP"},
    {"dexTrade", "DEX_TRADE"},
    {"dexLimitOrderPlace", "DEX_LIMIT_ORDER_PLACE"},
    {"dexLimitOrderCancel", "DEX_LIMIT_ORDER_CANCEL"},
}};

// at() throws std::out_of_range for a value outside 0 to 9, such as one cast from an integer.
const KindNames &names(ZarnCanonicalTxKind kind) { return kNames.at(static_cast<std::size_t>(kind)); }

} // namespace

namespace canonical_tx_kinds {

QString wireName(ZarnCanonicalTxKind kind) { return QString::fromLatin1(names(kind).wire); }

QString memberName(ZarnCanonicalTxKind kind) { return QString::fromLatin1(names(kind).member); }

std::optional<ZarnCanonicalTxKind> fromWireName(const QString &wireName)
{
    for (const ZarnCanonicalTxKind kind : kAll)
        if (wireName == QLatin1String(names(kind).wire))
            return kind;
    return std::nullopt;
}

} // namespace canonical_tx_kinds

QString toString(ZarnCanonicalTxKind kind)
{
    return QStringLiteral("ZarnCanonicalTxKind.") + canonical_tx_kinds::memberName(kind);
}

} // namespace zarn
