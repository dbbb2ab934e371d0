/*
 * Decides whether a token report is unsafe, puts the reasons into words, and tells whether the
 * router may quote a pair. forDemoAsset builds a report from an id alone, and routerAllows then
 * asks both reports for unsafe(). Safety is judged by exclusion: a report passes only with the
 * verifiedDemo status, no risk flag and two valid taxes below the limit.
 */
#include "security/token_risk_policy.h"

#include "security/double_text.h"

#include <cmath>

namespace zarn {

namespace {

// In percent and inclusive: 20 counts as high, 19.9 does not.
constexpr double kHighTax = 20;

constexpr const char *kBuiltInIds[] = {
    "zarn:native",  "bitcoin:native", "eip155:1/native",  "eip155:56/native", "solana:mainnet/native",
    "eip155:1/usdt", "eip155:56/usdt", "solana:mainnet/usdt",
};

// Needed beside the limit check because NaN >= 20 and -5 >= 20 are both false, so such taxes would
// otherwise pass as low.
bool taxInvalid(double tax) { return !std::isfinite(tax) || tax < 0; }

} // namespace

bool TokenRiskReport::unsafe() const
{
    return status != TokenRiskStatus::verifiedDemo || honeypot || buyTaxPercent >= kHighTax || sellTaxPercent >= kHighTax
           || unlimitedAllowance || canMint || canBlacklist || canPause || adminControl || impersonation
           || taxInvalid(buyTaxPercent) || taxInvalid(sellTaxPercent);
}

// Tests the same flags and tax limit as unsafe(), so a new risk flag has to be added to both.
// Taxes of 25 and 80 on a verified report give two lines, buying first.
QStringList TokenRiskReport::warnings() const
{
    QStringList out;
    if (status != TokenRiskStatus::verifiedDemo)
        out << QString::fromUtf8("Kimlik / sözleşme doğrulanamadı");
    if (impersonation)
        out << QString::fromUtf8("Taklit isim veya sembol şüphesi");
    if (honeypot)
        out << QString::fromUtf8("Satış engeli (honeypot) senaryosu");
    if (buyTaxPercent >= kHighTax)
        out << QString::fromUtf8("Yüksek alış vergisi: %") + shortestDoubleText(buyTaxPercent);
    if (sellTaxPercent >= kHighTax)
        out << QString::fromUtf8("Yüksek satış vergisi: %") + shortestDoubleText(sellTaxPercent);
    if (unlimitedAllowance)
        out << QString::fromUtf8("Sınırsız harcama izni");
    if (canMint)
        out << QString::fromUtf8("Yeni token basma (mint) yetkisi");
    if (canBlacklist)
        out << QString::fromUtf8("Kara liste yetkisi");
    if (canPause)
        out << QString::fromUtf8("İşlem durdurma (pause) yetkisi");
    if (adminControl)
        out << QString::fromUtf8("Yönetici kontrolü");
    return out;
}

TokenRiskReport TokenRiskPolicy::forDemoAsset(const QString &assetId)
{
    // Starts as unverified by default, so an id that matches nothing in the list comes back
    // unsafe, with empty chain and contract.
    TokenRiskReport report;
    report.assetId = assetId;
    for (const char *id : kBuiltInIds) {
        if (assetId == QLatin1String(id)) {
            report.chainLabel = QStringLiteral("built-in-demo");
            report.contract = QStringLiteral("builtin:") + assetId;
            report.status = TokenRiskStatus::verifiedDemo;
            break;
        }
    }
    return report;
}

bool TokenRiskPolicy::routerAllows(bool customTokenInvolved, const TokenRiskReport &fromReport, bool poolAllowed,
                                   const TokenRiskReport &toReport)
{
    return poolAllowed && !customTokenInvolved && !fromReport.unsafe() && !toReport.unsafe();
}

} // namespace zarn
