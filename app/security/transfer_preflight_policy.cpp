/*
 * Runs a planned transfer through a fixed list of rules and gathers a reason for each one that
 * fails, then works out the transfer's value. No rule ends the run early, so the caller can show
 * all the problems at once. A high value is only flagged and does not block.
 */
#include "security/transfer_preflight_policy.h"

#include <cmath>
#include <limits>

namespace zarn {

namespace {

bool finite(double v) { return std::isfinite(v); }

} // namespace

TransferPreflightResult TransferPreflightPolicy::evaluate(const TransferPreflightInput &in)
{
    QStringList reasons;
    // All four symbols must be equal, so only a coin sent on the network of the same name passes.
    // USDT is refused even when the four agree.
    if (in.coin != in.assetSymbol || in.network != in.assetChainSymbol || in.network != in.coin || in.coin == QLatin1String("USDT"))
        reasons << QString::fromUtf8("Ağ / varlık kimliği uyuşmuyor veya bu transferde desteklenmiyor");
    if (in.recipient.trimmed().isEmpty())
        reasons << QString::fromUtf8("Alıcı adresi boş");
    if (!finite(in.transferAmount) || !(in.transferAmount > 0))
        reasons << QString::fromUtf8("Geçersiz tutar");
    // A NaN amount compares false here, so it is reported as an invalid amount and not as a low
    // balance too.
    if (!finite(in.spendableBalance) || in.spendableBalance < 0 || in.transferAmount > in.spendableBalance)
        reasons << QString::fromUtf8("Yetersiz bakiye");
    if (in.riskyToken)
        reasons << QString::fromUtf8("Token kimliği doğrulanmadı veya riskli");
    if (in.clipboardChanged)
        reasons << QString::fromUtf8("Panodan gelen adres değişikliği yeniden doğrulanmalı");
    if (!in.recipientConfirmed)
        reasons << QString::fromUtf8("Alıcı ve ağ onayı gerekli");
    if (!finite(in.price) || !(in.price > 0))
        reasons << QString::fromUtf8("Fiyat geçersiz");
    const double value = finite(in.transferAmount) && finite(in.price) ? in.transferAmount * in.price
                                                                        : std::numeric_limits<double>::quiet_NaN();
    // Two finite factors can still overflow to infinity, so the product is tested again.
    if (!finite(value) || value < 0)
        reasons << QString::fromUtf8("İşlem değeri hesaplanamadı");
    // An amount of 2 at a price of 600 gives 1200 and is marked as high value; 1000 itself also
    // counts.
    return {reasons, value, finite(value) && value >= 1000};
}

} // namespace zarn
