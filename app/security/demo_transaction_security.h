#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// Pure helpers of the send flow: how an address is shown, the warning after a paste,
// the fixed token warnings and the test that confirmed details did not change.
class DemoTransactionSecurity {
public:
    DemoTransactionSecurity() = delete;

    // The trimmed address; from 19 characters on its first 10, "…" and its last 8.
    static QString fingerprint(const QString &address);
    // Nothing when there is no current recipient or the paste equals it (both trimmed).
    static std::optional<QString> clipboardWarning(const QString &currentRecipient, const QString &pastedText);
    static QStringList tokenWarnings(const QString &coin, const QString &network);
    // Exact text comparison; the amount is compared as typed.
    static bool unchanged(const QString &recipient, const QString &coin, const QString &network, const QString &amountText,
                          const QString &confirmedRecipient, const QString &confirmedCoin, const QString &confirmedNetwork,
                          const QString &confirmedAmountText);
};

// The caution sentence shown for the chosen network.
class DemoMultiChainSecurity {
public:
    DemoMultiChainSecurity() = delete;
    static QString networkCaution(const QString &network);
};

} // namespace zarn
