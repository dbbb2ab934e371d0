/*
 * Shows the receiving address for a chosen coin and network as text and QR code, with copy and
 * share actions. The controller holds the selection: a user's choice in either selector goes to
 * it, its selectionChanged signal comes back, and refresh() rewrites the widgets from its state.
 * The widgets therefore never decide by themselves whether an address is active. Copying and
 * sharing also ask the controller and report through showNotice(), which uses the installed
 * callback or else the label at the foot of the page.
 */
#include "wallet/ui/receive_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/coin_logo.h"
#include "wallet/ui/page_style.h"
#include "wallet/ui/qr_code_view.h"
#include "wallet/assets/receive_controller.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zarn {

namespace {

constexpr int kMaxContentWidth = 540;
constexpr int kQrSide = 220;
constexpr int kLogoSize = 22;

// The card's content widget; the glass card around it goes into the column.
QWidget *card(QVBoxLayout *column, QWidget *parent)
{
    // The returned widget has no layout yet; the caller installs one and parents its controls to
    // this widget, not to the card.
    auto *inner = new QWidget;
    column->addWidget(new ZarnGlassCard(inner, parent));
    return inner;
}

// The icon is a snapshot of a temporary logo widget that dies on return. A market picture that
// arrives later cannot change it, so such a coin shows its letter badge here unless its picture
// was already cached when the icon was made.
QIcon logoIcon(const QString &ticker)
{
    CoinLogo logo(ticker, kLogoSize);
    return QIcon(logo.grab());
}

} // namespace

ZarnReceivePage::ZarnReceivePage(const QString &selectedCoin, const QString &walletAddress, QWidget *parent)
    : QWidget(parent), m_controller(new ZarnReceiveController(selectedCoin, walletAddress, this))
{
    setObjectName(QStringLiteral("receive-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Receive Page"));
    page_style::applyDarkBackground(this);
    setWindowTitle(zarnTr(QStringLiteral("Para Al")));

    auto *outer = new QVBoxLayout(this);
    auto *bar = new ZarnAppBar(this, QStringLiteral("Para Al"));
    auto *pill = new ZarnTestnetPill(QStringLiteral("Testnet"), this);
    pill->setMinimumSize(pill->sizeHint());
    pill->setObjectName(QStringLiteral("receive-testnet-pill"));
    bar->addTrailing(pill);
    outer->addWidget(bar);

    // The page's one scroll area: a short window scrolls the cards instead of squeezing
    // the QR code, and a notice below them does not make the page grow.
    QVBoxLayout *column = zarnAddScrollingColumn(outer, this, kMaxContentWidth);
    // The warning and the notice get this widget as parent, so they scroll together with the
    // cards.
    QWidget *content = column->parentWidget();

    // Card 1: coin and network.
    auto *selectCard = card(column, content);
    auto *selectLayout = new QVBoxLayout(selectCard);
    selectLayout->addWidget(new QLabel(zarnTr(QStringLiteral("Varlık Seç")), selectCard));
    m_coinSelector = new QComboBox(selectCard);
    m_coinSelector->setObjectName(QStringLiteral("receive-coin-selector"));
    m_coinSelector->setIconSize(QSize(kLogoSize, kLogoSize));
    // The coin name serves as both label and item data; the handlers and refresh() read only the
    // data.
    for (const QString &coin : ZarnReceiveController::coins())
        m_coinSelector->addItem(logoIcon(coin), coin, coin);
    selectLayout->addWidget(m_coinSelector);
    selectLayout->addWidget(new QLabel(zarnTr(QStringLiteral("Ağ Seç")), selectCard));
    m_networkSelector = new QComboBox(selectCard);
    m_networkSelector->setObjectName(QStringLiteral("receive-network-selector"));
    // The width follows a fixed 16 characters instead of the longest network name, so a long name
    // cannot widen the card. The tooltip set in refresh() carries the full label.
    m_networkSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_networkSelector->setMinimumContentsLength(16);
    selectLayout->addWidget(m_networkSelector);

    // Card 2: QR code or the inactive notice, the address and its actions.
    auto *addressCard = card(column, content);
    auto *addressLayout = new QVBoxLayout(addressCard);
    m_qrStack = new QStackedWidget(addressCard);
    auto *qrContainer = new QFrame(m_qrStack);
    qrContainer->setObjectName(QStringLiteral("receive-qr-container"));
    // The selector names this one frame, so the white background and the rounded border do not
    // spread to the widgets inside it.
    qrContainer->setStyleSheet(QStringLiteral("#receive-qr-container { background: white; border-radius: 12px; }"));
    auto *qrLayout = new QHBoxLayout(qrContainer);
    m_qr = new ZarnQrCodeView(qrContainer);
    m_qr->setObjectName(QStringLiteral("receive-qr-image"));
    m_qr->setFixedSize(kQrSide, kQrSide);
    qrLayout->addWidget(m_qr, 0, Qt::AlignCenter);
    auto *inactive = new QWidget(m_qrStack);
    inactive->setObjectName(QStringLiteral("receive-qr-inactive"));
    auto *inactiveLayout = new QVBoxLayout(inactive);
    auto *symbol = new QLabel(QStringLiteral("▦"), inactive);
    QFont symbolFont = symbol->font();
    symbolFont.setPixelSize(64);
    symbol->setFont(symbolFont);
    symbol->setAlignment(Qt::AlignCenter);
    auto *inactiveText = new QLabel(zarnTr(QStringLiteral(
        "Harici ağ yatırma adresi etkin değil. Örnek adres gerçek yatırma adresi olarak gösterilmez.")), inactive);
    inactiveText->setObjectName(QStringLiteral("receive-qr-inactive-text"));
    inactiveText->setWordWrap(true);
    inactiveText->setAlignment(Qt::AlignCenter);
    inactiveLayout->addWidget(symbol);
    inactiveLayout->addWidget(inactiveText);
    // The order matters: refresh() selects page 0 for the QR code and page 1 for the inactive
    // notice.
    m_qrStack->addWidget(qrContainer);
    m_qrStack->addWidget(inactive);
    addressLayout->addWidget(m_qrStack);

    addressLayout->addWidget(new QLabel(zarnTr(QStringLiteral("Testnet Cüzdan Adresi (Gerçek fon göndermeyin)")),
                                        addressCard));
    m_address = new QLabel(addressCard);
    m_address->setObjectName(QStringLiteral("receive-address-text"));
    // Lets the user select the address by hand as well, without the copy button.
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setWordWrap(true);
    addressLayout->addWidget(m_address);
    auto *buttons = new QHBoxLayout;
    auto *copy = new ZarnGlowButton(QStringLiteral("Adresi Kopyala"), QStringLiteral("content_copy"),
                                    [this] { onCopy(); }, 52, addressCard);
    copy->setObjectName(QStringLiteral("receive-copy-button"));
    auto *share = new ZarnGlassButton(QStringLiteral("Paylaş"), QStringLiteral("share"), [this] { onShare(); }, 46,
                                      addressCard);
    share->setObjectName(QStringLiteral("receive-share-button"));
    share->alignBarWith(*copy);
    buttons->addWidget(copy, 1);
    buttons->addWidget(share, 1);
    addressLayout->addLayout(buttons);

    m_warning = new QLabel(content);
    m_warning->setObjectName(QStringLiteral("receive-network-warning"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("QLabel { color: #B45309; border: 1px solid #F59E0B; border-radius: 10px;"
                                            " padding: 8px; }"));
    column->addWidget(m_warning);

    m_notice = new QLabel(content);
    m_notice->setObjectName(QStringLiteral("receive-notice"));
    m_notice->setWordWrap(true);
    // Hidden until showNotice() has a text for it, so it takes no space in the column at first.
    m_notice->hide();
    column->addWidget(m_notice);
    column->addStretch(1);

    // activated fires only for a choice made by the user, not for setCurrentIndex(), so refresh()
    // cannot send the selection back to the controller and start a loop.
    connect(m_coinSelector, &QComboBox::activated, this,
            [this](int index) { m_controller->selectCoin(m_coinSelector->itemData(index).toString()); });
    connect(m_networkSelector, &QComboBox::activated, this,
            [this](int index) { m_controller->selectNetwork(m_networkSelector->itemData(index).toString()); });
    connect(m_controller, &ZarnReceiveController::selectionChanged, this, &ZarnReceivePage::refresh);
    // The controller got its selection before the signal was connected, so the first fill has to
    // be asked for. Until this call the network selector has no items and the address label no
    // text.
    refresh();
}

// Copies the controller's state into the widgets. It can be called repeatedly, since it sets each
// value anew and keeps nothing from the previous selection.
void ZarnReceivePage::refresh()
{
    {
        // Clearing, filling and selecting would otherwise emit index changes for states the user
        // never chose. Each blocker ends with its own block.
        const QSignalBlocker block(m_coinSelector);
        // findData() gives -1 for a coin that is not in the list, which leaves the selector
        // without a current item.
        m_coinSelector->setCurrentIndex(m_coinSelector->findData(m_controller->selectedCoin()));
    }
    {
        const QSignalBlocker block(m_networkSelector);
        // The networks depend on the coin, so the list is rebuilt before the selected network is
        // looked up in it.
        m_networkSelector->clear();
        const QFontMetrics metrics(m_networkSelector->font());
        for (const QString &network : ZarnReceiveController::networksFor(m_controller->selectedCoin())) {
            // The item's data stays the network's own name; its label is translated.
            m_networkSelector->addItem(zarnTr(network), network);
            m_networkSelector->setItemData(m_networkSelector->count() - 1, zarnTr(network), Qt::ToolTipRole);
        }
        m_networkSelector->setCurrentIndex(m_networkSelector->findData(m_controller->selectedNetwork()));
    }
    // One flag drives the code, the stack page and the address label, so they cannot disagree.
    // When it is false the QR view gets an empty text, which also drops the symbol of the previous
    // selection.
    const bool active = m_controller->hasActiveTestnetAddress();
    // The QR code holds the bare address, never a URI.
    m_qr->setText(active ? m_controller->displayAddress() : QString());
    m_qrStack->setCurrentIndex(active ? 0 : 1);
    // Without an address the controller gives its Turkish placeholder: shown translated.
    m_address->setText(active ? m_controller->displayAddress() : zarnTr(m_controller->displayAddress()));
    m_warning->setText(m_controller->warningText());
}

void ZarnReceivePage::showNotice(const QString &text)
{
    // With a callback installed the page's own label is left untouched, so a notice does not
    // appear twice.
    if (m_notify) {
        m_notify(text);
        return;
    }
    m_notice->setText(text);
    m_notice->show();
}

// The controller does the copying and returns the text to show, so the wording of the outcome is
// decided there.
void ZarnReceivePage::onCopy() { showNotice(m_controller->copyAddress()); }

void ZarnReceivePage::onShare()
{
    // No value means the controller refuses to share; the page then shows its reason and opens no
    // dialog. The dialog tells the user that the text is already on the clipboard, and since
    // nothing is copied here, that statement depends on this call.
    const auto shareText = m_controller->shareAddress();
    if (!shareText) {
        showNotice(m_controller->shareRefusalNotice());
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("receive-share-dialog"));
    // The dialog deletes itself once it is closed, by the button or otherwise. m_shareDialog is a
    // QPointer and becomes null then, so shareDialog() does not return a dangling pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(zarnTr(QStringLiteral("Adresi Paylaş")));
    auto *layout = new QVBoxLayout(dialog);
    auto *intro = new QLabel(zarnTr(QStringLiteral("Paylaşım metni panoya kopyalandı. İstediğiniz mesajlaşma "
                                                   "uygulamasında yapıştırabilirsiniz:")), dialog);
    intro->setWordWrap(true);
    auto *text = new QLabel(*shareText, dialog);
    text->setObjectName(QStringLiteral("receive-share-text"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setWordWrap(true);
    auto *ok = new QPushButton(zarnTr(QStringLiteral("Tamam")), dialog);
    ok->setObjectName(QStringLiteral("receive-share-ok-button"));
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(intro);
    layout->addWidget(text);
    layout->addWidget(ok, 0, Qt::AlignRight);
    m_shareDialog = dialog;
    // open() makes the dialog modal to its window and returns at once, which is why it lives on
    // the heap and not on the stack.
    dialog->open();
}

} // namespace zarn
