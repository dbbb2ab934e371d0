/*
 * Pins ten transaction kinds to their order and spellings. One table drives the lookups from kind
 * to member name, wire name and text form, and then the parse from wire name back to kind, so a
 * change on one side alone fails here. A second test covers text that the parse must refuse.
 */
#include "security/canonical_tx_kind.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(CanonicalTxKind, TenKindsInOrderWithTheirWireNamesAndTextForm)
{
    const std::vector<std::pair<const char *, const char *>> expected = {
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
    };
    // Fatal on purpose: the loop below indexes kAll by the size of the expected table.
    ASSERT_EQ(canonical_tx_kinds::kAll.size(), expected.size());
    EXPECT_EQ(canonical_tx_kinds::kAll.front(), ZarnCanonicalTxKind::zarnTransfer) << "the picker's default comes first";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ZarnCanonicalTxKind kind = canonical_tx_kinds::kAll[i];
        SCOPED_TRACE(expected[i].first);
        // The enum value doubles as the index into kAll, so dexSwap must be 6 in both.
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(canonical_tx_kinds::memberName(kind), QString::fromLatin1(expected[i].first));
        EXPECT_EQ(canonical_tx_kinds::wireName(kind), QString::fromLatin1(expected[i].second));
        EXPECT_EQ(toString(kind), QStringLiteral("ZarnCanonicalTxKind.") + QString::fromLatin1(expected[i].first));
        EXPECT_EQ(canonical_tx_kinds::fromWireName(QString::fromLatin1(expected[i].second)), kind);
    }
    EXPECT_EQ(toString(ZarnCanonicalTxKind::zarnTransfer), QStringLiteral("ZarnCanonicalTxKind.zarnTransfer"));
}

TEST(CanonicalTxKind, OnlyAnExactWireNameIsRecognised)
{
    // Parsing neither trims nor folds case, and the toString() form is not accepted back.
    for (const char *text : {"dex_swap", " DEX_SWAP", "DEX_SWAP\n", "", "SWAP", "ZarnCanonicalTxKind.dexSwap"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(canonical_tx_kinds::fromWireName(QString::fromLatin1(text)).has_value());
    }
}

} // namespace
} // namespace zarn
