#pragma once

#include "wallet/assets/send_qr_payload_validator.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

class Clock;

// Logic of the send-QR scanner: every source (paste, typed text, camera detection)
// ends in handlePayload. It only fills the recipient; it never sends.
class ZarnSendQrScannerController : public QObject {
    Q_OBJECT
public:
    struct DetectedCode {
        std::optional<QString> rawText;
        std::optional<QString> displayText;
    };

    // A refused payload repeated within this window is not shown again.
    static constexpr qint64 kDuplicateWindowUs = 1'000'000;

    ZarnSendQrScannerController(QString selectedCoin, QString selectedNetwork, QStringList recentRecipients,
                                QObject *parent = nullptr);

    const QString &selectedCoin() const { return m_selectedCoin; }
    const QString &selectedNetwork() const { return m_selectedNetwork; }
    bool isCompleted() const { return m_completed; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const QString &liveStatus() const { return m_liveStatus; }
    const std::optional<ZarnSendQrScanResult> &result() const { return m_result; }
    QString infoText() const;

    // Whether the page is still on screen; results are not applied after it left.
    void setShown(bool shown) { m_shown = shown; }

    void handlePayload(const QString &text);
    void paste();
    void pasteAndVerify();
    void handleDetection(const QList<DetectedCode> &codes);

Q_SIGNALS:
    void errorTextChanged(const QString &text);
    void payloadFieldTextRequested(const QString &text);
    void liveStatusChanged(const QString &text);
    void accepted(const zarn::ZarnSendQrScanResult &result);

private:
    void setError(const QString &text);
    void pasteWithEmptyMessage(const QString &emptyMessage);

    QString m_selectedCoin;
    QString m_selectedNetwork;
    const QStringList m_recentRecipients;
    bool m_completed = false;
    bool m_shown = true;
    std::optional<QString> m_errorText;
    QString m_liveStatus;
    std::optional<QString> m_lastRejected;
    qint64 m_lastRejectedAtUs = 0;
    std::optional<ZarnSendQrScanResult> m_result;
};

} // namespace zarn
