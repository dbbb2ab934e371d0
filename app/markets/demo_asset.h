#pragma once

#include <QString>

#include <vector>

namespace zarn {

// One of the eight fixed demo assets: the own coin and seven public-chain assets.
struct DemoAsset {
    QString id;          // chain-qualified, unique in the catalogue
    QString symbol;
    QString name;
    QString chainSymbol; // ticker of the native coin of the asset's chain
    QString networkLabel;
    QString glyph;

    bool operator==(const DemoAsset &) const = default;
};

// The catalogue in its search order.
const std::vector<DemoAsset> &demoAssets();

// First row with exactly this id; EngineFormatError "Unsupported asset ID" otherwise.
const DemoAsset &assetById(const QString &id);
// First row with exactly this symbol ("USDT" is the ERC-20 row); EngineFormatError
// "Unsupported asset symbol" otherwise.
const DemoAsset &defaultAsset(const QString &symbol);

} // namespace zarn
