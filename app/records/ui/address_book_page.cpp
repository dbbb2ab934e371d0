#include "records/ui/address_book_page.h"

#include "chain/ui/chain_page_frame.h"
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
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {

DemoAddressBookPage::DemoAddressBookPage(const std::vector<DemoContact> &contacts, DemoAddressBookPageState::ContactCallback add,
                                         DemoAddressBookPageState::ContactCallback remove, QWidget *parent)
    : QWidget(parent), m_state(new DemoAddressBookPageState(contacts, std::move(add), std::move(remove), this))
{
    setObjectName(QStringLiteral("address-book-page"));
    QVBoxLayout *column = buildChainPageFrame(this, QStringLiteral("Adres defteri · DEMO"), QStringLiteral("ZARN Address Book Page"));
    auto *warning = chainText(zarnTr(QStringLiteral(
        "Adres defteri cihazda şifreli olarak saklanan demo verisidir. Gerçek alıcı sahipliği doğrulanmaz.")));
    warning->setStyleSheet(QStringLiteral("color: #FB923C;"));
    column->addWidget(warning);
    auto *exportButton = new ZarnGlassButton(QStringLiteral("Adres defterini CSV olarak panoya kopyala"), QStringLiteral("content_copy"),
                                             [this] { exportContacts(); });
    exportButton->setObjectName(QStringLiteral("address-book-export"));
    column->addWidget(exportButton);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rows);
    auto *addButton = new ZarnGlowButton(QStringLiteral("Alıcı ekle"), QStringLiteral("add"), [this] { create(); });
    addButton->setObjectName(QStringLiteral("address-book-add"));
    column->addWidget(addButton);
    // Room below the last card.
    column->addSpacing(72);
    column->addStretch(1);
    connect(m_state, &DemoAddressBookPageState::changed, this, &DemoAddressBookPage::render);
    render();
}

void DemoAddressBookPage::render()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &contacts = m_state->contacts();
    if (contacts.empty()) {
        auto *empty = chainText(zarnTr(QStringLiteral("Henüz kayıtlı demo alıcı yok.")));
        empty->setObjectName(QStringLiteral("address-book-empty"));
        m_rows->addWidget(empty);
        return;
    }
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const DemoContact &c = contacts[i];
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("address-book-card"));
        auto *line = new QHBoxLayout(card);
        auto *texts = new QVBoxLayout;
        auto *title = chainText(c.name, 15);
        title->setObjectName(QStringLiteral("address-book-card-title"));
        texts->addWidget(title);
        auto *subtitle = chainText(c.network + QStringLiteral(" · ") + c.address, 13, true);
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
        m_rows->addWidget(new ZarnGlassCard(card));
    }
}

QCoro::Task<void> DemoAddressBookPage::create()
{
    QPointer<DemoAddressBookPage> self(this);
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

    DemoAddressBookPageState *state = m_state;
    connect(nickname, &QLineEdit::textChanged, dialog, [state](const QString &t) { state->nickname = t; });
    connect(address, &QLineEdit::textChanged, dialog, [state](const QString &t) { state->address = t; });
    connect(network, &QComboBox::currentTextChanged, dialog, [state](const QString &t) {
        // A cleared choice keeps the previous one.
        if (!t.isEmpty())
            state->network = t;
    });
    auto result = std::make_shared<std::optional<DemoContact>>();
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, dialog, [state, result, d = dialog.data()] {
        auto checked = state->checkInputs();
        if (auto *contact = std::get_if<DemoContact>(&checked)) {
            *result = *contact;
            d->accept();
            return;
        }
        // The validator's texts are shown as they stand.
        ZarnTransientNotice::show(d, std::get<QString>(checked));
    });
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await std::move(finished);
    if (dialog)
        dialog->deleteLater();
    std::optional<DemoContact> out = *result;
    co_return out;
}

} // namespace zarn
