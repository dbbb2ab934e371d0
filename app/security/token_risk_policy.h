#pragma once

#include <QString>
#include <QStringList>

namespace zarn {

enum class TokenRiskStatus { verifiedDemo, unverified, suspicious, blocked };

// The risk facts of one token. Immutable once made.
struct TokenRiskReport {
    QString assetId;
    QString chainLabel;
    QString contract;
    TokenRiskStatus status = TokenRiskStatus::unverified;
    bool honeypot = false;
    double buyTaxPercent = 0;
    double sellTaxPercent = 0;
    bool unlimitedAllowance = false;
    bool canMint = false;
    bool canBlacklist = false;
    bool canPause = false;
    bool adminControl = false;
    bool impersonation = false;

    bool unsafe() const;
    // In a fixed order; a negative or non-finite tax is unsafe but warns nothing.
    QStringList warnings() const;
};

class TokenRiskPolicy {
public:
    TokenRiskPolicy() = delete;

    // The eight built-in demo ids (compared exactly) are verified; anything else is not.
    static TokenRiskReport forDemoAsset(const QString &assetId);
    // Router quotes only for an allowed pool of two safe built-in tokens.
    static bool routerAllows(bool customTokenInvolved, const TokenRiskReport &fromReport, bool poolAllowed,
                             const TokenRiskReport &toReport);
};

} // namespace zarn
