/*
 * Shows the saved contacts as a scrolling list of cards and runs the dialog that adds one. Only
 * cards near the visible part exist as widgets: the host is given the height of the whole list,
 * and placeWindow builds and drops cards as the scroll bar or the host's size moves. The contacts
 * live in the state object; its changed signal leads to render, which throws away the built cards
 * and starts over. Adding is a coroutine that waits for the dialog without blocking the event
 * loop.
 */
#include "records/ui/address_book_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/transient_notice.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <climits>

namespace zarn {

DemoAddressBookPage::DemoAddressBookPage(const std::vector<DemoContact> &contacts, DemoAddressBookPageState::ContactCallback add,
                                         DemoAddressBookPageState::ContactCallback remove, QWidget *parent)
    : QWidget(parent), m_state(new DemoAddressBookPageState(contacts, std::move(add), std::move(remove), this))
{
    setObjectName(QStringLiteral("address-book-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("Adres defteri · DEMO"), QStringLiteral("ZARN Address Book Page"));
    auto *warning = pageText(zarnTr(QStringLiteral(
        "Adres defteri cihazda şifreli olarak saklanan demo verisidir. Gerçek alıcı sahipliği doğrulanmaz.")));
    warning->setStyleSheet(QStringLiteral("color: #FB923C;"));
    column->addWidget(warning);
    auto *exportButton = new ZarnGlassButton(QStringLiteral("Adres defterini CSV olarak panoya kopyala"), QStringLiteral("content_copy"),
                                             [this] { exportContacts(); });
    exportButton->setObjectName(QStringLiteral("address-book-export"));
    column->addWidget(exportButton);
    m_empty = pageText(zarnTr(QStringLiteral("Henüz kayıtlı demo alıcı yok.")));
    m_empty->setObjectName(QStringLiteral("address-book-empty"));
    column->addWidget(m_empty);
    m_host = new QWidget;
    m_host->setObjectName(QStringLiteral("address-book-list"));
    // The host has no layout, so cards are placed by hand and this filter is how the page learns
    // of a new width.
    m_host->installEventFilter(this);
    column->addWidget(m_host);
    // When no scroll area is found, placeWindow falls back to building the whole list.
    m_scroll = findChild<QScrollArea *>();
    if (m_scroll)
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DemoAddressBookPage::placeWindow);
    auto *addButton = new ZarnGlowButton(QStringLiteral("Alıcı ekle"), QStringLiteral("add"), [this] { create(); });
    addButton->setObjectName(QStringLiteral("address-book-add"));
    column->addWidget(addButton);
    // Room below the last card.
    column->addSpacing(72);
    column->addStretch(1);
    connect(m_state, &DemoAddressBookPageState::changed, this, &DemoAddressBookPage::render);
    render();
}

void DemoAddressBookPage::discard(QWidget *card)
{
    // Deleted later: the press of a card's own button may still be on the stack.
    card->hide();
    // Detaching takes the card out of the host at once, so a card awaiting deletion is no longer
    // among its children.
    card->setParent(nullptr);
    card->deleteLater();
}

void DemoAddressBookPage::render()
{
    // Every card goes, even those still in range, because each is tied to an index. With contacts
    // 0, 1 and 2, removing 1 leaves old card 2 showing and deleting an index that no longer
    // exists.
    for (auto &entry : m_built)
        discard(entry.second);
    m_built.clear();
    const auto &contacts = m_state->contacts();
    m_empty->setHidden(!contacts.empty());
    // The count is capped before the multiplication, so the height cannot overflow an int. Setting
    // it may resize the host and reach placeWindow through eventFilter, which is why m_built is
    // emptied first.
    m_host->setFixedHeight(int(qMin<std::size_t>(contacts.size(), std::size_t(INT_MAX / kCardPitch))) * kCardPitch);
    placeWindow();
}

// Works out the index range [first, last) to keep, drops built cards outside it and builds the
// missing ones. It can be called at any time, since cards already in range are left alone. Were
// the pitch 100, a viewTop of 1000 and a height of 600 would give 400 to 2200, so cards 4 to 22.
void DemoAddressBookPage::placeWindow()
{
    const auto &contacts = m_state->contacts();
    std::size_t first = 0;
    std::size_t last = contacts.size();
    if (m_scroll && m_scroll->widget()) {
        const int hostTop = m_host->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
        // Negative while the widgets above the list are still in view; the clamps to 0 below take
        // care of that.
        const int viewTop = m_scroll->verticalScrollBar()->value() - hostTop;
        // The floor keeps a useful number of cards built while the viewport is still small, such
        // as before its first layout.
        const int viewHeight = qMax(m_scroll->viewport()->height(), 600);
        // One screen above and two below stay built, so a scroll step rarely builds.
        const qint64 from = qMax(0, viewTop - viewHeight);
        // Summed in 64 bits, as a very long list can put viewTop close to the int limit.
        const qint64 to = qMax<qint64>(0, qint64(viewTop) + 2 * viewHeight);
        first = std::min<std::size_t>(contacts.size(), std::size_t(from / kCardPitch));
        // `last` is exclusive, so the 1 keeps the card that `to` falls in; the minimum stops at
        // the end of the list.
        last = std::min<std::size_t>(contacts.size(), std::size_t(to / kCardPitch + 1));
    }
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (it->first < first || it->first >= last) {
            discard(it->second);
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t i = first; i < last; ++i) {
        if (m_built.count(i))
            continue;
        QWidget *card = buildCard(i);
        // Setting a parent leaves a widget hidden, so the show() below is needed. The host now
        // owns the card, while m_built only refers to it.
        card->setParent(m_host);
        card->setGeometry(0, int(i) * kCardPitch, m_host->width(), kCardPitch);
        card->show();
        m_built.emplace(i, card);
    }
}

// The host already has its new size when the resize event arrives, so its width can be used
// directly. The event is passed on, not consumed.
bool DemoAddressBookPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        for (auto &[i, card] : m_built)
            card->setGeometry(0, int(i) * kCardPitch, m_host->width(), kCardPitch);
        placeWindow();
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *DemoAddressBookPage::buildCard(std::size_t i)
{
    const DemoContact &c = m_state->contacts()[i];
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("address-book-card"));
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = pageText(c.name, 15);
    // Cards have a fixed height, so a long name must not wrap onto more lines.
    title->setWordWrap(false);
    title->setObjectName(QStringLiteral("address-book-card-title"));
    texts->addWidget(title);
    auto *subtitle = pageText(c.network + QStringLiteral(" · ") + c.address, 13, true);
    subtitle->setWordWrap(false);
    subtitle->setObjectName(QStringLiteral("address-book-card-subtitle"));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("address-book-delete"));
    remove->setText(ZarnKitIcons::glyph(QStringLiteral("delete")));
    remove->setFont(ZarnKitIcons::font(20));
    remove->setToolTip(zarnTr(QStringLiteral("Demo alıcıyı sil")));
    remove->setAutoRaise(true);
    remove->setStyleSheet(QStringLiteral("color: #F87171; background: transparent;"));
    // Delayed to the next turn: the press must not delete its own button mid-click.
    connect(remove, &QToolButton::clicked, this, [this, i] {
        QMetaObject::invokeMethod(this, [this, i] { m_state->removeAt(i); }, Qt::QueuedConnection);
    });
    line->addWidget(remove);
    return new ZarnGlassCard(card);
}

QCoro::Task<void> DemoAddressBookPage::create()
{
    // The page may be destroyed while the dialog is open, and m_state, its child, would go with
    // it; hence the check after the await, before any member is touched.
    QPointer<DemoAddressBookPage> self(this);
    // Has to come before addDialog, which takes the network's starting choice from the state and
    // opens with empty text fields.
    m_state->resetInputs();
    auto ask = addDialog();
    const std::optional<DemoContact> contact = co_await std::move(ask);
    if (!self)
        co_return;
    if (contact)
        m_state->add(*contact);
    else
        render();
}

void DemoAddressBookPage::exportContacts()
{
    const QString notice = m_state->exportContacts();
    ZarnTransientNotice::show(this, notice);
}

QCoro::Task<std::optional<DemoContact>> DemoAddressBookPage::addDialog()
{
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("address-add-dialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(zarnTr(QStringLiteral("Demo alıcı ekle")));
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new QLabel(zarnTr(QStringLiteral("Demo alıcı ekle")), dialog);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(heading);
    auto *nickname = new QLineEdit(dialog);
    nickname->setObjectName(QStringLiteral("address-add-nickname"));
    nickname->setPlaceholderText(zarnTr(QStringLiteral("Takma ad")));
    column->addWidget(nickname);
    auto *network = new QComboBox(dialog);
    network->setObjectName(QStringLiteral("address-add-network"));
    network->addItems(DemoAddressBookPageState::networks());
    network->setCurrentText(m_state->network);
    column->addWidget(network);
    auto *address = new QLineEdit(dialog);
    address->setObjectName(QStringLiteral("address-add-address"));
    address->setPlaceholderText(zarnTr(QStringLiteral("Demo alıcı adresi")));
    column->addWidget(address);
    auto *note = new QLabel(zarnTr(QStringLiteral("Adres biçimi kontrol edilir; gerçek adres sahipliği doğrulanmaz.")), dialog);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 11px;"));
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(zarnTr(QStringLiteral("Vazgeç")), dialog);
    cancel->setObjectName(QStringLiteral("address-add-cancel"));
    auto *save = new QPushButton(zarnTr(QStringLiteral("Kaydet (demo)")), dialog);
    save->setObjectName(QStringLiteral("address-add-save"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);

    // The handlers write each edit straight into the state, so checkInputs sees the current text
    // without reading the widgets. They are connected after the network's starting choice is set,
    // so filling the combo box does not write back.
    DemoAddressBookPageState *state = m_state;
    connect(nickname, &QLineEdit::textChanged, dialog, [state](const QString &t) { state->nickname = t; });
    connect(address, &QLineEdit::textChanged, dialog, [state](const QString &t) { state->address = t; });
    connect(network, &QComboBox::currentTextChanged, dialog, [state](const QString &t) {
        // A cleared choice keeps the previous one.
        if (!t.isEmpty())
            state->network = t;
    });
    // Shared by the save handler and this coroutine, so it outlives the dialog. It stays empty
    // unless Save passes the check, so cancelling or closing the dialog returns no contact.
    auto result = std::make_shared<std::optional<DemoContact>>();
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, dialog, [state, result, d = dialog.data()] {
        auto checked = state->checkInputs();
        // Only a contact closes the dialog; an error text leaves it open with the input kept for
        // correction.
        if (auto *contact = std::get_if<DemoContact>(&checked)) {
            *result = *contact;
            d->accept();
            return;
        }
        // The validator's texts are shown as they stand.
        ZarnTransientNotice::show(d, std::get<QString>(checked));
    });
    // open() returns at once. Control does not go back to the event loop before the await below,
    // so a click cannot finish the dialog unnoticed.
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await std::move(finished);
    // The dialog is a child of the page and may have gone with it. Otherwise it is deleted later,
    // since its finished signal may still be on the stack.
    if (dialog)
        dialog->deleteLater();
    std::optional<DemoContact> out = *result;
    co_return out;
}

} // namespace zarn
