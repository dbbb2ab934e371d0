/*
 * Checks a planned transfer step by step and returns at the first problem, so a preview carries at
 * most one code. Refusals go through one helper that leaves the recipient empty, while a warning
 * or a pass returns the normalised address. Nothing is stored between calls.
 */
#include "security/tx_preview_and_risk_engine.h"

#include "wallet/assets/canonical_chain_asset.h"

#include <cmath>

namespace zarn {

QString memberName(ZarnTxRiskLevel level)
{
    switch (level) {
    case ZarnTxRiskLevel::safe:
        return QStringLiteral("safe");
    case ZarnTxRiskLevel::highRiskWarning:
        return QStringLiteral("highRiskWarning");
    case ZarnTxRiskLevel::blocked:
        return QStringLiteral("blocked");
    }
    // Reached only by a value outside the enumerators, such as one from a cast.
    return {};
}

namespace {

ZarnTxSimulationPreview refused(const QString &code, const QString &message)
{
    return {ZarnTxRiskLevel::blocked, QString(), ZarnValidatedChain::unknownInvalid, {code}, {message}};
}

} // namespace

ZarnTxSimulationPreview ZarnTxPreviewAndRiskEngine::simulateAndAssess(const QString &, const QString &recipient, double amount,
                                                                     double fee)
{
    // Looks at the configured id of the test chain, not at the recipient; lower-casing makes the
    // match ignore case.
    if (chains::chainId(ZarnSupportedTestChain::zarnTestnet).trimmed().toLower().contains(QLatin1String("mainnet")))
        return refused(QStringLiteral("MAINNET_BLOCKED"),
                       QString::fromUtf8("Mainnet güvenlik politikası gereği kilitlidir; işlem engellendi."));
    // A NaN fee would pass "not negative" and reach the preview as if it were valid.
    if (!std::isfinite(amount) || !(amount > 0) || !std::isfinite(fee) || fee < 0)
        return refused(QStringLiteral("INVALID_AMOUNT_OR_FEE"), QString::fromUtf8("Geçersiz tutar veya komisyon değeri."));
    const ZarnQrAddressValidationResult v = ZarnQrAndAddressValidator::validateQrOrAddress(recipient);
    // The validator's own code is passed on when it gives one.
    if (!v.valid)
        return refused(v.code.value_or(QStringLiteral("INVALID_ADDRESS")),
                       QString::fromUtf8("Alıcı adresi veya QR kodu geçersiz ya da güvensiz karakterler içeriyor."));
    // Only a warning: the address is valid, so it is returned and the level is not blocked.
    if (v.isBurnOrZero)
        return {ZarnTxRiskLevel::highRiskWarning, v.normalizedAddress, v.chain, {QStringLiteral("BURN_OR_ZERO_ADDRESS")},
                {QString::fromUtf8("Yüksek Risk: Alıcı adresi sıfır/yakım adresi. Gönderilen varlıklar geri alınamaz.")}};
    return {ZarnTxRiskLevel::safe, v.normalizedAddress, v.chain, {}, {}};
}

} // namespace zarn
