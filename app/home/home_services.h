#pragma once

#include "accounts/relay/cross_device_account_record.h"
#include "chain/node/live_testnet_snapshot.h"
#include "home/home_records.h"
#include "signin/vault_gate_notifiers.h"
#include "wallet/store/secure_key_value_store.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnAssetVaultEngine;

class ZarnCrossDeviceAccountClient;
class ZarnSingleDeviceSessionGuard;
class ZarnKw6BlockchainRpcClient;
class ZarnIndependentWalletKeyStore;
class ZarnLocalLedgerEngine;
class VaultService;
class VaultBiometricGate;
class ZarnAccountSecurityService;

// The signed-in account as the vault gate publishes it; the home reads the current
// values when it needs them and does not listen.
struct ZarnHomeAccountSource {
    std::function<QString()> activeAccountId;   // "default" until an account is known
    std::function<QString()> activeAccountName; // "Ana Hesap" at first
    std::function<std::optional<ZarnCrossDeviceAccountRecord>()> syncedAccountState;

    // Empty members read the vault gate's notifiers.
    QString accountId() const { return activeAccountId ? activeAccountId() : VaultGateNotifiers::activeAccountIdNotifier().value(); }
    QString accountName() const
    {
        return activeAccountName ? activeAccountName() : VaultGateNotifiers::activeAccountNameNotifier().value();
    }
    std::optional<ZarnCrossDeviceAccountRecord> synced() const
    {
        return syncedAccountState ? syncedAccountState() : VaultGateNotifiers::syncedAccountStateNotifier().value();
    }
};

// The custody vault state that travels with the synced record.
class ZarnHomeVaultSync {
public:
    using Json = nlohmann::ordered_json;
    virtual ~ZarnHomeVaultSync() = default;
    virtual void applySyncedVaultState(const QMap<QString, double> &balances, const std::vector<Json> &history) = 0;
    virtual QMap<QString, double> vaultBalances() const = 0;
    virtual std::vector<Json> exportVaultHistoryJson() const = 0;
    // The engine the vault page moves funds in: the one this state is read from, so the
    // page and the wallet tab show one vault. None: the process-wide engine.
    virtual ZarnAssetVaultEngine *custodyEngine() const { return nullptr; }
};

// A custody vault engine: the process-wide one unless another is given.
class ZarnHomeCustodyVaultSync final : public ZarnHomeVaultSync {
public:
    explicit ZarnHomeCustodyVaultSync(ZarnAssetVaultEngine *engine = nullptr);
    void applySyncedVaultState(const QMap<QString, double> &balances, const std::vector<Json> &history) override;
    QMap<QString, double> vaultBalances() const override;
    std::vector<Json> exportVaultHistoryJson() const override;
    ZarnAssetVaultEngine *custodyEngine() const override { return &engine(); }

private:
    ZarnAssetVaultEngine &engine() const;
    ZarnAssetVaultEngine *m_engine;
};

// Holds the last applied vault state in memory.
class ZarnHomeMemoryVaultSync final : public ZarnHomeVaultSync {
public:
    void applySyncedVaultState(const QMap<QString, double> &balances, const std::vector<Json> &history) override
    {
        m_balances = balances;
        m_history = history;
    }
    QMap<QString, double> vaultBalances() const override { return m_balances; }
    std::vector<Json> exportVaultHistoryJson() const override { return m_history; }
    // What a deposit or withdrawal leaves (the custody page's engine).
    void setVaultBalance(const QString &symbol, double amount) { m_balances.insert(symbol, amount); }

private:
    QMap<QString, double> m_balances;
    std::vector<Json> m_history;
};

// Everything the home reaches beyond itself. Null members mean the process-wide
// instance; tests hand their own.
struct ZarnHomeServices {
    ZarnCrossDeviceAccountClient *relay = nullptr;
    ZarnSingleDeviceSessionGuard *sessionGuard = nullptr;
    ZarnKw6BlockchainRpcClient *chain = nullptr;
    ZarnIndependentWalletKeyStore *keyStore = nullptr;
    ZarnLocalLedgerEngine *ledger = nullptr;
    std::shared_ptr<ZarnHomeRecordsStore> records;
    std::shared_ptr<ZarnHomeVaultSync> vault;
    // What the account security centre works with; empty: the home makes its own
    // once (the platform's store and local authentication).
    std::shared_ptr<VaultService> vaultService;
    std::shared_ptr<VaultBiometricGate> biometricGate;
    std::shared_ptr<ZarnAccountSecurityService> accountSecurity;
    // The store the asset preference and the commission rates are read from (the
    // platform's when empty).
    std::optional<SecureKeyValueStore> preferences;
    ZarnHomeAccountSource account;
    // Website sessions of the account that are not revoked.
    std::function<int(const QString &accountId)> connectedWebsiteSessionCount;
    // Ends the application (QCoreApplication::quit when empty).
    std::function<void()> quit;
    // The chain's account of one address's transfers, newest first; empty: the own
    // node's, read as the history page reads it.
    std::function<QCoro::Task<ZarnTestnetHistoryReport>(QString address)> accountTransfers;
};

} // namespace zarn
