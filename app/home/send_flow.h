#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;
struct DemoAsset;

// What the send tab holds between rebuilds.
struct ZarnSendFormState {
    QString recipientText;
    QString amountText;
    bool recipientConfirmed = false;
    QString clipboardWarning;
    QStringList recentTransferAddresses;
};

// The send tab's operation: checks, confirmations, authorisation, one reservation,
// then the own coin's signed chain transfer or the relay ledger transfer. A send
// whose outcome is not known keeps its amount reserved and is never repeated on
// its own; a relay send repeated with the same values reuses its key.
class ZarnSendFlow final : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kRecentLimit = 50;
    static constexpr int kBalanceReadAttempts = 6;
    static constexpr char kSigningPath[] = "m/44'/9999'/0'/0'";

    explicit ZarnSendFlow(ZarnHomeState &home, QObject *parent = nullptr);
    ~ZarnSendFlow() override;

    ZarnSendFormState &form() { return m_form; }
    const ZarnSendFormState &form() const { return m_form; }
    const QMap<QString, double> &reservedBalances() const { return m_reserved; }
    // The coin's balance less what sends in flight hold.
    double spendable(const QString &coin) const;

    // One send at a time: a call while one runs (a second press, Enter) does nothing.
    QCoro::Task<void> send();
    bool sending() const { return m_sending; }
    // A signed chain transfer has gone to the chain and its answer has not come back:
    // closing now would lose this device's record of it.
    bool transferInFlight() const { return m_inFlight.has_value(); }
    // Records the transfer in flight as a send whose outcome is not known, once (the
    // window is about to close); false when there is none or it is recorded already.
    bool recordInFlightAsUnsettled();
    // send() and pasteTransferAddress() started as the home's tracked operations.
    void startSend();
    void startPaste();

    void chooseWalletAsset(const DemoAsset &asset, bool openSend = false);
    // The network selector: the coin's asset on that network, else only the network
    // changes (and the recipient check is undone).
    void chooseNetwork(const QString &network);
    // The form's own rules and actions.
    // Spendable shown on the form: the chain balance for the own coin, else the local entry.
    double formSpendable() const;
    // "Maks.": spendable less the transfer fee, cut (never rounded up) to display places.
    QString maxAmountText() const;
    bool continueEnabled() const;
    // This wallet's own address (either case), one of the account's other own-chain
    // addresses, or the account's own name: the chain and the relay refuse such a send.
    bool isOwnRecipient(const QString &recipient) const;
    QCoro::Task<void> pasteTransferAddress();
    // A scanner result: the address, and its exact amount when none was typed yet.
    void applyQrResult(const QString &address, const std::optional<QString> &amountText);
    // The amount a QR result carries, as the field shows it ("2" -> "2.0").
    static QString qrAmountText(const QString &exact);
    void recordRecentTransferAddress(const QString &address);

    // The typed amount in 1e-8 units: a comma reads as the decimal point; anything but
    // a plain decimal with at most 8 places (exponents, signs, words) is refused.
    static std::optional<qint64> parseAmountAtomic(const QString &text);
    // The exact amount, with at least `minDecimals` places and never rounded.
    static QString exactAmountText(qint64 atomic, int minDecimals);
    // The amount at the coin's own precision; nothing when it has more places.
    static std::optional<QString> authorisationAmountText(qint64 atomic, const QString &coin);
    static int displayDecimals(const QString &coin);
    static double demoPrice(const QString &coin);
    static QString networkLabel(const QString &network);
    // The fee the booking of a transfer takes besides the amount, in units of the coin:
    // the chain's for the own coin on its chain, else the relay ledger's. The form, the
    // approval and "Maks." all show this one figure.
    static double transferFee(const QString &coin, const QString &network);
    // Whether that coin on that network is a signed transfer on the test chain.
    static bool signedOnChain(const QString &coin, const QString &network);
    static QString chainErrorMessage(const Json &result);
    static QString relayErrorMessage(const QString &code);

Q_SIGNALS:
    // The form or the reservations changed.
    void changed();

private:
    struct Captured {
        QString recipient;
        QString network;
        QString coin;
        QString amountText;
        qint64 atomic = 0;
        double amount = 0;
        // When the signed transfer left for the chain; a record of an unsettled send
        // carries this time, not the moment its answer or the window's close came.
        qint64 submittedUs = 0;
    };

    // What one send holds goes back once, whichever way the send ends, and never after
    // the home or the flow is gone.
    struct HeldAmount {
        ZarnSendFlow *flow;
        std::shared_ptr<bool> alive;
        QPointer<ZarnHomeState> home;
        QString coin;
        double amount = 0;
        bool released = false;
        bool gone() const;
        void releaseOnce();
    };
    HeldAmount heldFor(const Captured &c);

    bool homeGone() const;
    QCoro::Task<void> runSend();
    void reserve(const QString &coin, double amount);
    void release(const QString &coin, double amount);
    void clearForm();
    QString actingAccount() const;
    QCoro::Task<bool> sessionAllowsSend(HeldAmount *held);
    QCoro::Task<void> sendOnChain(Captured c);
    QCoro::Task<void> sendViaRelay(Captured c);
    void chainPending(const Captured &c, const Json &result);
    void recordUnsettled(const Captured &c, const QString &txId, const QString &reference);
    void endInFlight();
    QCoro::Task<void> holdUntilBalanceRead(QString coin, double amount);
    void notifyRevocationOrFailClosed(bool revoked, const QString &message);

    QPointer<ZarnHomeState> m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ZarnSendFormState m_form;
    QMap<QString, double> m_reserved;
    bool m_sending = false;
    // recipient|coin|atomic -> idempotency key of a relay send without a definite answer.
    QMap<QString, QString> m_relayKeys;
    std::optional<Captured> m_inFlight;
    // The reference of the record made for the transfer in flight before a close; empty
    // while none was made.
    QString m_inFlightReference;
};

// The one send flow of a home, shared by the send tab and the wallet tab's coin
// sheet; it lives as long as the home's state.
ZarnSendFlow &sendFlowFor(ZarnHomeState &home);

} // namespace zarn
