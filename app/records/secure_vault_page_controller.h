#pragma once

#include "records/asset_vault_engine.h"
#include "frame/seams/balance_map.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

class Clock;
class VaultBiometricGate;
class ZarnCrossDeviceAccountClient;

using ZarnVaultConfirm = std::function<QCoro::Task<bool>(QString title, QString message)>;

// What the home lends the custody vault page.
struct ZarnSecureVaultInputs {
    ZarnBalanceMap *wallet = nullptr; // the home's shared balance map
    QMap<QString, double> prices;     // verified USD prices; a missing coin has none
    // What the wallet holds of a coin outside the vault, as the wallet tab shows it;
    // empty: the balance map's entry.
    std::function<double(const QString &symbol)> walletAmount;
    ZarnVaultConfirm confirm;
    // The engine and wallet moved funds (before the relay hears of it): a pull that
    // lands meanwhile must not undo them.
    std::function<void()> onChanging;
    std::function<void()> onChanged; // after the relay report: rebuild and push
    QString syncAccountId;
    QString accountName;
};

// Null members: the process-wide engine and relay client, a gate over the engine's
// messenger and the platform clock.
struct ZarnSecureVaultServices {
    ZarnAssetVaultEngine *engine = nullptr;
    ZarnCrossDeviceAccountClient *relay = nullptr;
    std::shared_ptr<VaultBiometricGate> biometricGate;
    std::shared_ptr<Clock> clock;
};

// The custody vault screen's state: the one sync when it opens, the figures it shows
// and the deposit. The withdrawal sheet works through it (ZarnVaultWithdrawSheetState).
class ZarnSecureVaultPageState : public QObject {
    Q_OBJECT
public:
    static const QString kSensitiveScreenId; // "high_security_vault"
    static const QString kSecureVaultRecipient; // "SECURE_VAULT"
    static const QStringList &coins();          // "ZARN", "USDT", "BTC", "ETH", "BNB", "SOL"

    ZarnSecureVaultPageState(ZarnSecureVaultInputs inputs, ZarnSecureVaultServices services = {}, QObject *parent = nullptr);
    ~ZarnSecureVaultPageState() override;

    // Blanks removed, "," read as ".", a plain decimal number; anything else is 0.
    static double parseAmount(const QString &text);
    // The amount with 4 decimals, cut (never rounded up past the amount).
    static QString truncated4(double value);

    ZarnAssetVaultEngine &engine() const { return *m_engine; }
    ZarnCrossDeviceAccountClient &relay() const { return *m_relay; }
    VaultBiometricGate &biometricGate() const { return *m_biometricGate; }
    ZarnBalanceMap &wallet() const { return *m_inputs.wallet; }
    const ZarnSecureVaultInputs &inputs() const { return m_inputs; }
    Clock &clock() const;

    bool showValues() const { return m_showValues; }
    bool connected() const { return m_connected; }
    QString modeLabel() const { return m_modeLabel; } // Turkish source
    bool syncing() const { return m_syncing; }
    void toggleShowValues();

    std::optional<double> priceOf(const QString &symbol) const;
    QMap<QString, double> nonNullPrices() const;
    double walletAmount(const QString &symbol) const
    {
        return m_inputs.walletAmount ? m_inputs.walletAmount(symbol) : m_inputs.wallet->value(symbol, 0);
    }
    // The trimmed id and name; the relay is told only when one of them is not empty.
    QString trimmedId() const { return m_inputs.syncAccountId.trimmed(); }
    QString trimmedName() const { return m_inputs.accountName.trimmed(); }
    bool hasSyncAccount() const { return !trimmedId().isEmpty() || !trimmedName().isEmpty(); }
    // A key the relay books an operation under once: the prefix and wall-clock µs.
    QString idempotencyKey(const QString &prefix) const;

    QCoro::Task<void> syncVaultOverview();
    // The deposit sheet's confirm; true when the sheet is to close.
    QCoro::Task<bool> deposit(QString symbol, QString amountText);

    // Shows a transient notice (already translated text).
    void notify(const QString &translated) { Q_EMIT noticeRequested(translated); }
    void changingLocally();
    void changedLocally();
    void rebuild() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
    void noticeRequested(QString text);

private:
    ZarnSecureVaultInputs m_inputs;
    ZarnAssetVaultEngine *m_engine;
    ZarnCrossDeviceAccountClient *m_relay;
    std::shared_ptr<VaultBiometricGate> m_biometricGate;
    std::shared_ptr<Clock> m_clock;
    bool m_showValues = true;
    bool m_connected = false;
    bool m_syncing = false;
    QString m_modeLabel;
};

// The open withdrawal sheet: coin, amount, recipient and code, the approvals given in
// it and its notice. Any change of coin, amount or recipient drops the approvals.
class ZarnVaultWithdrawSheetState : public QObject {
    Q_OBJECT
public:
    struct View {
        double available = 0;
        double amount = 0;
        std::optional<double> price;
        bool dual = false;
        std::optional<double> value;
    };

    explicit ZarnVaultWithdrawSheetState(ZarnSecureVaultPageState *page, QObject *parent = nullptr);

    QString coin() const { return m_coin; }
    QString amountText() const { return m_amountText; }
    QString recipient() const { return m_recipient; }
    QString code() const { return m_code; }
    const std::optional<ZarnVaultSmsChallenge> &challenge() const { return m_challenge; }
    bool biometricApproved() const { return m_biometricApproved; }
    QString notice() const { return m_notice; } // translated; empty when none
    bool busy() const { return m_busy; }
    const View &view() const { return m_view; }

    void setCoin(const QString &coin);
    void setAmountText(const QString &text);
    void setRecipient(const QString &text);
    void setCode(const QString &text) { m_code = text; }
    void fillMax();
    void invalidateApprovals(const QString &reason);

    QCoro::Task<void> biometricStep();
    void codeStep();
    // True when the withdrawal went through and the sheet is to close.
    QCoro::Task<bool> withdraw();

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QPointer<ZarnSecureVaultPageState> m_page;
    QString m_coin = QStringLiteral("ZARN");
    QString m_amountText;
    QString m_recipient;
    QString m_code;
    std::optional<ZarnVaultSmsChallenge> m_challenge;
    bool m_biometricApproved = false;
    bool m_busy = false;
    QString m_notice;
    View m_view;
};

} // namespace zarn
