/*
 * Builds the mining manager's QR page once, in the constructor, and afterwards just refreshes
 * three result labels. The cards show the rewards, the wallet's own address as a QR, a check for a
 * manager's QR request and a check for a typed address. Buttons and the Enter key hand the field's
 * text to the controller, which holds the results; its changed() signal leads to render(), which
 * reads them back. The reward figures and the address card are not touched by render(), so other
 * values need a new page.
 */
#include "mining/ui/mining_qr_connect_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"
#include "wallet/ui/qr_code_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zarn {
namespace {

// Made without a parent; section() gives it one by adding it to a layout. The hint is shown as
// passed, untranslated.
QLineEdit *input(const char *objectName, const QString &hint)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(40);
    return edit;
}

// Stacks the children in list order under a heading and wraps them in a card. The title is the
// Turkish source text and is translated here, so callers must not translate it first.
QWidget *section(const QString &title, const QList<QWidget *> &children)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(pageText(zarnTr(title), 16));
    for (QWidget *w : children)
        col->addWidget(w);
    return new ZarnGlassCard(box);
}

} // namespace

// The controller is a child of the page and goes with it. It receives 0.0 when there are no
// confirmed rewards, so the difference between "none given" and "zero" exists on the page alone.
ZarnMiningQrConnectPage::ZarnMiningQrConnectPage(QString walletAddress, std::optional<double> confirmedRewards, double pendingRewards,
                                                 ZarnMiningQrConnectController::Notify notify, QWidget *parent)
    : QWidget(parent),
      m_controller(new ZarnMiningQrConnectController(std::move(walletAddress), confirmedRewards.value_or(0.0), pendingRewards,
                                                     std::move(notify), this))
{
    setObjectName(QStringLiteral("mining-qr-connect-page"));
    page_style::applyDarkBackground(this);
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("ZARN PoW & PoS Manager QR Bağlantısı"), QStringLiteral("Mining manager QR page"));

    QList<QWidget *> rewards;
    // A given 0.0 still shows both amounts, with four decimals. Without a value the pending amount
    // is left out as well, and a line points to where rewards are shown instead.
    if (confirmedRewards) {
        QLabel *confirmed = pageText(zarnTrf(QStringLiteral("Kesinleşen (Harcanabilir): {0} ZARN"), {zarnNumber(*confirmedRewards, 4)}));
        confirmed->setObjectName(QStringLiteral("mining-onchain-pow-balance"));
        QLabel *pending = pageText(
            zarnTrf(QStringLiteral("Bekleyen (Henüz Kesinleşmedi · Harcanamaz): {0} ZARN"), {zarnNumber(pendingRewards, 4)}));
        pending->setObjectName(QStringLiteral("mining-pending-reward"));
        rewards << confirmed << pending;
    } else {
        QLabel *elsewhere = pageText(zarnTr(QStringLiteral("Katılım ödülleriniz, zincirin doğruladığı tutarlarıyla katılım merkezinde gösterilir.")));
        elsewhere->setObjectName(QStringLiteral("mining-rewards-elsewhere"));
        rewards << elsewhere;
    }
    rewards << pageText(zarnTrf(QStringLiteral("Sabit komisyon: {0} · Yetkisiz 10 USDT minimum sınır kaldırıldı · QR eşleştirme "
                                                "telefon oturumunu düşürmez."),
                                 {zarnPercent(0.08, 2)}),
                         12);
    column->addWidget(section(QStringLiteral("PoW/PoS katılım ödülleri (kesinleşen ve bekleyen)"), rewards));

    // Decided once, while building: a later changed() neither adds nor removes this card.
    if (m_controller->showsAddressQr()) {
        auto *qr = new ZarnQrCodeView;
        qr->setObjectName(QStringLiteral("mining-iso-18004-qr"));
        // The QR, the line under it and the copy button all go by the controller's address, not by
        // the raw constructor argument, so what is scanned matches what is read.
        qr->setText(m_controller->trimmedAddress());
        qr->setFixedSize(180, 180);
        auto *copy = new ZarnGlassButton(QStringLiteral("Kopyala"), QStringLiteral("content_copy"), [this] { m_controller->copyAddress(); });
        copy->setObjectName(QStringLiteral("copy-public-zarn1-address-btn"));
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(qr, 0, Qt::AlignHCenter);
        col->addWidget(pageText(m_controller->trimmedAddress(), 12, true), 0, Qt::AlignHCenter);
        col->addWidget(copy);
        column->addWidget(new ZarnGlassCard(box));
    }

    m_qrInput = input("mining-qr-uri-input", QStringLiteral("zarn-mining://pair?v=1&challenge_id=..."));
    auto *verify = new ZarnGlowButton(QStringLiteral("Manager QR İsteğini Doğrula"), QStringLiteral("verified_user"),
                                      [this] { m_controller->parseManagerQr(m_qrInput->text()); });
    verify->setObjectName(QStringLiteral("verify-mining-qr-btn"));
    // Enter takes the same path as the button. With the button as context object, the connection
    // ends when the button is destroyed.
    connect(m_qrInput, &QLineEdit::returnPressed, verify, [this] { m_controller->parseManagerQr(m_qrInput->text()); });
    m_summary = pageText({}, 13, true);
    m_summary->setObjectName(QStringLiteral("mining-qr-verified-summary"));
    // QLabel guesses the format by default and would render text that looks like HTML. This label
    // shows content from a pasted request, so it is pinned to plain text; the two labels below are
    // treated alike.
    m_summary->setTextFormat(Qt::PlainText);
    column->addWidget(section(QStringLiteral("PoW & PoS Manager QR Bağlantı İsteğini Doğrula"), {m_qrInput, verify, m_summary}));

    m_manualInput = input("manual-zarn1-address-input", QStringLiteral("ZARN1..."));
    auto *verifyManual = new ZarnGlassButton(QStringLiteral("Doğrula"), QStringLiteral("check"),
                                             [this] { m_controller->parseManualAddress(m_manualInput->text()); });
    verifyManual->setObjectName(QStringLiteral("verify-manual-address-btn"));
    connect(m_manualInput, &QLineEdit::returnPressed, verifyManual, [this] { m_controller->parseManualAddress(m_manualInput->text()); });
    m_parsed = pageText({}, 13, true);
    m_parsed->setObjectName(QStringLiteral("parsed-manual-address"));
    m_parsed->setTextFormat(Qt::PlainText);
    column->addWidget(section(QStringLiteral("Manuel Adres"), {m_manualInput, verifyManual, m_parsed}));

    m_status = pageText({}, 13);
    m_status->setObjectName(QStringLiteral("mining-qr-status"));
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);
    // Takes up the spare height, so the cards stay together at the top.
    column->addStretch(1);

    connect(m_controller, &ZarnMiningQrConnectController::changed, this, &ZarnMiningQrConnectPage::render);
    // The first pass hides the result labels that have nothing to show yet. It has to follow the
    // layout work: setVisible(true) on a widget without a parent would open it as a window of its
    // own.
    render();
}

// Rewrites the three labels from the controller's present state and keeps none itself, so it can
// run at any time and repeatedly.
void ZarnMiningQrConnectPage::render()
{
    m_summary->setText(m_controller->verifiedSummary());
    // Visibility follows the verified request, not whether the summary text is empty.
    m_summary->setVisible(m_controller->verifiedRequest().has_value());
    const auto &address = m_controller->verifiedAddress();
    // Without an address the text is cleared too, so no earlier result lingers in the hidden
    // label.
    m_parsed->setText(address ? zarnTrf(QStringLiteral("Doğrulanan Adres: {0}"), {*address}) : QString());
    m_parsed->setVisible(address.has_value());
    const auto &status = m_controller->statusMessage();
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
    // Red for an error, green otherwise. It is set on each pass because the same label serves both
    // kinds of message.
    m_status->setStyleSheet(m_controller->statusIsError() ? QStringLiteral("color: #F87171;") : QStringLiteral("color: #34D399;"));
}

} // namespace zarn
