#pragma once

#include <QString>
#include <QStringList>

namespace zarn {

// What the send tab plans to send, as it fills the fields.
struct TransferPreflightInput {
    QString recipient;
    QString coin;
    QString network;
    QString assetSymbol;
    QString assetChainSymbol;
    double transferAmount = 0;
    double spendableBalance = 0;
    double price = 0;
    bool clipboardChanged = false;
    bool recipientConfirmed = false;
    bool riskyToken = false;
};

struct TransferPreflightResult {
    QStringList reasons; // blocking reasons in rule order; empty: the send may go ahead
    double valueUsd;     // NaN when it cannot be computed
    bool highValue;      // a finite value of at least 1000

    bool allowed() const { return reasons.isEmpty(); }
};

// Whether a planned send may go ahead. Every rule is evaluated; never throws.
class TransferPreflightPolicy {
public:
    TransferPreflightPolicy() = delete;
    static TransferPreflightResult evaluate(const TransferPreflightInput &input);
};

} // namespace zarn
