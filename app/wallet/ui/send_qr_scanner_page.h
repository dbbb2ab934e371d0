#pragma once

#include "wallet/assets/send_qr_payload_validator.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace zarn {

class ZarnSendQrScannerController;

// Fills the send tab's recipient from a payment code. This platform has no camera
// scanner, so the code is pasted or typed and checked the same way.
class ZarnSendQrScannerPage : public QWidget {
    Q_OBJECT
public:
    ZarnSendQrScannerPage(const QString &selectedCoin, const QString &selectedNetwork,
                          const QStringList &recentRecipients, QWidget *parent = nullptr);

    ZarnSendQrScannerController *controller() const { return m_controller; }

Q_SIGNALS:
    // The page closes itself right after; only an accepted result is handed back.
    void resultReady(const zarn::ZarnSendQrScanResult &result);
    // Left with the back control: no result.
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ZarnSendQrScannerController *m_controller;
    QLineEdit *m_payload = nullptr;
    QLabel *m_errorBanner = nullptr;
};

} // namespace zarn
