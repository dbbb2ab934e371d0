#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

struct SignedZarnTransaction;

struct ZarnBlockReceipt {
    qint64 height = 0;
    QString blockHash; // first 32 characters of the tx id + height as 32 hex digits
};

struct ZarnFeeDistribution409 {
    std::vector<std::pair<QString, qint64>> shares; // founder order
    qint64 foundersTotalUnits = 0;
    qint64 securityContributionUnits = 0;
};

// What the ledger applies once a transaction's signature has been checked.
struct ZarnLedgerTransfer {
    QString sender;
    QString recipient;
    qint64 amountUnits = 0;
    qint64 feeUnits = 0;
    qint64 nonce = 0;
    QString txId;
};

// In-memory reference of the own chain's transfer rules: balances and nonces by
// address, one block per transaction, founder fee split, block reward, vesting.
class ZarnLocalLedgerEngine {
public:
    static constexpr const char *kGenesisDemoAccount = "ZARN1c000000000000000000000000000000000000000";
    static constexpr const char *kSecurityContributionAccount = "ZARN1a000000000000000000000000000000000000000";
    static constexpr qint64 kGenesisUnits = 1'300'000'000'000'000;
    static constexpr qint64 kUnitsPerCoin = 100'000'000;
    static constexpr qint64 kPhase2Height = 103'636'800;
    static constexpr const char *kNetworkId = "zarn-mainnet-v1";
    static const std::vector<QString> &founderAccounts();

    ZarnLocalLedgerEngine();

    void ensureInitialUserBalance(const QString &address, qint64 units);
    qint64 balanceUnitsOf(const QString &address) const;
    double balanceZarnOf(const QString &address) const;
    qint64 nonceOf(const QString &address) const;
    qint64 height() const { return m_height; }
    const std::vector<ZarnBlockReceipt> &receipts() const { return m_receipts; }
    const std::map<QString, qint64> &balances() const { return m_balances; }

    // Verifies the signature for the expected network, then applies it.
    QCoro::Task<ZarnBlockReceipt> submitSignedTransaction(SignedZarnTransaction transaction,
                                                          QString expectedNetworkId,
                                                          std::optional<qint64> heightOverride);
    // Applies an already verified transfer; all or nothing.
    ZarnBlockReceipt applyVerifiedTransfer(const ZarnLedgerTransfer &transfer,
                                           std::optional<qint64> heightOverride);

    static qint64 maxBlockRewardUnits(qint64 height);
    static ZarnFeeDistribution409 feeDistribution(qint64 feeUnits, qint64 height);
    static nlohmann::ordered_json founderVestingAtHeight(qint64 height);
    static QString blockHashFor(const QString &txId, qint64 height);

private:
    std::map<QString, qint64> m_balances;
    std::map<QString, qint64> m_nonces;
    std::vector<ZarnBlockReceipt> m_receipts; // newest first
    qint64 m_height = 1;
};

// Start-up hook that seeds demo accounts from the environment; this build seeds nothing.
struct ZarnTestnetDemoSeedResult {
    int seededAccounts = 0;
};

class ZarnTestnetDemoAccountSeeder {
public:
    static QCoro::Task<std::optional<ZarnTestnetDemoSeedResult>> seedFromEnvironmentIfEnabled();
};

} // namespace zarn
