#pragma once

#include "mining/mining_qr_pairing.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zarn {

// The mining-manager QR page's state: verifies a manager's pairing request and an
// address typed or pasted from a wallet file. It sends, signs and stores nothing.
class ZarnMiningQrConnectController : public QObject {
    Q_OBJECT
public:
    using Notify = std::function<void(QString message)>;

    ZarnMiningQrConnectController(QString walletAddress, double confirmedBalance, double pendingRewards, Notify notify = {},
                                  QObject *parent = nullptr);

    QString trimmedAddress() const { return m_walletAddress.trimmed(); }
    bool showsAddressQr() const;
    double confirmedBalance() const { return m_confirmedBalance; }
    double pendingRewards() const { return m_pendingRewards; }

    void parseManagerQr(const QString &text);
    void parseManualAddress(const QString &text);
    // Puts the address on the clipboard and tells the user.
    void copyAddress();

    const std::optional<ZarnMiningQrPairingRequest> &verifiedRequest() const { return m_verifiedRequest; }
    QString verifiedSummary() const;
    const std::optional<QString> &verifiedAddress() const { return m_verifiedAddress; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    bool statusIsError() const { return m_statusIsError; }

Q_SIGNALS:
    void changed();

private:
    QString m_walletAddress;
    double m_confirmedBalance;
    double m_pendingRewards;
    Notify m_notify;
    std::optional<ZarnMiningQrPairingRequest> m_verifiedRequest;
    std::optional<QString> m_verifiedAddress;
    std::optional<QString> m_statusMessage;
    bool m_statusIsError = false;
};

} // namespace zarn
