/*
 * Declares the state object behind the hub screen: the screen calls a setter or action, the object
 * updates its fields and emits changed(), and the screen reads the getters again. The signal
 * carries no data, so a listener has to refresh everything it shows.
 */
#pragma once

#include "frame/l10n/deferred_text.h"
#include "security/canonical_tx_kind.h"
#include "security/kw1_canonical15_rpc_client.h"
#include "wallet/assets/canonical_chain_asset.h"

#include <QObject>
#include <QString>

#include <memory>

namespace zarn {

class Zarn0777UnifiedWalletAuthEngine;
class ZarnRpcCoalescerAndFreshnessGuard;

// The advanced wallet hub's state: tabs, chain and kind pickers, the guarded
// recipient, the demo allowance, the PSBT check and the cache-clearing account switch.
// Moves no funds and keeps nothing after the page closes.
class ZarnAdvancedWalletHubController : public QObject {
    Q_OBJECT
public:
    static constexpr const char kInitialBanner[] = "TESTNET_SANDBOX_ONLY · MAINNET=BLOCKED · SMS=DISABLED";

    // Both services may be null; the actions that use them then skip that step and still update
    // the controller's own state.
    ZarnAdvancedWalletHubController(std::shared_ptr<Zarn0777UnifiedWalletAuthEngine> authEngine,
                                    ZarnRpcCoalescerAndFreshnessGuard *coalescer, QObject *parent = nullptr);

    int selectedTab() const { return m_tab; }
    void selectTab(int tab);
    ZarnSupportedTestChain selectedChain() const { return m_chain; }
    void selectChain(ZarnSupportedTestChain chain);
    ZarnCanonicalTxKind selectedTxKind() const { return m_kind; }
    void selectTxKind(ZarnCanonicalTxKind kind);
    QString activeAccountLabel() const { return m_accountLabel; }
    // In Turkish (a code as it stands); the screen shows shownBanner().
    QString statusBanner() const { return m_banner.turkish(); }
    // Holds the text with its arguments, unlike statusBanner(), which gives finished Turkish text.
    const ZarnDeferredText &shownBanner() const { return m_banner; }
    QString accountLine() const;

    QString recipient() const { return m_recipient; }
    void setRecipient(const QString &text);
    bool poisoningSuspected() const;

    static const ZarnCanonicalChainAsset &sampleNftAsset();
    bool spamFilterBlocks() const;
    bool allowanceRevoked() const { return m_allowanceRevoked; }
    void revokeAllowance();

    QString psbtText() const { return m_psbt; }
    // The one setter that emits no changed(): the text is merely kept until validatePsbt() reads
    // it.
    void setPsbtText(const QString &text) { m_psbt = text; }
    void validatePsbt();
    void switchAccount();

    const ZarnKw1Canonical15RpcClient &rpc15Client() const { return m_rpc15; }

Q_SIGNALS:
    void changed();

private:
    // Emits changed() itself, so callers update their other fields first.
    void setBanner(const ZarnDeferredText &text);

    std::shared_ptr<Zarn0777UnifiedWalletAuthEngine> m_auth;
    // Not owned; it must outlive this controller.
    ZarnRpcCoalescerAndFreshnessGuard *m_coalescer;
    ZarnKw1Canonical15RpcClient m_rpc15;
    int m_tab = 0;
    ZarnSupportedTestChain m_chain = ZarnSupportedTestChain::zarnTestnet;
    ZarnCanonicalTxKind m_kind = ZarnCanonicalTxKind::zarnTransfer;
    // Must equal the account id the constructor gives m_rpc15, or the screen and the client would
    // start on different accounts.
    QString m_accountLabel = QStringLiteral("acc-primary-1");
    bool m_allowanceRevoked = false;
    ZarnDeferredText m_banner = ZarnDeferredText::verbatim(QString::fromUtf8(kInitialBanner));
    QString m_recipient;
    QString m_psbt;
};

} // namespace zarn
