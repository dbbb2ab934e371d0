#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QDialog;
class QLabel;
class QStackedWidget;

namespace zarn {

class ZarnQrCodeView;
class ZarnReceiveController;

// Where to receive: the wallet's own test-network address as text and QR code.
// Public networks have no real receiving address here, so nothing is shown,
// copied or shared for them.
class ZarnReceivePage : public QWidget {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString &)>;

    ZarnReceivePage(const QString &selectedCoin, const QString &walletAddress, QWidget *parent = nullptr);

    ZarnReceiveController *controller() const { return m_controller; }
    // The home screen's short notices; without one the page shows them itself.
    void setNotify(Notify notify) { m_notify = std::move(notify); }
    QDialog *shareDialog() const { return m_shareDialog; }

private:
    void refresh();
    void showNotice(const QString &text);
    void onCopy();
    void onShare();

    ZarnReceiveController *m_controller;
    Notify m_notify;
    QComboBox *m_coinSelector = nullptr;
    QComboBox *m_networkSelector = nullptr;
    QStackedWidget *m_qrStack = nullptr;
    ZarnQrCodeView *m_qr = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<QDialog> m_shareDialog;
};

} // namespace zarn
