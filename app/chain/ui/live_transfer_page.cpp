/*
 * Lets the user fill in, preview, sign and send a transfer on an in-app trial ledger, then shows
 * the resulting transaction and block receipt. Field edits go to the controller, which holds the
 * values, the identity and the outcome; its changed signal brings control back to rebuild(), which
 * rewrites each state-dependent label. The constructor creates all widgets, connects the signals,
 * draws once and only then asks for the identity. Sending is blocked while a transfer is under
 * way, and both closing and destroying the page close the controller.
 */
#include "chain/ui/live_transfer_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/layout_tools.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {
namespace {

// Turns the signer's domain tag into text for the form title, one character per byte, leaving out
// zero bytes wherever they stand. The bytes 0x41, 0x00, 0x42 would give AB. This is for display
// only and cannot be turned back into the tag.
QString domainTagText()
{
    const auto tag = ZarnTransactionSigner::txDomainTag();
    QString text;
    for (std::uint8_t b : tag)
        if (b != 0)
            text.append(QChar(b));
    return text;
}

} // namespace

// The starting balance is passed straight to the controller; the page keeps no amount of its own
// and reads the balance back as text.
ZarnLiveTransferPage::ZarnLiveTransferPage(double initialDemoBalanceCoins, QWidget *parent)
    : QWidget(parent), m_controller(new ZarnLiveTransferController(initialDemoBalanceCoins, this))
{
    setObjectName(QStringLiteral("live-transfer-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Transfer Page"));
    setWindowTitle(zarnTr(QStringLiteral("ZARN Ağı · İmzalı Transfer & Zincir Motoru")));

    // The page's one scroll area; its column is centred at the kit's readable width.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *content = new QWidget;
    // With a resizable scroll widget the content would otherwise stretch to the full window. The
    // maximum width stops that, and the alignment set above centres the column in the space left
    // over.
    content->setMaximumWidth(kZarnReadableWidth);
    auto *column = new QVBoxLayout(content);

    // Identity card.
    auto *identity = new QWidget;
    auto *idColumn = new QVBoxLayout(identity);
    auto *idTitle = label(QStringLiteral("transfer-identity-title"), identity);
    idTitle->setText(zarnTr(QStringLiteral("Deneme kimliği (Ed25519)")));
    m_address = label(QStringLiteral("transfer-identity-address"), identity, true);
    m_publicKey = label(QStringLiteral("transfer-identity-public-key"), identity, true);
    m_publicKey->setStyleSheet(QStringLiteral("color: grey; font-size: 11px;"));
    auto *chips = new QHBoxLayout;
    m_balanceChip = label(QStringLiteral("transfer-balance-chip"), identity);
    m_nonceChip = label(QStringLiteral("transfer-nonce-chip"), identity);
    m_heightChip = label(QStringLiteral("transfer-height-chip"), identity);
    chips->addWidget(m_balanceChip);
    chips->addWidget(m_nonceChip);
    chips->addWidget(m_heightChip);
    chips->addStretch(1);
    // Its own identity and ledger inside the app, apart from the wallet's.
    auto *idNote = label(QStringLiteral("transfer-identity-note"), identity);
    idNote->setWordWrap(true);
    idNote->setText(zarnTr(QStringLiteral("Bu sayfa, uygulama içindeki deneme defterinde yerleşik bir deneme kimliğiyle çalışır. Bu adres ve "
                                          "bakiye cüzdanınıza ait değildir; cüzdanınızın adresi cüzdan sekmesindeki alma adresidir.")));
    // This list fixes the display order, which differs from the order of creation: the note comes
    // right after the title, before the address and key it explains.
    for (QWidget *w : {static_cast<QWidget *>(idTitle), static_cast<QWidget *>(idNote), static_cast<QWidget *>(m_address),
                       static_cast<QWidget *>(m_publicKey)})
        idColumn->addWidget(w);
    idColumn->addLayout(chips);
    column->addWidget(new ZarnGlassCard(identity));

    // Transfer card.
    auto *form = new QWidget;
    auto *formColumn = new QVBoxLayout(form);
    auto *formTitle = label(QStringLiteral("transfer-form-title"), form);
    formTitle->setText(zarnTrf(QStringLiteral("ZARN İmzalı Transfer Oluştur ({0})"), {domainTagText()}));
    formColumn->addWidget(formTitle);
    // The fields start with the controller's own values, so both sides agree although the change
    // signals are connected only further down.
    m_recipient = new QLineEdit(m_controller->recipient(), form);
    m_recipient->setObjectName(QStringLiteral("transfer-recipient-input"));
    m_recipient->setPlaceholderText(zarnTr(QStringLiteral("Alıcı ZARN1 Adresi (45 karakter)")));
    formColumn->addWidget(m_recipient);
    auto *samples = new QHBoxLayout;
    for (auto [name, text, address] : {std::tuple{"transfer-sample-recipient-1", "Örnek Alıcı 1", ZarnLiveTransferController::kSampleRecipient1},
                                       std::tuple{"transfer-sample-recipient-2", "Örnek Alıcı 2", ZarnLiveTransferController::kSampleRecipient2}}) {
        auto *chip = new QPushButton(zarnTr(QString::fromUtf8(text)), form);
        chip->setObjectName(QString::fromLatin1(name));
        // Converted to a QString that the callback captures by value, so the chip keeps its own
        // copy of the address.
        const QString value = QString::fromLatin1(address);
        // Only the field is set here. Its textChanged signal then carries the address to the
        // controller, so a sample takes the same path as typed text.
        connect(chip, &QPushButton::clicked, this, [this, value] { m_recipient->setText(value); });
        samples->addWidget(chip);
    }
    samples->addStretch(1);
    formColumn->addLayout(samples);
    auto *amounts = new QHBoxLayout;
    m_amount = new QLineEdit(m_controller->amountText(), form);
    m_amount->setObjectName(QStringLiteral("transfer-amount-input"));
    m_amount->setPlaceholderText(zarnTr(QStringLiteral("Gönderilecek Miktar (ZARN)")));
    m_fee = new QLineEdit(m_controller->feeText(), form);
    m_fee->setObjectName(QStringLiteral("transfer-fee-input"));
    m_fee->setPlaceholderText(zarnTr(QStringLiteral("Ağ Ücreti (ZARN)")));
    // The hint only steers which on-screen keyboard appears. It does not check the text, so the
    // controller can still receive anything that is typed or pasted.
    for (QLineEdit *e : {m_amount, m_fee})
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amounts->addWidget(m_amount);
    amounts->addWidget(m_fee);
    formColumn->addLayout(amounts);
    m_phase2 = new QCheckBox(zarnTr(QStringLiteral("200. Yıl Son Ay Geçişini Test Et (Ay >= 2399 · %70 Kurucular / %30 PoW-PoS)")), form);
    m_phase2->setObjectName(QStringLiteral("transfer-phase2-switch"));
    // Left empty here, as are the preview labels below: their text depends on the selected phase
    // and the fee, and rebuild() fills them in.
    m_phaseSubtitle = label(QStringLiteral("transfer-phase2-subtitle"), form);
    formColumn->addWidget(m_phase2);
    formColumn->addWidget(m_phaseSubtitle);
    m_previewTitle = label(QStringLiteral("transfer-preview-title"), form);
    m_previewTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_previewFounders = label(QStringLiteral("transfer-preview-founders"), form);
    m_previewSecurity = label(QStringLiteral("transfer-preview-security"), form);
    m_previewReward = label(QStringLiteral("transfer-preview-reward"), form);
    m_previewVesting = label(QStringLiteral("transfer-preview-vesting"), form);
    for (QLabel *l : {m_previewTitle, m_previewFounders, m_previewSecurity, m_previewReward, m_previewVesting})
        formColumn->addWidget(l);
    // Starts without a callback. rebuild() sets it while idle and clears it during a send.
    m_send = new ZarnGlowButton(QStringLiteral("Ed25519 ile İmzala ve ZARN Zincirine Gönder"), QStringLiteral("send"), {}, 52, form);
    m_send->setObjectName(QStringLiteral("transfer-send-button"));
    m_sendBusy = new ZarnGlowButton(QStringLiteral("İmzalanıyor..."), {}, {}, 52, form);
    m_sendBusy->setObjectName(QStringLiteral("transfer-send-button-busy"));
    formColumn->addWidget(m_send);
    formColumn->addWidget(m_sendBusy);
    m_status = label(QStringLiteral("transfer-status"), form);
    formColumn->addWidget(m_status);
    column->addWidget(new ZarnGlassCard(form));

    // Last transaction card.
    m_lastCard = new QWidget;
    m_lastCard->setObjectName(QStringLiteral("transfer-last-card"));
    auto *lastColumn = new QVBoxLayout(m_lastCard);
    auto *lastHeader = new QHBoxLayout;
    auto *lastTitle = label(QStringLiteral("transfer-last-title"), m_lastCard);
    lastTitle->setText(zarnTr(QStringLiteral("Son İmzalı ZARN İşlemi ve Blok Makbuzu")));
    auto *copy = new QPushButton(QStringLiteral("⧉"), m_lastCard);
    copy->setObjectName(QStringLiteral("transfer-copy-button"));
    copy->setToolTip(zarnTr(QStringLiteral("İmzalı JSON verisini kopyala")));
    // Copying is left to the controller, so the text shown in the JSON label is not what gets
    // read.
    connect(copy, &QPushButton::clicked, this, [this] { m_controller->copySignedJson(); });
    lastHeader->addWidget(lastTitle, 1);
    lastHeader->addWidget(copy);
    lastColumn->addLayout(lastHeader);
    m_txId = label(QStringLiteral("transfer-last-tx-id"), m_lastCard, true);
    m_blockHash = label(QStringLiteral("transfer-last-block-hash"), m_lastCard, true);
    m_signature = label(QStringLiteral("transfer-last-signature"), m_lastCard, true);
    m_signature->setStyleSheet(QStringLiteral("color: grey; font-size: 11px;"));
    m_json = label(QStringLiteral("transfer-last-json"), m_lastCard, true);
    m_json->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (QLabel *l : {m_txId, m_blockHash, m_signature, m_json})
        lastColumn->addWidget(l);
    auto *lastCard = new ZarnGlassCard(m_lastCard);
    lastCard->setObjectName(QStringLiteral("transfer-last-card-frame"));
    column->addWidget(lastCard);
    column->addStretch(1);

    // Set once the column is complete; the scroll area takes ownership of the content from here.
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 0);
    m_appBar = new ZarnAppBar(this, QStringLiteral("ZARN Ağı · İmzalı Transfer & Zincir Motoru"));
    outer->addWidget(m_appBar);
    outer->addWidget(scroll, 1);
    zarnSubmitOnEnter({m_recipient, m_amount, m_fee}, m_send);

    // textChanged is needed rather than textEdited, because the sample chips fill the field from
    // code and textEdited stays silent for that.
    connect(m_recipient, &QLineEdit::textChanged, m_controller, &ZarnLiveTransferController::setRecipient);
    connect(m_amount, &QLineEdit::textChanged, m_controller, &ZarnLiveTransferController::setAmountText);
    connect(m_fee, &QLineEdit::textChanged, m_controller, &ZarnLiveTransferController::setFeeText);
    connect(m_phase2, &QCheckBox::toggled, m_controller, &ZarnLiveTransferController::setPhase2Preview);
    // Both controller signals are connected before initIdentity() is called, so a change or a
    // notice raised during that call is not lost.
    connect(m_controller, &ZarnLiveTransferController::changed, this, &ZarnLiveTransferPage::rebuild);
    connect(m_controller, &ZarnLiveTransferController::notify, this, &ZarnLiveTransferPage::notify);
    // Draws the state without an identity first, so the placeholders are in place until the
    // controller reports one.
    rebuild();
    m_controller->initIdentity();
}

// Covers a page that is deleted without having been closed. A page that is closed and then deleted
// calls close() twice, so that method has to tolerate a repeated call.
ZarnLiveTransferPage::~ZarnLiveTransferPage() { m_controller->close(); }

// Closing a widget does not by itself delete it, so the controller is shut down here instead of
// waiting for the destructor.
void ZarnLiveTransferPage::closeEvent(QCloseEvent *event)
{
    m_controller->close();
    QWidget::closeEvent(event);
}

// Creates a wrapping label with a stable object name and no text. The caller adds it to a layout,
// and the selectable form is used for values worth copying, such as addresses, hashes and
// signatures.
QLabel *ZarnLiveTransferPage::label(const QString &objectName, QWidget *parent, bool selectable)
{
    auto *l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setWordWrap(true);
    if (selectable)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Rewrites the whole page from the controller and keeps no record of what changed, so it can be
// called at any time after construction. It does not write to the input fields, which would move
// the cursor and send textChanged back to the controller while the user types.
void ZarnLiveTransferPage::rebuild()
{
    const auto &c = *m_controller;
    const auto &id = c.identity();
    // The identity may not exist yet; until it does, the address line shows a translated waiting
    // text and the key line shows dots.
    m_address->setText(zarnTrf(QStringLiteral("ZARN Adresi: {0}"), {id ? id->address : zarnTr(QStringLiteral("Türetiliyor..."))}));
    m_publicKey->setText(zarnTrf(QStringLiteral("Ed25519 Açık Anahtar: {0}"), {id ? id->publicKeyHex : QStringLiteral("...")}));
    m_balanceChip->setText(zarnTrf(QStringLiteral("Bakiye: {0} ZARN"), {c.balanceText()}));
    m_nonceChip->setText(zarnTrf(QStringLiteral("Nonce: {0}"), {QString::number(c.nonce())}));
    m_heightChip->setText(zarnTrf(QStringLiteral("Blok: #{0}"), {QString::number(c.previewHeight())}));
    // The phase's code is for support: in the tooltip, after the words.
    m_phaseSubtitle->setText(c.phase2Preview()
                                 ? zarnTrf(QStringLiteral("Ücret dağılımı, 2. aşama: {0} dört kurucuya (kişi başı {1}), {2} PoW/PoS güvenlik katkısına"),
                                           {zarnPercent(70, 0), zarnPercent(17.5, 1), zarnPercent(30, 0)})
                                 : zarnTrf(QStringLiteral("Ücret dağılımı, 1. aşama: tamamı dört kurucuya, eşit paylarla (kişi başı {0})"),
                                           {zarnPercent(25, 0)}));
    // Reads back the text set just above, so this has to come after it; otherwise the tooltip
    // would describe the previous phase.
    m_phaseSubtitle->setToolTip(zarnWithCode(m_phaseSubtitle->text(), c.phase2Preview() ? QStringLiteral("PHASE_2") : QStringLiteral("PHASE_1")));

    // Taken once and kept as a local value, so the fee, split, reward and vesting lines below all
    // describe the same calculation.
    const auto p = c.preview();
    const auto coins = &ZarnLiveTransferController::formatCoins;
    m_previewTitle->setText(zarnTrf(QStringLiteral("Adım 409 Canlı Ücret Dağılımı Önizlemesi ({0} ZARN):"), {coins(p.feeUnits)}));
    // The share per founder is worked out here as a quarter of the founders' total rather than
    // read from the split. It relies on there being four founders, the number that the label also
    // states.
    m_previewFounders->setText(zarnTrf(QStringLiteral("• 4 Kurucu Toplam Payı: {0} ZARN (Kurucu başı: {1} ZARN)"),
                                       {coins(p.split.foundersTotalUnits), coins(p.split.foundersTotalUnits / 4)}));
    m_previewSecurity->setText(zarnTrf(QStringLiteral("• PoW/PoS Güvenlik Katkısı Payı: {0} ZARN"), {coins(p.split.securityContributionUnits)}));
    m_previewReward->setText(zarnTrf(QStringLiteral("• Blok Başına Maksimum Üretim Ödülü: {0} ZARN"), {coins(p.rewardUnits)}));
    // The vesting figures come from a JSON object, and at() throws if a key is missing. The
    // preview must therefore always carry all three keys, or drawing the page would end in an
    // exception. The amounts are already in whole coins and skip the formatter used above.
    m_previewVesting->setText(zarnTrf(QStringLiteral("• Kurucu Hakediş (Vesting): Ay #{0} · Açılan: {1} ZARN / Kilitli: {2} ZARN"),
                                      {QString::number(p.vesting.at("month_index").get<qint64>()),
                                       QString::number(p.vesting.at("total_unlocked_zarn").get<qint64>()),
                                       QString::number(p.vesting.at("total_locked_zarn").get<qint64>())}));

    // The busy flag drives four things that have to change together: the send callback, the hold
    // on the app bar, and which of the two buttons is visible. As this runs on every change,
    // release() is also called when nothing was held.
    if (c.busy()) {
        // Hiding the button is not the only barrier: with an empty callback, a trigger that still
        // reaches it starts no second transfer.
        m_send->setOnTap({});
    } else {
        // The button stores this callback, so it holds a guarded pointer and does nothing if the
        // controller has already been deleted.
        QPointer<ZarnLiveTransferController> controller(m_controller);
        m_send->setOnTap([controller] {
            if (controller)
                controller->signAndExecuteTransfer();
        });
    }
    // A send on its way is not left: its outcome shows here.
    if (c.busy())
        m_appBar->hold(QStringLiteral("İmzalı transfer gönderiliyor; bitene kadar bu sayfadan çıkılamaz."));
    else
        m_appBar->release();
    // The kit button keeps its label, so the disabled busy button stands in for it.
    m_send->setVisible(!c.busy());
    m_sendBusy->setVisible(c.busy());
    // An empty status hides the line, so the form leaves no coloured gap before the first send.
    m_status->setVisible(!c.status().isEmpty());
    m_status->setText(c.status());
    m_status->setStyleSheet(c.statusIsError() ? QStringLiteral("color: #ff5252;") : QStringLiteral("color: #2ecc71;"));

    const auto &tx = c.lastTransaction();
    const auto &receipt = c.lastReceipt();
    // The card needs both the transaction and its receipt. If either is missing the whole frame is
    // hidden, not just its content, which would leave an empty card behind. The labels then keep
    // their old text, unseen, until both are present again.
    m_lastCard->parentWidget()->setVisible(tx && receipt);
    if (tx && receipt) {
        m_txId->setText(QStringLiteral("TX ID: ") + tx->txId);
        m_blockHash->setText(zarnTrf(QStringLiteral("Blok Özeti: {0}"), {receipt->blockHash}));
        m_signature->setText(zarnTrf(QStringLiteral("Ed25519 İmzası: {0}"), {tx->signature}));
        // The transaction is written out again on each rebuild, so the JSON shown belongs to the
        // same transaction as the ID and signature above it.
        m_json->setText(tx->toJsonString());
    }
}

} // namespace zarn
