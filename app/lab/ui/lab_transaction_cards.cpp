// Balance, receive, send preview, synthetic transaction and external blockers cards.
#include "lab/ui/lab_panel_cards.h"

#include "frame/kit/kit_buttons.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "lab/physical_testnet_panel_controller.h"
#include "wallet/assets/testnet_receive_qr.h"
#include "wallet/ui/qr_code_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zarn::lab_cards {

using namespace lab_ui;

namespace {

// Gives the Turkish source word, not the shown one: both callers pass the result through zarnTr,
// so a new caller has to do the same.
QString statusWord(ZarnLabTxStatus status)
{
    // There is no default case, so compilers that warn on incomplete switches can point here when
    // the enum grows.
    switch (status) {
    case ZarnLabTxStatus::pending: return QStringLiteral("Bekliyor");
    case ZarnLabTxStatus::confirmed: return QStringLiteral("Onaylandı");
    case ZarnLabTxStatus::rejected: return QStringLiteral("Reddedildi");
    }
    // Reached only for a value outside the three cases above; the caller then shows an empty
    // status.
    return {};
}

// Index -1 takes the last dot-separated section: "a.b" gives "b", and a name without a dot comes
// back whole.
QString memberAfterDot(const QString &name) { return name.section(QLatin1Char('.'), -1); }

// The value goes in through the constructor, before the caller connects textChanged, so filling a
// field from the controller does not echo back into its setter.
QLineEdit *field(const QString &value, const QString &key, QWidget *parent)
{
    auto *edit = new QLineEdit(value, parent);
    edit->setObjectName(key);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                       " border-radius: 10px; padding: 8px; font-size: 14px; }"));
    return edit;
}

// Returns the frame and hands its layout out through the last argument. The caller must add the
// frame to its own layout; the frame owns the inner layout, and the owner passed as parent owns
// the frame.
QFrame *box(const QString &key, const QColor &border, QWidget *parent, QVBoxLayout **layout)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(key);
    // The fill is the border colour at alpha 28 of 255, about 11 percent opaque.
    QColor tint = border;
    tint.setAlpha(28);
    // The selector names the object because QLabel derives from QFrame: a bare QFrame rule would
    // also draw the border around each label inside. The key must therefore stay equal to the
    // object name set above. HexArgb is needed to carry the alpha into the style sheet.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 12px; background: %3; }")
                             .arg(key, border.name(), tint.name(QColor::HexArgb)));
    *layout = new QVBoxLayout(frame);
    (*layout)->setContentsMargins(10, 10, 10, 10);
    (*layout)->setSpacing(6);
    return frame;
}

} // namespace

// The lambda keeps the bare controller pointer and runs again at later rebuilds, so the controller
// must live as long as the card can rebuild. The same holds for the other cards that take c.
ZarnLabCard *balanceHistoryCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-balance-history-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        const ZarnLiveBalanceHistorySnapshot &snap = c->balanceSnapshot();
        // The lab's fixture: not the wallet's balance and not read from the network.
        layout->addWidget(title(zarnTr(QStringLiteral("Laboratuvarın örnek bakiyesi (cüzdanınız değil)")), owner));
        layout->addWidget(text(zarnTrf(QStringLiteral("Laboratuvarın kendi sabit örneği (blok #{0}); test ağından okunmaz ve değişmez."),
                                       {QString::number(snap.blockHeight)}),
                               owner, kAmber, 12, false, QStringLiteral("pt-data-freshness-label")));
        // One row per balance entry, in the order the snapshot holds them; an empty list leaves
        // just the title and the note.
        for (const auto &[symbol, shown] : snap.balances) {
            auto *row = new QHBoxLayout;
            row->addWidget(text(symbol, owner, kText, 13, true), 1);
            // The conversion to double serves display only, and a value that does not parse shows
            // as 0. The symbol ends the object name, so each row's amount can be found separately.
            QLabel *amount = text(zarnCoinNumber(shown.toDouble(), symbol), owner, kText, 13, false, QStringLiteral("pt-balance-row-") + symbol);
            amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(amount, 1);
            layout->addLayout(row);
        }
    });
}

// The QR code and the printed line below it both read labSenderAddress, so what is scanned and
// what is read name the same address. Change both together.
ZarnLabCard *receiveCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-receive-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        layout->addWidget(title(zarnTr(QStringLiteral("Al (TESTNET · GERÇEK FON YOK)")), owner));
        auto *qr = new ZarnQrCodeView(owner);
        qr->setObjectName(QStringLiteral("pt-receive-qr"));
        qr->setText(ZarnTestnetReceiveQr::buildUri(c->labSenderAddress()));
        qr->setFixedSize(130, 130);
        layout->addWidget(qr, 0, Qt::AlignHCenter);
        QLabel *address = mono(c->labSenderAddress(), owner, kText, QStringLiteral("pt-receive-address"));
        address->setAlignment(Qt::AlignHCenter);
        layout->addWidget(address);
        // Not the wallet's: the lab runs its own test chain.
        layout->addWidget(text(zarnTr(QStringLiteral("Bu adres laboratuvarın kendi deneme zincirine aittir; cüzdanınızın adresi değildir. "
                                                     "Cüzdanınıza para almak için cüzdan sekmesindeki alma adresini kullanın.")),
                               owner, kGrey, 12));
    });
}

// Split in two: head holds the inputs, body holds the result. Typing goes straight to the
// controller, the button asks it for a dry run, and body reads the outcome back at a rebuild.
// Nothing is kept in the widgets themselves, so a newly built head starts from the texts the
// controller holds.
ZarnLabCard *sendPreviewCard(ZarnPhysicalTestnetPanelController *c)
{
    // The fields and the button stay while the result below them is rebuilt.
    auto head = [c](QVBoxLayout *layout, QWidget *owner) {
        layout->addWidget(title(zarnTr(QStringLiteral("Gönder · Kuru Önizleme (İmzalama Kilitli)")), owner));
        layout->addWidget(text(zarnTr(QStringLiteral("Alıcı Testnet Adresi veya QR URI")), owner, kGrey, 12));
        QLineEdit *recipient = field(c->recipientText(), QStringLiteral("pt-send-recipient-input"), owner);
        // The controller is the connection's context object, so the connection ends with it and
        // the lambda cannot run on a deleted controller.
        QObject::connect(recipient, &QLineEdit::textChanged, c,
                         [c](const QString &t) { c->setRecipientText(t); });
        layout->addWidget(recipient);
        layout->addWidget(text(zarnTr(QStringLiteral("Miktar (Test ZARN)")), owner, kGrey, 12));
        QLineEdit *amount = field(c->amountText(), QStringLiteral("pt-send-amount-input"), owner);
        amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        QObject::connect(amount, &QLineEdit::textChanged, c, [c](const QString &t) { c->setAmountText(t); });
        layout->addWidget(amount);
        auto *preview = new ZarnGlassButton(QStringLiteral("İşlem Önizleme ve Risk Simülasyonu"), QStringLiteral("shield"),
                                            [c] { c->runDryRunPreview(); });
        preview->setObjectName(QStringLiteral("pt-preview-button"));
        layout->addWidget(preview);
    };
    auto body = [c](QVBoxLayout *layout, QWidget *owner) {
        // Until a preview exists the body adds nothing, and the card shows its head alone. The
        // checks below may dereference preview freely because of this return.
        const auto &preview = c->lastPreview();
        if (!preview)
            return;
        // Two colours cover all levels: green for safe, amber for every other one. The level's own
        // name is printed below, so the distinction between the others is in the text.
        const bool safe = preview->level == ZarnTxRiskLevel::safe;
        QVBoxLayout *inner = nullptr;
        // box fills inner; the labels go there, and the frame itself is added to the card at the
        // end.
        QFrame *result = box(QStringLiteral("pt-preview-result"), safe ? kGreen : kAmber, owner, &inner);
        inner->addWidget(text(zarnTrf(QStringLiteral("Risk Seviyesi: {0} · Gerçek İmzalama: KAPALI"),
                                      {memberName(preview->level)}),
                              result, kText, 13, true, QStringLiteral("pt-preview-risk-level")));
        // The recipient may be empty in a preview; the line is then left out instead of showing an
        // empty name beside a chain.
        if (!preview->recipient.isEmpty())
            inner->addWidget(text(zarnTrf(QStringLiteral("Alıcı: {0} ({1})"),
                                          {preview->recipient, memberAfterDot(toString(preview->chain))}),
                                  result, kText, 12, false, QStringLiteral("pt-preview-recipient")));
        for (const QString &message : preview->messages)
            inner->addWidget(text(QStringLiteral("• ") + zarnTr(message), result, kAmber, 12));
        // This flag comes from the controller, not from the preview, but it is shown only inside
        // the result box, so without a preview no banner appears.
        if (c->poisoningWarning())
            inner->addWidget(text(zarnTr(QStringLiteral("ADRES ZEHİRLEME RİSKİ: Benzer ön-ek/son-ek taklit adresi tespit "
                                                        "edildi!")),
                                  result, kRed, 12, true, QStringLiteral("pt-poisoning-warning-banner")));
        layout->addWidget(result);
    };
    // Body comes before head in the arguments, although the head stands above it on screen.
    // Swapping them would put the inputs into the part that is rebuilt.
    return new ZarnLabCard(QStringLiteral("pt-send-preview-card"), body, head);
}

// Everything here sits in the rebuilt part, so each rebuild makes the checkbox, the buttons and
// the receipt anew from the controller. State that must survive, such as the approval, has to live
// there.
ZarnLabCard *syntheticTxCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-synthetic-tx-lab-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        const ZarnTestnetTransactionEngine &engine = c->syntheticEngine();
        layout->addWidget(title(zarnTr(QStringLiteral("İZOLE SENTETİK TESTNET İŞLEM LABI (DEĞERSİZ tZARN)")), owner));
        // The engine counts in atomic units; formatAtomic turns them into the shown amount. The
        // balance is that of the lab sender address.
        layout->addWidget(text(zarnTrf(QStringLiteral("Kullanılabilir: {0} · 8 Ondalık Kanonik · BLOCKED_EXTERNAL"),
                                       {ZarnTestAsset::formatAtomic(engine.availableBalanceAtomic(c->labSenderAddress()))}),
                               owner, kText, 13, true, QStringLiteral("pt-synthetic-balance")));
        auto *approve = new QCheckBox(zarnTr(QStringLiteral("İzole sentetik Testnet transferini onaylıyorum (Gerçek "
                                                            "imza/fon yok)")),
                                      owner);
        approve->setObjectName(QStringLiteral("pt-confirm-checkbox"));
        approve->setStyleSheet(QStringLiteral("QCheckBox { color: #E6F1FF; }"));
        // Set before the connection below, so restoring the tick during a rebuild does not call
        // setSyntheticApproved.
        approve->setChecked(c->syntheticApproved());
        // Only the full Checked state counts as approval; the other states pass false.
        QObject::connect(approve, &QCheckBox::stateChanged, c,
                         [c](int state) { c->setSyntheticApproved(state == Qt::Checked); });
        layout->addWidget(approve);
        // The click only calls the controller. Its outcome is read back below, as an error, a
        // receipt or both, the next time the card is built.
        auto *submit = new ZarnGlowButton(QStringLiteral("Sentetik Test İşlemi Oluştur (İzole)"), QStringLiteral("science"),
                                          [c] { c->submitSyntheticTx(); });
        submit->setObjectName(QStringLiteral("pt-submit-synthetic-button"));
        layout->addWidget(submit);
        // The error is shown independently of the receipt: an earlier receipt can stay visible
        // under a new error.
        if (const auto &error = c->syntheticError())
            layout->addWidget(text(zarnTrf(QStringLiteral("Hata: {0}"), {*error}), owner, kRed, 13, true,
                                   QStringLiteral("pt-synthetic-error")));
        if (const auto &receipt = c->lastReceipt()) {
            QVBoxLayout *inner = nullptr;
            QFrame *card = box(QStringLiteral("pt-tx-receipt-card"), kCyan, owner, &inner);
            inner->addWidget(text(zarnTrf(QStringLiteral("Yerel Sentetik Makbuz (Canlı Başarı Değil): {0} · Durum: {1}"),
                                          {receipt->txId, zarnTr(statusWord(receipt->status))}),
                                  card, kText, 12, false, QStringLiteral("pt-tx-receipt-status")));
            // explorerUrl is dereferenced only when hasVerifiedExplorerLink says so, since the
            // conditional evaluates just the chosen side. Keep the test in front of the
            // dereference.
            inner->addWidget(text(receipt->hasVerifiedExplorerLink()
                                      ? QStringLiteral("Explorer: ") + *receipt->explorerUrl
                                      : zarnTr(QStringLiteral("Explorer: Doğrulanmadı (Yerel Sentetik · BLOCKED_EXTERNAL)")),
                                  card, kGrey, 12, false, QStringLiteral("pt-explorer-link")));
            // Only a pending receipt can be decided, so a confirmed or rejected one shows no
            // buttons. Both actions take no id: they work on the controller's last transaction,
            // which is the one this box shows.
            if (receipt->status == ZarnLabTxStatus::pending) {
                auto *row = new QHBoxLayout;
                auto *confirm = new ZarnGlowButton(QStringLiteral("Onayla"), {}, [c] { c->confirmLastSyntheticTx(); }, 44);
                confirm->setObjectName(QStringLiteral("pt-confirm-tx-button"));
                auto *reject = new ZarnGlassButton(QStringLiteral("Reddet"), {}, [c] { c->rejectLastSyntheticTx(); }, 44);
                reject->setObjectName(QStringLiteral("pt-reject-tx-button"));
                row->addWidget(confirm);
                row->addWidget(reject);
                inner->addLayout(row);
            }
            layout->addWidget(card);
        }
        // The list widget is made only when there are receipts, so an empty history adds neither a
        // widget nor spacing.
        const QList<ZarnLabTxReceipt> recent = c->recentReceipts();
        if (!recent.isEmpty()) {
            auto *list = new QWidget(owner);
            list->setObjectName(QStringLiteral("pt-tx-history-list"));
            auto *lines = new QVBoxLayout(list);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            // The id is cut to its first 14 characters and the ellipsis is added regardless of
            // length: an id of 20 characters loses 6, while one of 10 is shown whole with the
            // ellipsis after it.
            for (const ZarnLabTxReceipt &r : recent)
                lines->addWidget(mono(zarnTrf(QStringLiteral("• {0}… | {1} | {2}"), {r.txId.left(14), ZarnTestAsset::formatAtomic(r.amountAtomic),
                                                                                     zarnTr(statusWord(r.status))}),
                                      list, kGrey));
            layout->addWidget(list);
        }
    });
}

// Takes no controller because its list comes from a static call; a rebuild changes its wording
// only through translation.
ZarnLabCard *externalBlockersCard()
{
    return new ZarnLabCard(QStringLiteral("pt-external-blockers-card"), [](QVBoxLayout *layout, QWidget *owner) {
        layout->addWidget(title(zarnTr(QStringLiteral("HARİCİ ENTEGRASYON ENGELLERİ")), owner));
        // Owner and text are translated for display, but the object name uses the raw id and so
        // stays the same in every language.
        for (const ZarnExternalIntegrationBlocker &b : ZarnExternalIntegrationBlocker::all())
            layout->addWidget(text(zarnTrf(QStringLiteral("[{0}] {1}"), {zarnTr(b.owner), zarnTr(b.text)}), owner, kGrey, 12, false,
                                   QStringLiteral("pt-external-blocker-") + b.id));
    });
}

} // namespace zarn::lab_cards
