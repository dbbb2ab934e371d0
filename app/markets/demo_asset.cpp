/*
 * Holds the fixed asset catalogue, built on first use, and looks rows up by id or by symbol. Both
 * lookups walk the same table from the top, compare case-sensitively and throw EngineFormatError
 * when no row matches. Nothing changes the table once it is built, so the references handed out
 * stay good until static destruction.
 */
#include "markets/demo_asset.h"

#include "markets/engine_errors.h"

namespace zarn {

namespace {

std::vector<DemoAsset> buildCatalogue()
{
    // DemoAsset is filled by position and its six fields share one type, so two swapped arguments
    // would compile unnoticed.
    auto row = [](const char16_t *id, const char16_t *symbol, const char16_t *name, const char16_t *chain,
                  const char16_t *network, const char16_t *glyph) {
        return DemoAsset{QString::fromUtf16(id),    QString::fromUtf16(symbol),  QString::fromUtf16(name),
                         QString::fromUtf16(chain), QString::fromUtf16(network), QString::fromUtf16(glyph)};
    };
    // Row order decides defaultAsset: of the three USDT rows the Ethereum one wins because it
    // stands first.
    return {
        row(u"zarn:native", u"ZARN", u"ZARN Coin", u"ZARN", u"ZARN Network", u"Z"),
        row(u"bitcoin:native", u"BTC", u"Bitcoin", u"BTC", u"Bitcoin", u"\u20BF"),
        row(u"eip155:1/native", u"ETH", u"Ethereum", u"ETH", u"Ethereum", u"\u039E"),
        row(u"eip155:56/native", u"BNB", u"BNB", u"BNB", u"BNB Chain", u"B"),
        row(u"solana:mainnet/native", u"SOL", u"Solana", u"SOL", u"Solana", u"S"),
        row(u"eip155:1/usdt", u"USDT", u"Tether USD", u"ETH", u"Ethereum \u00B7 ERC-20", u"\u20AE"),
        row(u"eip155:56/usdt", u"USDT", u"Tether USD", u"BNB", u"BNB Chain \u00B7 BEP-20", u"\u20AE"),
        row(u"solana:mainnet/usdt", u"USDT", u"Tether USD", u"SOL", u"Solana \u00B7 SPL", u"\u20AE"),
    };
}

} // namespace

const std::vector<DemoAsset> &demoAssets()
{
    static const std::vector<DemoAsset> catalogue = buildCatalogue();
    return catalogue;
}

const DemoAsset &assetById(const QString &id)
{
    for (const auto &asset : demoAssets()) {
        if (asset.id == id)
            return asset;
    }
    throw EngineFormatError(QStringLiteral("Unsupported asset ID"));
}

const DemoAsset &defaultAsset(const QString &symbol)
{
    for (const auto &asset : demoAssets()) {
        if (asset.symbol == symbol)
            return asset;
    }
    throw EngineFormatError(QStringLiteral("Unsupported asset symbol"));
}

} // namespace zarn
