/*
 * Holds a fixed list of demo token reports and the choice of one of them, plus a revoked flag that
 * belongs to no single scenario. The reports are built once and shared by all controllers; select
 * only moves an index into them. The router line is not stored but worked out from the selected
 * report through TokenRiskReport::unsafe, and views learn of a new choice or a revocation through
 * changed.
 */
#include "security/token_risk_controller.h"

namespace zarn {
namespace {

TokenRiskReport fixture(const char *assetId, const char *contract, TokenRiskStatus status)
{
    TokenRiskReport r;
    r.assetId = QString::fromLatin1(assetId);
    r.chainLabel = QStringLiteral("EVM-DEMO");
    // Appends an ellipsis character, so "0x1111" is shown as a shortened address.
    r.contract = QString::fromLatin1(contract) + QChar(0x2026);
    r.status = status;
    return r;
}

std::vector<ZarnTokenRiskController::Scenario> makeScenarios()
{
    std::vector<ZarnTokenRiskController::Scenario> out;
    out.push_back({QStringLiteral("Doğrulanamayan token"), fixture("fixture:unknown", "0x0000", TokenRiskStatus::unverified)});
    TokenRiskReport fake = fixture("fixture:fake", "0x1111", TokenRiskStatus::suspicious);
    fake.impersonation = true;
    out.push_back({QStringLiteral("Sahte token"), fake});
    TokenRiskReport trap = fixture("fixture:trap", "0x2222", TokenRiskStatus::blocked);
    trap.honeypot = true;
    out.push_back({QStringLiteral("Honeypot"), trap});
    // The status is verifiedDemo on purpose, so only the taxes make this report unsafe: 25 and 80
    // both reach the policy's limit of 20. The two scenarios below isolate their own flags in the
    // same way.
    TokenRiskReport tax = fixture("fixture:tax", "0x3333", TokenRiskStatus::verifiedDemo);
    tax.buyTaxPercent = 25;
    tax.sellTaxPercent = 80;
    out.push_back({QStringLiteral("Yüksek alış/satış vergisi"), tax});
    TokenRiskReport approval = fixture("fixture:approval", "0x4444", TokenRiskStatus::verifiedDemo);
    approval.unlimitedAllowance = true;
    out.push_back({QStringLiteral("Sınırsız allowance"), approval});
    TokenRiskReport admin = fixture("fixture:admin", "0x5555", TokenRiskStatus::verifiedDemo);
    admin.canMint = admin.canBlacklist = admin.canPause = admin.adminControl = true;
    out.push_back({QStringLiteral("Mint / blacklist / pause / yönetici"), admin});
    return out;
}

} // namespace

ZarnTokenRiskController::ZarnTokenRiskController(QObject *parent) : QObject(parent) {}

const std::vector<ZarnTokenRiskController::Scenario> &ZarnTokenRiskController::scenarios()
{
    static const std::vector<Scenario> all = makeScenarios();
    return all;
}

void ZarnTokenRiskController::select(int index)
{
    // This check keeps m_selected valid, which selected() relies on because it indexes without a
    // check of its own.
    if (index < 0 || index >= int(scenarios().size()))
        return;
    m_selected = index;
    Q_EMIT changed();
}

QString ZarnTokenRiskController::routerLine() const
{
    return selected().report.unsafe() ? QStringLiteral("SMART ROUTER: ENGELLENDİ") : QStringLiteral("SMART ROUTER: YALNIZCA DEMO");
}

void ZarnTokenRiskController::revoke()
{
    // Sets the flag only; the shared scenario reports stay as they were.
    m_revoked = true;
    Q_EMIT changed();
}

} // namespace zarn
