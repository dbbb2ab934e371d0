#pragma once

#include "home/send_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;
struct ZarnSendQrScanResult;

// What the send tab shows and does, worked out from the home's state and its send
// flow; the tab only lays it out. Texts come back translated.
class ZarnSendFormController final : public QObject {
    Q_OBJECT
public:
    ZarnSendFormController(ZarnHomeState &home, ZarnSendFlow &flow, QObject *parent = nullptr);

    ZarnSendFlow &flow() const { return *m_flow; }

    // The coin selector's symbols and the network selector's (symbol, label) rows.
    static QStringList coinSymbols();
    static std::vector<std::pair<QString, QString>> networks();

    QString coin() const;
    QString network() const;
    QString recipient() const;
    QString amount() const;
    bool recipientConfirmed() const;
    QString clipboardWarning() const;

    QString spendableText() const;
    // Only for the own coin with a local demo balance above zero.
    std::optional<QString> localDemoCaption() const;
    bool zeroFundingNoticeShown() const;
    bool usdtWarningShown() const;
    bool networkMismatchShown() const;
    std::optional<QString> recipientError() const;
    // The recipient is this wallet's own address (or account): nothing can be sent, and
    // the notice says what the balance stays at.
    std::optional<QString> ownAddressNotice() const;
    // Under the amount, while it is more than the spendable balance (the send refuses it).
    std::optional<QString> amountError() const;
    QString amountLabel() const;
    QString feeText() const;
    QString totalText() const;
    bool continueEnabled() const;
    bool sending() const;
    // A signed transfer awaits the chain's answer (the form is held meanwhile).
    bool transferInFlight() const;

    void chooseCoin(const QString &symbol);
    void chooseNetwork(const QString &network);
    void setRecipient(const QString &text);
    void setAmount(const QString &text);
    void setRecipientConfirmed(bool on);
    void fillMax();
    void paste();
    // What the scanner page is opened with.
    QStringList recentRecipients() const;
    void applyQrResult(const ZarnSendQrScanResult &result);
    // "Devam Et" and Enter: starts the send when the form allows it and none runs.
    // False when nothing was started.
    bool submit();

Q_SIGNALS:
    void changed();

private:
    double parsedAmount() const;

    QPointer<ZarnHomeState> m_home;
    QPointer<ZarnSendFlow> m_flow;
};

// The send tab's controller of a home, on that home's one send flow.
ZarnSendFormController &sendFormControllerFor(ZarnHomeState &home);

} // namespace zarn
