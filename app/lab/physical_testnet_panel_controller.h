#pragma once

#include "lab/c49_canonical_client.h"
#include "lab/isolated_c49_contract_server.h"
#include "lab/multi_chain_testnet_hub.h"
#include "lab/testnet_transaction_engine.h"
#include "markets/durable_wallet_dex_journal.h"
#include "markets/shared_native_dex_bridge.h"
#include "markets/unified_wallet_dex_product_coordinator.h"
#include "markets/wallet_dex_financial_ledger.h"
#include "mining/mobile_desktop_pairing_controller.h"
#include "security/token_allowance_guard.h"
#include "security/tx_preview_and_risk_engine.h"
#include "security/tx_risk_simulation_engine.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// One entry of the lab's fixed list of integrations that wait on something outside it.
struct ZarnExternalIntegrationBlocker {
    QString id;
    QString owner;
    QString text;

    static const std::vector<ZarnExternalIntegrationBlocker> &all();
};

// State and actions of the test-network lab page. It composes, for its own lifetime,
// a private set of in-memory engines: nothing reaches a network and nothing is kept
// after the page closes. Every action that changes what the cards show emits changed().
class ZarnPhysicalTestnetPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSyntheticSeedAtomic = 250LL * 100'000'000;
    static constexpr const char *kObservedSpender = "0x1111111111111111111111111111111111111111";
    static constexpr const char *kObservedToken = "zarn-testnet-lab-1:ZARN";
    static QString initialEnvelopePreview();

    ZarnPhysicalTestnetPanelController(QString accountId, QString labSenderAddress, QObject *parent = nullptr);
    ~ZarnPhysicalTestnetPanelController() override;

    const QString &accountId() const { return m_accountId; }
    const QString &labSenderAddress() const { return m_labSenderAddress; }
    const ZarnLiveTestnetSnapshot &testnetSnapshot() const { return m_testnetSnap; }
    const ZarnLiveBalanceHistorySnapshot &balanceSnapshot() const { return m_balanceSnap; }

    // The send card's two fields; typing does not rebuild.
    const QString &recipientText() const { return m_recipientText; }
    const QString &amountText() const { return m_amountText; }
    void setRecipientText(const QString &text) { m_recipientText = text; }
    void setAmountText(const QString &text) { m_amountText = text; }

    // Send preview and synthetic transactions.
    void runDryRunPreview();
    void setSyntheticApproved(bool approved) { m_syntheticApproved = approved; }
    void submitSyntheticTx();
    void confirmLastSyntheticTx();
    void rejectLastSyntheticTx();
    const std::optional<ZarnTxSimulationPreview> &lastPreview() const { return m_lastPreview; }
    bool poisoningWarning() const { return m_poisoningWarning; }
    bool syntheticApproved() const { return m_syntheticApproved; }
    const std::optional<ZarnLabTxReceipt> &lastReceipt() const { return m_lastReceipt; }
    const std::optional<QString> &syntheticError() const { return m_syntheticError; }
    qint64 syntheticCounter() const { return m_syntheticCounter; }
    const ZarnTestnetTransactionEngine &syntheticEngine() const { return *m_syntheticEngine; }
    // At most the five newest receipts, newest first.
    QList<ZarnLabTxReceipt> recentReceipts() const;

    // Order journal.
    void placeDurableDexOrder();
    void fillActiveDexOrder();
    void cancelActiveDexOrder();
    void setDexStatusFilter(std::optional<ZarnDexOrderStatus> filter);
    const ZarnDurableWalletDexJournal &journal() const { return *m_journal; }
    const ZarnWalletDexFinancialLedger &ledger() const { return *m_ledger; }
    const ZarnUnifiedWalletDexProductCoordinator &coordinator() const { return *m_coordinator; }
    const std::optional<QString> &dexError() const { return m_dexError; }
    const std::optional<QString> &activeDexOrderId() const { return m_activeDexOrderId; }
    const std::optional<ZarnDexOrderStatus> &dexStatusFilter() const { return m_dexStatusFilter; }
    qint64 dexCounter() const { return m_dexCounter; }
    // Orders still open or partly filled.
    qint64 pendingDexOrderCount() const;

    // Allowances.
    const ZarnTokenAllowanceGuard &allowanceGuard() const { return m_allowanceGuard; }
    void revokeAllowance(const QString &spender, const QString &tokenId);

    // Multichain.
    ZarnSupportedTestChain selectedChain() const { return m_selectedChain; }
    void selectChain(ZarnSupportedTestChain chain);
    const ZarnMultiChainTestnetHub &multiChainHub() const { return m_multiChainHub; }
    ZarnMultiChainBalanceSnapshot selectedBalance() const;
    ZarnMultiChainFeePreview selectedFee() const;
    // The simulation over the snapshot and fee a card showed.
    void simulateRisk(const ZarnMultiChainBalanceSnapshot &balance, const ZarnMultiChainFeePreview &fee);
    const std::optional<ZarnTxRiskSimulationReport> &riskReport() const { return m_riskReport; }
    static QString riskRecipientFor(ZarnSupportedTestChain chain);

    // Contract client. The task fails with the client's error and then changes nothing.
    QCoro::Task<void> requestFaucet();
    const boost::multiprecision::cpp_int &c49BalanceAtomic() const { return m_c49BalanceAtomic; }
    const std::optional<QString> &lastFaucetTxHash() const { return m_lastFaucetTxHash; }

    // Desktop pairing. Signing fails with the pairing controller's error and then changes nothing.
    void pairDesktop();
    QCoro::Task<void> signDesktopSwap();
    void revokeDesktopSession();
    // The session shown, as the pairing controller holds it now.
    const ZarnPairedDesktopSession *pairedSession() const;
    bool canSignDesktop() const;
    const std::optional<QString> &sharedTxId() const { return m_sharedTxId; }
    // In Turkish; the card shows shownEnvelopePreview().
    QString envelopePreview() const { return m_envelopePreview.turkish(); }
    const ZarnDeferredText &shownEnvelopePreview() const { return m_envelopePreview; }
    qint64 pairingCounter() const { return m_pairingCounter; }
    const ZarnSharedNativeDexBridge &nativeDexBridge() const { return *m_nativeDexBridge; }
    static QString pairingLink(qint64 n);

signals:
    void changed();

private:
    const QString m_accountId;
    const QString m_labSenderAddress;

    QString m_recipientText;
    QString m_amountText = QStringLiteral("25.0");

    // Composed once, in this order, and never replaced.
    std::unique_ptr<ZarnFaultInjectableJournalStorage> m_journalStorage;
    std::unique_ptr<ZarnWalletDexFinancialLedger> m_ledger;
    std::unique_ptr<ZarnDurableWalletDexJournal> m_journal;
    std::unique_ptr<ZarnUnifiedWalletDexProductCoordinator> m_coordinator;
    ZarnTokenAllowanceGuard m_allowanceGuard;
    ZarnMultiChainTestnetHub m_multiChainHub;
    // Shared with running faucet and signing tasks, which may outlive the page.
    std::shared_ptr<ZarnIsolatedC49ContractServer> m_c49Server;
    std::shared_ptr<ZarnC49CanonicalClient> m_c49Client;
    std::shared_ptr<ZarnMobileDesktopPairingController> m_pairingController;
    std::shared_ptr<ZarnSharedNativeDexBridge> m_nativeDexBridge;
    std::unique_ptr<ZarnTestnetTransactionEngine> m_syntheticEngine;
    ZarnLiveTestnetSnapshot m_testnetSnap;
    ZarnLiveBalanceHistorySnapshot m_balanceSnap;

    std::optional<ZarnTxSimulationPreview> m_lastPreview;
    bool m_syntheticApproved = false;
    std::optional<ZarnLabTxReceipt> m_lastReceipt;
    std::optional<QString> m_syntheticError;
    qint64 m_syntheticCounter = 0;
    bool m_poisoningWarning = false;

    qint64 m_dexCounter = 0;
    std::optional<QString> m_activeDexOrderId;
    std::optional<QString> m_dexError;
    std::optional<ZarnDexOrderStatus> m_dexStatusFilter;

    ZarnSupportedTestChain m_selectedChain = ZarnSupportedTestChain::ethereumTestnet;
    std::optional<ZarnTxRiskSimulationReport> m_riskReport;

    boost::multiprecision::cpp_int m_c49BalanceAtomic = 0;
    std::optional<QString> m_lastFaucetTxHash;

    std::optional<QString> m_pairedSessionId;
    std::optional<QString> m_sharedTxId;
    ZarnDeferredText m_envelopePreview{initialEnvelopePreview()};
    qint64 m_pairingCounter = 0;
};

} // namespace zarn
