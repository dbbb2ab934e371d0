#pragma once

#include "accounts/session/single_device_session_guard.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "mining/mobile_hybrid_mining_engine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// State and operations of the participation tab: PoW mining and PoS participation of
// the own test coin under the device guard. Everything is kept in memory; the view
// renders it and calls the operations. Every continuation checks that the controller
// still exists.
class ZarnParticipationHubController : public QObject {
    Q_OBJECT
public:
    using Json = ZarnKw6BlockchainRpcClient::Json;
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message)>;
    using Notify = std::function<void(QString message)>;
    using Recorded = std::function<void(QString summary, double coins)>;
    using SessionCheck = std::function<QCoro::Task<ZarnSingleDeviceSessionCheckResult>()>;

    struct Params {
        double availableBalance = 0;
        QString walletAddress;
        ZarnKw6BlockchainRpcClient *rpcClient = nullptr; // the process-wide client when null
        Confirm confirm;
        Notify notify;
        Recorded onParticipationRecorded;
        QString actingAccount;     // the account the session guard checks
        SessionCheck sessionCheck; // tests replace the guard; null: the process-wide guard
    };

    static constexpr int kHistoryShown = 8;
    static constexpr std::chrono::seconds kPollInterval{15};

    explicit ZarnParticipationHubController(Params params, QObject *parent = nullptr);
    ~ZarnParticipationHubController() override;

    // The first refresh and the 15 s safety poll.
    void start();

    // Operations (each also runs detached from the view's buttons).
    QCoro::Task<void> refreshFromNode();
    QCoro::Task<void> pollPeriodicTelemetrySafety();
    QCoro::Task<void> startPow();
    QCoro::Task<void> stopPow();
    QCoro::Task<void> startPos();
    QCoro::Task<void> stopPos();
    QCoro::Task<std::optional<Json>> callRpc(QString method, Json params);
    // The same call, and when the node refused it, the code it named ("error"'s
    // "data"."error_code", or a text "code").
    struct RpcOutcome {
        std::optional<Json> result;
        QString errorCode;
    };
    QCoro::Task<RpcOutcome> callRpcOutcome(QString method, Json params);
    // The node's refusal of a start with no signed-in account to pay.
    static constexpr char kNoPayoutAccountCode[] = "MINING_PAYOUT_ACCOUNT_UNKNOWN";
    // Whom mining is started and stopped for: the wallet's address, as the refresh names it.
    QString miningAccount() const;

    // The home's balance and address as they change; a new address refreshes.
    void updateWallet(double availableBalance, const QString &walletAddress);
    void setMode(ZarnMobileMiningMode mode);
    void setSelectedTab(int tab);
    void setStakeText(const QString &text) { m_stakeText = text; }

    // What the view shows.
    const Params &params() const { return m_params; }
    int selectedTab() const { return m_selectedTab; }
    ZarnMobileMiningMode mode() const { return m_mode; }
    bool refreshing() const { return m_refreshing; }
    bool nodeConnected() const { return m_nodeConnected; }
    bool powActive() const { return m_powActive; }
    bool posActive() const { return m_posActive; }
    double hashrateHps() const { return m_hashrateHps; }
    double stakedAmount() const { return m_stakedAmount; }
    double lockedBalance() const { return m_lockedBalance; }
    double verifiedReward() const { return m_verifiedReward; }
    const QString &stakeText() const { return m_stakeText; }
    const QStringList &history() const { return m_history; }
    const std::optional<ZarnCanonicalMiningRewardSnapshot> &rewardSnapshot() const { return m_rewardSnapshot; }
    const std::optional<ZarnDeviceHealthTelemetry> &telemetry() const { return m_telemetry; }
    const std::optional<ZarnMobileEnergyEfficiencyProfile> &energyProfile() const { return m_energyProfile; }
    const std::optional<nlohmann::ordered_json> &workReadiness() const { return m_workReadiness; }

    QString localizedNodeStatusLabel() const;
    // Empty until both a telemetry reading and a profile are known.
    // The device's state and what participation does in it, in words; the profile's
    // code (for support) separately.
    QString energyLine() const;
    QString energyCode() const;
    // What the guard could not check on this machine (no battery, no sensor); empty
    // when every value was read.
    QString telemetryNote() const;
    QString parityText() const;
    static QString hashRateText(double hps);
    double pendingRewards() const;

Q_SIGNALS:
    void changed();

private:
    ZarnKw6BlockchainRpcClient &kw6() const;
    QCoro::Task<bool> sessionAllows();
    QCoro::Task<void> pollLoop();
    void pushHistory(const QString &line);
    void notify(const QString &message) const;
    // PoW stopped by the app (guard, teardown): the node is told too.
    void stopNodeMining();

    Params m_params;
    int m_selectedTab = 1;
    ZarnMobileMiningMode m_mode = ZarnMobileMiningMode::posPrimary;
    std::optional<ZarnCanonicalMiningRewardSnapshot> m_rewardSnapshot;
    std::optional<ZarnDeviceHealthTelemetry> m_telemetry;
    std::optional<ZarnMobileEnergyEfficiencyProfile> m_energyProfile;
    std::optional<nlohmann::ordered_json> m_workReadiness;
    bool m_refreshing = false;
    bool m_nodeConnected = false;
    std::optional<QString> m_chainId;
    std::optional<qint64> m_height;
    std::optional<QString> m_nodeUserLabel;
    bool m_powActive = false;
    double m_hashrateHps = 0;
    bool m_posActive = false;
    double m_stakedAmount = 0;
    double m_lockedBalance = 0;
    double m_verifiedReward = 0;
    QString m_stakeText = QStringLiteral("100");
    QStringList m_history;
    bool m_started = false;
    QString m_minedFor; // the account of the last start the node accepted
};

} // namespace zarn
