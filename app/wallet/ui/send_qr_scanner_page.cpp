/*
 * Lets the user paste or type a payment code and hands back a checked result. The buttons and the
 * Enter key pass their input to the controller, which answers by signals: a text for the input
 * field, an error for the banner, or an accepted result. The page ends in one of two ways, with
 * resultReady after acceptance or with cancelled from the back control, and closes itself right
 * after either signal.
 */
#include "wallet/ui/send_qr_scanner_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"
#include "wallet/assets/send_qr_scanner_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {

ZarnSendQrScannerPage::ZarnSendQrScannerPage(const QString &selectedCoin, const QString &selectedNetwork,
                                             const QStringList &recentRecipients, QWidget *parent)
    : QWidget(parent),
      m_controller(new ZarnSendQrScannerController(selectedCoin, selectedNetwork, recentRecipients, this))
{
    setObjectName(QStringLiteral("send-qr-scanner-page"));
    page_style::applyDarkBackground(this);
    auto *layout = new QVBoxLayout(this);

    // Back cancels the scan: the send form keeps what it had.
    auto *bar = new ZarnAppBar(this, QStringLiteral("QR Kod ile Adres Okut"));
    // The controller is told first that the page is no longer shown. The signal goes out before
    // close(), so directly connected receivers run while the page is still open.
    bar->setOnBack([this] {
        m_controller->setShown(false);
        Q_EMIT cancelled();
        close();
    });
    layout->addWidget(bar);

    auto *info = new QLabel(m_controller->infoText(), this);
    info->setObjectName(QStringLiteral("send-qr-info"));
    info->setWordWrap(true);
    layout->addWidget(info);

    auto *fallback = new QWidget;
    fallback->setObjectName(QStringLiteral("send-qr-desktop-fallback-info"));
    auto *fallbackLayout = new QVBoxLayout(fallback);
    auto *fallbackText = new QLabel(
        zarnTr(QStringLiteral("Canlı kamera tarayıcı mobil cihazlarda (Android / iOS) otomatik açılır. Masaüstünde QR "
                              "içeriğini veya cüzdan adresini panodan yapıştırabilir veya aşağıdan "
                              "doğrulayabilirsiniz.")),
        fallback);
    fallbackText->setWordWrap(true);
    // This button makes the controller paste and verify in one step, whereas the plain paste
    // button further down calls paste() and leaves applying to the user.
    auto *pasteVerify = new ZarnGlowButton(QStringLiteral("Panodan Yapıştır ve Doğrula"), QStringLiteral("content_paste"),
                                           [this] { m_controller->pasteAndVerify(); }, 52, fallback);
    pasteVerify->setObjectName(QStringLiteral("send-qr-paste-clipboard-btn"));
    fallbackLayout->addWidget(fallbackText);
    fallbackLayout->addWidget(pasteVerify);
    layout->addWidget(new ZarnGlassCard(fallback, this));

    m_errorBanner = new QLabel(this);
    m_errorBanner->setObjectName(QStringLiteral("send-qr-error-banner"));
    m_errorBanner->setWordWrap(true);
    m_errorBanner->setStyleSheet(QStringLiteral("QLabel { color: #DC2626; }"));
    // Hidden until the controller reports an error, so no empty row stands above the input.
    m_errorBanner->hide();
    layout->addWidget(m_errorBanner);

    layout->addWidget(new QLabel(zarnTr(QStringLiteral("QR URI / Cüzdan Adresi")), this));
    m_payload = new QLineEdit(this);
    m_payload->setObjectName(QStringLiteral("qr-payload-input"));
    m_payload->setPlaceholderText(zarnTr(QStringLiteral("zarn:ZARN1... veya 0x...")));
    layout->addWidget(m_payload);

    auto *buttons = new QHBoxLayout;
    auto *paste = new ZarnGlassButton(QStringLiteral("Panodan Yapıştır"), QStringLiteral("content_paste"),
                                      [this] { m_controller->paste(); }, 46, this);
    paste->setObjectName(QStringLiteral("send-qr-paste-btn"));
    // The field is read at the moment of the click, so corrections made after pasting are
    // included.
    auto *apply = new ZarnGlowButton(QStringLiteral("Adresi Uygula"), QStringLiteral("check_circle"),
                                     [this] { m_controller->handlePayload(m_payload->text()); }, 52, this);
    apply->setObjectName(QStringLiteral("qr-apply-address-button"));
    buttons->addWidget(paste);
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    layout->addStretch();

    // Enter goes through the button's click, so both take the same path and Enter does nothing
    // while the button is disabled.
    connect(m_payload, &QLineEdit::returnPressed, apply, &QAbstractButton::click);
    // Setting the text from code does not emit returnPressed, so a pasted code fills the field
    // without applying itself.
    connect(m_controller, &ZarnSendQrScannerController::payloadFieldTextRequested, m_payload, &QLineEdit::setText);
    connect(m_controller, &ZarnSendQrScannerController::errorTextChanged, this, [this](const QString &text) {
        m_errorBanner->setText(text);
        // An empty text is the signal that the error is gone, and it hides the banner again.
        m_errorBanner->setVisible(!text.isEmpty());
    });
    connect(m_controller, &ZarnSendQrScannerController::accepted, this,
            [this](const ZarnSendQrScanResult &result) {
                // Emit before closing: the result is only a reference from the controller's
                // signal, and directly connected receivers handle it while the page still exists.
                Q_EMIT resultReady(result);
                close();
            });
}

void ZarnSendQrScannerPage::showEvent(QShowEvent *event)
{
    // Runs each time the page is shown, not just the first, so a page reopened after the back
    // control reports itself as shown again. Restoring a minimised window can also bring a show
    // event, so the call may repeat without a setShown(false) in between.
    m_controller->setShown(true);
    QWidget::showEvent(event);
}

} // namespace zarn
