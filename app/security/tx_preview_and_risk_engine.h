#pragma once

#include "wallet/assets/qr_and_address_validator.h"

#include <QString>
#include <QStringList>

namespace zarn {

enum class ZarnTxRiskLevel { safe, highRiskWarning, blocked };

// The member name ("highRiskWarning"), shown to the user as it is.
QString memberName(ZarnTxRiskLevel level);

struct ZarnTxSimulationPreview {
    ZarnTxRiskLevel level;
    QString recipient;        // normalised; empty when blocked
    ZarnValidatedChain chain; // unknownInvalid when blocked
    QStringList codes;
    QStringList messages;     // Turkish, one per code
};

// Gates a preview: main-network configuration, amount and fee, then the recipient.
class ZarnTxPreviewAndRiskEngine {
public:
    ZarnTxPreviewAndRiskEngine() = delete;
    // The symbol plays no part in the decision.
    static ZarnTxSimulationPreview simulateAndAssess(const QString &assetSymbol, const QString &recipient, double amount,
                                                     double fee);
};

} // namespace zarn
