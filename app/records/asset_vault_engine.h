#pragma once

#include "frame/seams/balance_map.h"
#include "records/demo_time.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class Clock;

// A refusal of the custody vault; the message is the code ("SMS_CODE_INVALID").
class ZarnVaultError : public std::runtime_error {
public:
    explicit ZarnVaultError(const QString &code) : std::runtime_error(code.toStdString()) {}
    QString code() const { return QString::fromUtf8(what()); }
};
// An amount that is not finite or not above 0.
class ZarnVaultArgumentError : public ZarnVaultError {
public:
    using ZarnVaultError::ZarnVaultError;
};
// A balance or approval that does not allow the operation.
class ZarnVaultStateError : public ZarnVaultError {
public:
    using ZarnVaultError::ZarnVaultError;
};

struct ZarnVaultHistoryEntry {
    DemoTime timestamp;
    QString kind; // "Yatırma" or "Çekim"
    QString symbol;
    double amount = 0;
    std::optional<double> verifiedUsdValue;
    bool dualApprovalUsed = false;
    QString receiptSha256;
    QString status;
};

// One approval code, bound to coin, amount and recipient; owned by the caller.
struct ZarnVaultSmsChallenge {
    QString bindingDigest;
    QString code; // six decimal digits
    bool used = false;

    static QString computeBindingDigest(const QString &recipient, const QString &symbol, double amount);
    bool matchesTransaction(const QString &recipient, const QString &symbol, double amount) const;
};

// The custody vault: a second balance per coin, kept apart from the wallet. Standard
// withdrawals pass up to 100 USD of verified value per process run; everything else
// needs a biometric (or password) approval plus a single-use code bound to the exact
// withdrawal. Nothing is stored on the device: the relay carries balances and history.
class ZarnAssetVaultEngine {
public:
    using Json = nlohmann::ordered_json;

    static constexpr double kStandardLimitUsd = 100;
    // Fixed multiplier of the approval-code counter (below 2^13).
    static constexpr std::uint32_t kCodeMultiplier = 7919;
    static_assert(kCodeMultiplier < (1u << 13));
    static constexpr qint64 kMaxOverviewBytes = 1024 * 1024;

    static ZarnAssetVaultEngine &shared();
    // A fresh engine for tests; the clock defaults to the platform's.
    explicit ZarnAssetVaultEngine(std::shared_ptr<Clock> clock = nullptr);

    double balanceOf(const QString &symbol) const;
    ZarnBalanceMap vaultBalances() const { return m_balances; }
    QList<ZarnVaultHistoryEntry> history() const { return m_history; }
    double cumulativeStandardWithdrawalsUsd() const;
    double totalVaultUsd(const QMap<QString, double> &usdPrices) const;
    bool requiresDualApproval(std::optional<double> usdPrice, double amount) const;

    ZarnVaultSmsChallenge createSmsChallenge(const QString &recipient, const QString &symbol, double amount);
    ZarnVaultHistoryEntry deposit(const QString &symbol, double amount, std::optional<double> usdPrice,
                                  ZarnBalanceMap &wallet);
    ZarnVaultHistoryEntry withdraw(const QString &symbol, double amount, std::optional<double> usdPrice,
                                   ZarnBalanceMap &wallet, const QString &recipient, bool biometricApproved,
                                   ZarnVaultSmsChallenge *challenge, const QString &typedCode);

    Json exportVaultHistoryJson() const;
    void applySyncedVaultState(const QMap<QString, double> &syncedBalances, const std::vector<Json> &syncedHistory);

    // The own test node's vault overview, or nothing on any failure; the body is
    // capped and the whole exchange has a deadline.
    QCoro::Task<std::optional<Json>> callVaultRpc(Json params) const;

    QString _makeReceipt(const QString &kindWord, const QString &symbol, double amount) const;

private:
    Clock &clock() const;

    std::shared_ptr<Clock> m_clock;
    ZarnBalanceMap m_balances;
    QList<ZarnVaultHistoryEntry> m_history;
    std::vector<double> m_standardWithdrawalsUsd;
    qint64 m_codeCounter = 0;
};

} // namespace zarn
