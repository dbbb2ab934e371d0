#pragma once

#include "markets/demo_asset.h"
#include "markets/demo_dex_router.h"
#include "markets/public_market_catalog.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;

// The direct demo swap of the home (tab 3): two built-in demo assets at the fixed
// demo prices, the AMM's fixed 0.08 % fee on the gross output, amounts moved inside
// the home's balance map. Calls no server itself.
class ZarnSwapController final : public QObject {
    Q_OBJECT
public:
    // Opens the universal coin catalogue for one side; nothing when it was closed.
    using CoinPicker = std::function<QCoro::Task<std::optional<MarketCoin>>(QStringList heldKeys, bool source)>;

    explicit ZarnSwapController(ZarnHomeState &home, QObject *parent = nullptr);
    ~ZarnSwapController() override;

    // Demo price of an asset from the built-in coin table.
    static double demoPriceFor(const DemoAsset &asset);
    // The demo asset id of a catalogue id (unchanged when it maps to none).
    static QString demoAssetIdForCatalogueId(const QString &catalogueId);
    // Trim, comma to point, 0 when it is no number.
    static double parse(const QString &text);

    const DemoAsset &fromAsset() const;
    const DemoAsset &toAsset() const;
    QString fromSymbol() const;
    QString toSymbol() const;
    QString fromAssetId() const { return m_fromAssetId; }
    QString toAssetId() const { return m_toAssetId; }
    void setFromAssetId(const QString &id);
    void setToAssetId(const QString &id);
    const std::optional<MarketCoin> &fromCoin() const { return m_fromCoin; }
    const std::optional<MarketCoin> &toCoin() const { return m_toCoin; }
    bool catalogueCoinChosen() const { return m_fromCoin || m_toCoin; }
    bool pairAllowed() const;

    QString amount() const { return m_amount; }
    void setAmount(const QString &text);
    // Writes the source balance, cut (not rounded) to 2 decimals, as the amount.
    void fillMax();
    void turnDirection();

    double slippagePercent() const { return m_slippagePercent; }
    bool customSlippage() const { return m_customSlippage; }
    std::optional<QString> customSlippageError() const { return m_customSlippageError; }
    QString customSlippageInput() const { return m_customSlippageInput; }
    void choosePresetSlippage(double pct);
    void chooseCustomSlippage();
    void setCustomSlippageInput(const QString &text);

    bool advancedOpen() const { return m_advancedOpen; }
    void setAdvancedOpen(bool open);
    int revision() const { return m_revision; }

    double routerCommissionPct() const;
    std::vector<DemoDexQuote> dexQuotes() const;

    // Held keys for the catalogue, the picker, then the chosen side.
    void setCoinPicker(CoinPicker picker) { m_picker = std::move(picker); }
    // The keys of the markets the exchange tab holds.
    void setHeldKeys(std::function<QStringList()> keys) { m_heldKeys = std::move(keys); }
    QCoro::Task<void> chooseDexAsset(bool source);
    void applyPickedCoin(bool source, const MarketCoin &coin);

    // Every outcome is a notice through the home.
    QCoro::Task<void> executeDirectSwap();

Q_SIGNALS:
    void changed();

private:
    void bump();

    ZarnHomeState &m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CoinPicker m_picker;
    std::function<QStringList()> m_heldKeys;
    QString m_fromAssetId = QStringLiteral("zarn:native");
    QString m_toAssetId = QStringLiteral("eip155:1/usdt");
    std::optional<MarketCoin> m_fromCoin;
    std::optional<MarketCoin> m_toCoin;
    QString m_amount;
    double m_slippagePercent = 1.0;
    bool m_customSlippage = false;
    std::optional<QString> m_customSlippageError;
    QString m_customSlippageInput;
    int m_revision = 0;
    bool m_advancedOpen = false;
};

// The one swap form of a home; it lives as long as the home's state.
ZarnSwapController &swapControllerFor(ZarnHomeState &home);

} // namespace zarn
