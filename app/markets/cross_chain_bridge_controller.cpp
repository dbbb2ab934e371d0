/*
 * Drives a bridge demonstration on top of an engine the controller owns. The text fields are
 * parsed only when an action runs; the action then builds the witness attestations or the hashlock
 * itself, calls the engine, and turns the result or the exception into the status text. Nothing
 * thrown as a std::exception by the engine leaves an action, and changed() is emitted after
 * success and failure alike.
 */
#include "markets/cross_chain_bridge_controller.h"

#include "frame/l10n/zarn_tr.h"
#include "markets/engine_errors.h"
#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/platform.h"

namespace zarn {

using boost::multiprecision::cpp_int;

ZarnCrossChainBridgeController::ZarnCrossChainBridgeController(QObject *parent)
    : QObject(parent),
      m_status(zarnTr(QStringLiteral("Hazır · üç bağımsız tanıktan ikisinin onayı gerekir; köprüden geçen her birim 1:1 karşılıklıdır.")))
{
}

// The result has no size limit; the caller checks the range. " -0x1F " is trimmed, loses its sign,
// is read as hex 1F and comes back as -31.
std::optional<cpp_int> ZarnCrossChainBridgeController::parseUnits(const QString &text)
{
    QStringView t = QStringView(text).trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    std::optional<cpp_int> value;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        value = parseHexDigits(t.mid(2));
    else
        value = parseDecimalDigits(t);
    if (!value)
        return std::nullopt;
    return negative ? cpp_int(-*value) : *value;
}

void ZarnCrossChainBridgeController::setSelectedAsset(const QString &asset)
{
    // Other names are ignored without a signal, so the selection stays one of the two assets the
    // engine has reserves for.
    if (asset != QStringLiteral("wUSDT") && asset != QStringLiteral("wBTC"))
        return;
    m_selectedAsset = asset;
    emit changed();
}

QString ZarnCrossChainBridgeController::ratioText(const QString &asset) const
{
    const auto it = m_engine.reserves().find(asset);
    // An unknown asset or a zero supply reads as 100, which also avoids a division by zero. 250
    // locked against 200 supplied would read 125.
    if (it == m_engine.reserves().end() || it->second.wrappedSupplyUnits == 0)
        return QStringLiteral("100");
    return QString::number(double(it->second.lockedUnits) / double(it->second.wrappedSupplyUnits) * 100, 'f', 0);
}

double ZarnCrossChainBridgeController::lockedAssets(const QString &asset) const
{
    const auto it = m_engine.reserves().find(asset);
    return it == m_engine.reserves().end() ? 0 : double(it->second.lockedUnits) / 100'000'000.0;
}

double ZarnCrossChainBridgeController::walletBalance() const
{
    return double(m_engine.balanceOf(demoAddress(), m_selectedAsset)) / 100'000'000.0;
}

void ZarnCrossChainBridgeController::mint()
{
    try {
        // Text that is no integer counts as 100 whole assets.
        const cpp_int units = parseUnits(m_amountText).value_or(cpp_int(100));
        // units × 1e8 must fit the engine's 64-bit amounts.
        if (units > kMaxMintAssets)
            throw EngineArgumentError(QStringLiteral("Basım miktarı çok büyük."));
        // Narrowing is valid only after the range check above. 250 becomes 25,000,000,000 units; a
        // negative input becomes -1, which the engine refuses, as it does 0.
        const qint64 amount = units < 0 ? -1 : qint64(units) * 100'000'000;
        // The time makes each mint's hash new, which the engine's replay check requires. Two mints
        // of one asset in the same millisecond would collide, and the second would be refused.
        const QString hash = QStringLiteral("ext_tx_") + QString::number(Platform::clock().nowUtcMs()) + QStringLiteral("_")
            + m_selectedAsset.toLower();
        const QString recipient = demoAddress();
        ZarnCrossChainBridgeEngine414::Attestations attestations;
        // Two attestations are just enough for the quorum. They must cover the same hash, asset,
        // amount and recipient as the call below.
        for (const QString &witness : {QStringLiteral("witness-eu-1"), QStringLiteral("witness-us-1")})
            attestations.emplace_back(witness, ZarnCrossChainBridgeEngine414::computeWitnessAttestation(
                                                   witness, hash, m_selectedAsset, amount, recipient));
        const auto result = m_engine.mintWrappedAssetWithQuorum(m_selectedAsset, amount, hash, recipient, attestations);
        m_status = zarnTrf(QStringLiteral("1:1 Köprü Basımı Başarılı:\n{0}"), {QString::fromStdString(result.dump(2))});
    } catch (const std::exception &e) {
        m_status = zarnTrf(QStringLiteral("Hata: {0}"), {describeEngineError(e)});
    }
}

void ZarnCrossChainBridgeController::runQuorumMint()
{
    // mint() sends no signal itself, so each caller emits once when its whole action is done.
    mint();
    emit changed();
}

void ZarnCrossChainBridgeController::runHtlcDemoCycle()
{
    const QString preimage = m_preimageText.trimmed();
    const QString hashlock = ZarnCrossChainBridgeEngine414::sha256Hex(preimage);
    // The swap needs 50 whole assets. One mint is tried first; with an amount of 10 on an empty
    // balance the swap is still refused, and that error replaces the mint's status.
    if (m_engine.balanceOf(demoAddress(), m_selectedAsset) < 5'000'000'000)
        mint();
    try {
        // The settling time passed below is smaller than this timelock, so the expiry check
        // passes. A repeated run with the same terms is accepted because the earlier contract is
        // already settled.
        const auto opened = m_engine.openHtlcSwap(demoAddress(), QString::fromLatin1(ZarnCrossChainBridgeEngine414::kCounterparty),
                                                  m_selectedAsset, 5'000'000'000, hashlock, 2'000'000'000);
        const auto settled = m_engine.settleHtlcSwap(opened.id, 1'900'000'000, preimage);
        m_status = zarnTrf(QStringLiteral("HTLC Atomik Takas Tamamlandı (#{0}):\nDurum: {1} · Hashlock: {2}…"),
                           {settled.id, settled.status, settled.hashlock.left(24)});
    } catch (const std::exception &e) {
        m_status = zarnTrf(QStringLiteral("HTLC Hatası: {0}"), {describeEngineError(e)});
    }
    emit changed();
}

} // namespace zarn
