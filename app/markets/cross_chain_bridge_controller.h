#pragma once

#include "markets/cross_chain_bridge_engine.h"

#include <QObject>
#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

namespace zarn {

// The bridge demonstration page's state: one engine per opening, the chosen wrapped
// asset, the two text fields and the outcome of the last action.
class ZarnCrossChainBridgeController : public QObject {
    Q_OBJECT
public:
    // Above this many whole assets the 1e-8 units no longer fit a signed 64-bit integer.
    static constexpr qint64 kMaxMintAssets = 90'000'000'000;

    explicit ZarnCrossChainBridgeController(QObject *parent = nullptr);

    // The amount field's integer: optional sign, then decimal digits or "0x" and hex digits.
    static std::optional<boost::multiprecision::cpp_int> parseUnits(const QString &text);

    const ZarnCrossChainBridgeEngine414 &engine() const { return m_engine; }
    QString demoAddress() const { return QString::fromLatin1(ZarnCrossChainBridgeEngine414::kDemoWallet); }
    QString selectedAsset() const { return m_selectedAsset; }
    void setSelectedAsset(const QString &asset);
    QString amountText() const { return m_amountText; }
    void setAmountText(const QString &text) { m_amountText = text; }
    QString preimageText() const { return m_preimageText; }
    void setPreimageText(const QString &text) { m_preimageText = text; }
    QString status() const { return m_status; }

    // Collateral ratio in percent with no decimals (100 while nothing is supplied).
    QString ratioText(const QString &asset) const;
    double lockedAssets(const QString &asset) const;
    double walletBalance() const;

    void runQuorumMint();
    void runHtlcDemoCycle();

signals:
    void changed();

private:
    void mint();

    ZarnCrossChainBridgeEngine414 m_engine;
    QString m_selectedAsset = QStringLiteral("wUSDT");
    QString m_amountText = QStringLiteral("250");
    QString m_preimageText = QStringLiteral("zarn-swap-kilit-parolas-927");
    QString m_status;
};

} // namespace zarn
