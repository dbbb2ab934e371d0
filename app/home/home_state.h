#pragma once

#include "accounts/relay/cross_device_account_record.h"
#include "accounts/session/session_security_controller.h"
#include "chain/node/live_testnet_snapshot.h"
#include "frame/seams/balance_map.h"
#include "frame/seams/gate_callbacks.h"
#include "home/home_callbacks.h"
#include "home/home_records.h"
#include "home/home_services.h"
#include "mining/unified_ecosystem_bridge.h"
#include "platform/app_lifecycle.h"
#include "wallet/keys/secret_bytes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnCrossDeviceAccountClient;
class ZarnSingleDeviceSessionGuard;
class ZarnKw6BlockchainRpcClient;
class ZarnIndependentWalletKeyStore;
class ZarnLocalLedgerEngine;

// The state of the unlocked home screen and everything it does without widgets:
// navigation history and the exit window, the shared balances and records, the
// periodic refresh (relay pull, chain status, unlock requests, single-device
// heartbeat), the push of the account state and the signing identity. The screen
// rebuilds on rebuilt() and shows the notices it is asked for. Asynchronous steps
// check that the state still exists before they touch it.
class ZarnHomeState final : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kTabCount = 6;
    static constexpr int kHistoryLimit = 20;
    static constexpr qint64 kRefreshMs = 5000;
    static constexpr qint64 kExitWindowUs = 2'000'000;
    static constexpr int kPushedActivities = 50;
    static constexpr int kPulledSummaries = 30;
    // Reads of the chain's account of the wallet's transfers after its balance moved.
    static constexpr int kTransferReadsAfterAMove = 3;
    // Open sends asked about by id in one refresh, the oldest records last.
    static constexpr int kLookupsPerPass = 8;
    static QString placeholderAddress();

    ZarnHomeState(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, ZarnHomeServices services = {}, QObject *parent = nullptr);
    ~ZarnHomeState() override;

    // The start-up steps after the screen's own (language listener, keyboard handler).
    void start();
    bool started() const { return m_started; }

    // Callbacks handed to the pages.
    QCoro::Task<bool> confirm(QString title, QString message);
    void notify(const QString &message);
    // `txId` and `recipient`: a chain send's own references, kept as data beside the text.
    void record(const QString &kind, const QString &coin, const QString &network, const QString &details, double quantity, double fee = 0,
                const QString &status = QStringLiteral("Demo tamamlandı"), const QString &txId = {}, const QString &recipient = {});
    void recordPoolsActivity(const QString &kind, const QString &coin, const QString &network, const QString &details, double amount);
    void recordParticipation(const QString &summary, double amount);
    ZarnNotify notifier();
    ZarnRecordActivity recorder();
    ZarnPoolsActivityRecorder poolsRecorder();
    ZarnParticipationRecorder participationRecorder();
    // `reason`: what the sign-in screen says about a lock the user did not ask for.
    void lock(const QString &reason = {});

    // Navigation.
    int tab() const { return m_tab; }
    int initialTabIndex() const { return m_initialTabIndex; }
    const QList<int> &tabHistory() const { return m_tabHistory; }
    void go(int index);
    void handleRootBackPress();
    bool exitWindowOpen() const { return m_lastRootBackPressUs.has_value(); }
    QString pageKey() const;

    // Preferences of the settings tab.
    bool easyMode() const { return m_easyMode; }
    void setEasyMode(bool easy);
    bool showBalances() const { return m_showBalances; }
    void setShowBalances(bool on);
    bool notificationsOn() const { return m_notificationsOn; }
    void setNotificationsOn(bool on);
    bool advancedSettingsOpen() const { return m_advancedSettingsOpen; }
    void setAdvancedSettingsOpen(bool open);

    // Shared data.
    ZarnBalanceMap &balances() { return m_balances; }
    const std::vector<ZarnHomeActivity> &activities() const { return m_activities; }
    const std::vector<ZarnHomeContact> &contacts() const { return m_contacts; }
    const QStringList &history() const { return m_history; }
    const QMap<QString, double> &commissionRates() const { return m_commissionRates; }
    QString selectedAssetId() const { return m_selectedAssetId; }
    QString selectedAssetSymbol() const { return m_selectedAssetSymbol; }
    QString selectedAssetChain() const { return m_selectedAssetChain; }

    // Local records.
    bool recordsLoaded() const { return m_recordsLoaded; }
    bool recordsLoadFailed() const { return m_recordsLoadFailed; }
    bool recordsLoading() const { return m_recordsLoading; }
    QString recordsErrorType() const { return m_recordsErrorType; }
    QCoro::Task<void> loadEncryptedMetadata();
    void persistDemoData();
    void syncHistorySummariesFromActivities();
    void addContact(const ZarnHomeContact &contact);
    void removeContact(const ZarnHomeContact &contact);
    // Saves the restored lists first; the home's lists change only when that worked.
    QCoro::Task<void> restoreBackup(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts);

    // Accounts.
    QString canonicalSyncAccountId() const;
    QString activeAccountId() const;
    // The display id for an account id and a wallet address.
    static QString displayAccountId(const QString &accountId, const QString &walletAddress);
    QString activeAccountName() const;
    QString rawActiveAccountName() const;

    // Sync and chain status.
    QCoro::Task<void> pullLiveCrossDevicePortfolio();
    void startPull();
    QCoro::Task<void> refreshKw6BlockchainConnectionStatus();
    void startStatusRefresh();
    void applySyncedCrossDeviceState();
    // True when the home shows something else afterwards.
    bool applyCrossDeviceRecordToUi(const ZarnCrossDeviceAccountRecord &record);
    QCoro::Task<void> pushLiveCrossDevicePortfolio();
    void startPush();
    QCoro::Task<void> initBackgroundSigningIdentity();
    QCoro::Task<void> enforceSingleActiveDeviceOnResume();
    void startHeartbeat();
    void tick();
    void handleLifecycle(AppLifecycleState state);
    // The custody vault page moved funds or synced: rebuild and push.
    void custodyVaultChanged();
    // A change made on this device that a pull begun earlier must not undo.
    void noteLocalChange();
    // The exchange tab removed an open-order line.
    void removeOpenOrderLine(int index);
    void addOpenOrderLine(const QString &line);
    // A summary line of a local trade or swap, newest first.
    // Puts a line at the head of the history and notes when it happened.
    void prependHistoryLine(const QString &line);
    // When the history line happened: noted when it was added here, else the time of the
    // activity it summarises; nothing for a line that came from another device.
    std::optional<DemoTime> historyTime(const QString &line) const;
    // The exact amount, in 1e-8 units, of the record a summary line stands for: the line
    // itself keeps four places.
    std::optional<qint64> historyAtomic(const QString &line) const;

    // The chain's last connected account of this wallet's transfers (receives, grants and
    // sends alike); what the wallet tab's recent list shows besides the local lines.
    const std::optional<ZarnTestnetHistoryReport> &accountTransfers() const { return m_accountTransfers; }
    // Reads it again and settles the sends whose outcome was not known from it.
    QCoro::Task<void> readAccountTransfers();
    void startTransfersRead();
    bool hasUnsettledSends() const;
    // Writes the records and waits until they are stored (before the window closes);
    // false when the store refused them.
    QCoro::Task<bool> saveRecordsNow();

    bool pullRunning() const { return m_pullRunning; }
    // Operations started and not yet finished (the refresh loop aside); outlives the state.
    std::shared_ptr<const int> inFlight() const { return m_inFlight; }
    bool heartbeatRunning() const { return m_heartbeatRunning; }

    QString walletAddress() const { return m_walletAddress; }
    QString publicKeyHex() const { return m_publicKeyHex; }
    const SecretBytes &signingSeed() const { return m_signingSeed; }
    const QStringList &knownAddresses() const { return m_knownAddresses; }
    qint64 lastSyncEpoch() const { return m_lastSyncEpoch; }
    const QMap<QString, double> &lockedBalances() const { return m_lockedBalances; }
    const std::vector<Json> &openOrders() const { return m_openOrders; }
    const QStringList &openOrderLines() const { return m_openOrderLines; }
    bool relayUnreachable() const { return m_relayUnreachable; }
    int pendingUnlockCount() const { return m_pendingUnlockCount; }
    const QSet<QString> &seenUnlockRequestIds() const { return m_seenUnlockRequestIds; }
    QString registeredAddressKey() const { return m_registeredAddressKey; }
    bool genesisVerified() const { return m_genesisVerified; }
    bool addressRegistered() const { return m_addressRegistered; }
    bool chainConnected() const { return m_chainConnected; }
    QString relayEndpoint() const { return m_relayEndpoint; }
    std::optional<double> onChainBalance() const { return m_onChainBalance; }
    qint64 chainHeight() const { return m_chainHeight; }
    // What the custody vault holds of a coin, as last synced or moved on this device.
    double vaultHeld(const QString &symbol) const;
    // The vault's holdings at the coin table's prices (the vault page's total).
    double vaultValueUsd() const;
    // This wallet's ZARN on the chain outside the custody vault; 0 while not connected.
    double walletZarn() const;
    // What the wallet holds of a coin outside the vault, as the wallet tab shows it: ZARN
    // from the chain (walletZarn), every other coin from the balance map.
    double walletAmount(const QString &symbol) const;
    double legacyZarnBalance() const { return m_legacyZarnBalance; }
    double legacyUsdtBalance() const { return m_legacyUsdtBalance; }
    QString legacyAddress() const { return m_legacyAddress; }

    ZarnSessionSecurityController &sessionController() { return m_sessionController; }
    ZarnUnifiedEcosystemBridge &ecosystemBridge() { return m_ecosystemBridge; }
    ZarnHomeVaultSync &vault() { return *m_services.vault; }
    const ZarnHomeServices &services() const { return m_services; }
    ZarnCrossDeviceAccountClient &relay() const;
    ZarnKw6BlockchainRpcClient &chain() const;
    int connectedWebsiteSessionCount() const;

    // Every rebuild the state asked for.
    int rebuildCount() const { return m_rebuilds; }
    void rebuild();

    // The open-order display line of one order map.
    static QString openOrderLine(const Json &order);

Q_SIGNALS:
    void rebuilt();
    // A transient notice with this (already translated) text, replacing the shown one.
    void noticeRequested(QString text);
    // The persistent notice of new vault-unlock requests, with its action.
    void unlockNoticeRequested();
    void scrollToTopRequested();
    void focusClearRequested();

private:
    // The send tab's flow works on the home's balances, chain fields and records.
    friend class ZarnSendFlow;
    ZarnSingleDeviceSessionGuard &sessionGuard() const;
    ZarnIndependentWalletKeyStore &keyStore() const;
    ZarnLocalLedgerEngine &ledger() const;
    QCoro::Task<void> refreshLoop();
    QCoro::Task<void> pullPass();
    void startTracked(QCoro::Task<void> task, const QString &origin);
    QCoro::Task<void> readStoredPreferences();
    // An amount the chain reported for the wallet's address: the balance map keeps it less
    // what the custody vault holds of the coin, as a deposit left it; true on a change.
    bool applyChainAmount(const QString &symbol, double chainAmount);
    // The sends whose outcome was not known, made final or refused as the chain says;
    // true when a record changed.
    bool settleUnsettledSends(const ZarnTestnetHistoryReport &report);
    QCoro::Task<void> registerAddress(QString accountId, QString address, QString username, bool afterDiscovery);
    void applyStatus(const Json &status, const QString &accountId);
    void applyUnlockRequests(const Json &answer);
    QCoro::Task<void> fetchStatusAndApply(QString accountId);
    QCoro::Task<void> statusRefreshPass();
    QCoro::Task<void> accountTransfersPass();
    // The open sends are settled by what the chain says of each: asked by id, or found in
    // its account of the wallet's transfers.
    void startSettling();
    QCoro::Task<void> settlementLookups();
    void replaceSummaryLine(const QString &before, const QString &after);
    qint64 nowSec() const;

    ZarnConfirm m_confirm;
    ZarnOnLock m_onLock;
    int m_initialTabIndex;
    ZarnHomeServices m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
    bool m_started = false;
    QMetaObject::Connection m_lifecycleConnection;

    ZarnSessionSecurityController m_sessionController;
    ZarnUnifiedEcosystemBridge m_ecosystemBridge;

    int m_tab = 0;
    QList<int> m_tabHistory;
    std::optional<qint64> m_lastRootBackPressUs;
    bool m_easyMode = true;
    bool m_showBalances = true;
    bool m_notificationsOn = true;
    bool m_advancedSettingsOpen = false;

    ZarnBalanceMap m_balances;
    std::vector<ZarnHomeActivity> m_activities;
    std::vector<ZarnHomeContact> m_contacts;
    QStringList m_history;
    QHash<QString, DemoTime> m_historyTimes;
    QMap<QString, double> m_commissionRates;
    QString m_selectedAssetId = QStringLiteral("zarn:native");
    QString m_selectedAssetSymbol = QStringLiteral("ZARN");
    QString m_selectedAssetChain = QStringLiteral("ZARN");
    // Counts the user's own picks: a stored choice read later must not undo one.
    int m_assetPicks = 0;

    bool m_recordsLoaded = false;
    bool m_recordsLoadFailed = false;
    bool m_recordsLoading = false;
    QString m_recordsErrorType;

    QString m_walletAddress;
    QString m_publicKeyHex;
    SecretBytes m_signingSeed;
    QStringList m_knownAddresses;
    qint64 m_lastSyncEpoch = 0;
    QMap<QString, double> m_lockedBalances;
    std::vector<Json> m_openOrders;
    QStringList m_openOrderLines;
    bool m_relayUnreachable = false;
    int m_pendingUnlockCount = 0;
    QSet<QString> m_seenUnlockRequestIds;
    QString m_registeredAddressKey;
    bool m_genesisVerified = false;
    bool m_addressRegistered = false;
    bool m_chainConnected = false;
    QString m_relayEndpoint;
    std::optional<double> m_onChainBalance;
    qint64 m_chainHeight = 0;
    double m_legacyZarnBalance = 0;
    double m_legacyUsdtBalance = 0;
    QString m_legacyAddress;

    // Local changes since the home started and the second of the last one.
    quint64 m_localChanges = 0;
    qint64 m_lastLocalChangeSec = 0;
    bool m_pullRunning = false;
    bool m_pullAgain = false;
    bool m_heartbeatRunning = false;
    bool m_statusRunning = false;
    bool m_statusAgain = false;
    std::optional<ZarnTestnetHistoryReport> m_accountTransfers;
    int m_transferReadsDue = 0;
    bool m_transfersRunning = false;
    bool m_transfersAgain = false;
    bool m_lookupsRunning = false;
    int m_rebuilds = 0;
};

} // namespace zarn
