/*
 * Shows transaction history in one of two modes: Testnet receipts from the state's report, or the
 * records kept on this device. The state holds the mode, search text, filter and page sizes, and
 * render() reads from it, sets the fixed controls, empties the row area and refills it through
 * renderLive() or renderLocal(). User input goes to the state, whose changed signal leads back to
 * render(). The receipt functions turn one receipt into text without using any page member, and
 * the receipt cards are assembled from their results. Construction ends by starting the first
 * Testnet load.
 */
#include "records/ui/history_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/transient_notice.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/keys/address_engine.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

namespace {

// A receipt's amount to the micro-coin; fees, their total and the balance to the unit: a fee of a
// few thousand units must not read as zero. In the active language.
QString amountOf(qint64 units) { return zarnNumber(double(units) / 1e8, 6); }
// One coin is 1e8 units, so a single unit is 0.00000001 and needs all eight decimals. A fee of 30
// units is 0.0000003, which six decimals could not show.
QString toTheUnit(qint64 units) { return zarnNumber(double(units) / 1e8, 8); }

// For display only: receiptParty() compares the raw address strings and passes them through here
// afterwards.
QString address(const QString &text) { return ZarnAddressEngine::shownForm(text); }

// Failed shares the red after the switch with any value outside the enum, so an unexpected status
// is not painted as a success.
QString statusColour(ZarnTestnetTxStatus status)
{
    switch (status) {
    case ZarnTestnetTxStatus::pending:
        return QStringLiteral("#FB923C");
    case ZarnTestnetTxStatus::unfinalized:
        return QStringLiteral("#FBBF24");
    case ZarnTestnetTxStatus::completed:
        return QStringLiteral("#4ADE80");
    case ZarnTestnetTxStatus::failed:
        break;
    }
    return QStringLiteral("#F87171");
}

// Pads to two places with a leading zero: 7 becomes "07" and 12 stays "12". A longer number is not
// cut.
QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// With bold set, the red of a failed receipt gives the style "color: #F87171; font-weight: bold;".
QLabel *coloured(const QString &text, const QString &colour, bool bold = false)
{
    auto *label = pageText(text);
    label->setStyleSheet(QStringLiteral("color: %1;%2").arg(colour, bold ? QStringLiteral(" font-weight: bold;") : QString()));
    return label;
}

} // namespace

// The title states the outcome first and the amount second. As in statusColour(), the failure
// wording is also the fallback after the switch.
QString DemoHistoryPage::receiptTitle(const ZarnTestnetTxReceipt &r)
{
    const QString amount = amountOf(r.amountUnits);
    switch (r.status) {
    case ZarnTestnetTxStatus::pending:
        return zarnTrf(QStringLiteral("BEKLEYEN · {0} ZARN"), QStringList{amount});
    case ZarnTestnetTxStatus::unfinalized:
        return zarnTrf(QStringLiteral("HENÜZ KESİNLEŞMEDİ · {0} ZARN"), QStringList{amount});
    case ZarnTestnetTxStatus::completed:
        return zarnTrf(QStringLiteral("KESİNLEŞTİ · {0} ZARN"), QStringList{amount});
    case ZarnTestnetTxStatus::failed:
        break;
    }
    return zarnTrf(QStringLiteral("BAŞARISIZ · {0} ZARN"), QStringList{amount});
}

QString DemoHistoryPage::receiptStatusTip(const ZarnTestnetTxReceipt &r)
{
    // The status in words; what it rests on after them, for support.
    switch (r.status) {
    case ZarnTestnetTxStatus::completed:
        // The completed case carries its own fixed code, naming the check the status rests on; the
        // other cases use the status name.
        return zarnWithCode(zarnTr(QStringLiteral("Zincirde kesinleşti")), QStringLiteral("SNAPSHOT_FINALITY_VERIFIED"));
    case ZarnTestnetTxStatus::unfinalized:
        return zarnWithCode(zarnTr(QStringLiteral("Beklemede (kesinleşmedi)")), testnetTxStatusName(r.status));
    case ZarnTestnetTxStatus::pending:
        return zarnWithCode(zarnTr(QStringLiteral("Beklemede")), testnetTxStatusName(r.status));
    case ZarnTestnetTxStatus::failed:
        break;
    }
    return zarnWithCode(zarnTr(QStringLiteral("İşlem başarısız oldu")), testnetTxStatusName(r.status));
}

// An unknown phase still gets a general sentence, and the node's own phase string is attached in
// each case, so a new phase stays identifiable. The shares add up: 4 * 25 = 100 in the first
// phase, and 4 * 17.5 = 70 plus 30 in the second.
QString DemoHistoryPage::feePhaseTip(const QString &phase)
{
    // The node names the phase; the two the chain knows read as the transfer page says them.
    QString words;
    if (phase == QLatin1String("PHASE_1"))
        words = zarnTrf(QStringLiteral("Ücret dağılımı, 1. aşama: tamamı dört kurucuya, eşit paylarla (kişi başı {0})"), {zarnPercent(25, 0)});
    else if (phase == QLatin1String("PHASE_2"))
        words = zarnTrf(QStringLiteral("Ücret dağılımı, 2. aşama: {0} dört kurucuya (kişi başı {1}), {2} PoW/PoS güvenlik katkısına"),
                        {zarnPercent(70, 0), zarnPercent(17.5, 1), zarnPercent(30, 0)});
    else
        words = zarnTr(QStringLiteral("Ücret dağılımı aşaması"));
    return zarnWithCode(words, phase);
}

// Converted to the device's time zone, unlike the local records in buildRecordCard(), whose stored
// fields are shown as written. A receipt without a time gives "-".
QString DemoHistoryPage::receiptTime(const ZarnTestnetTxReceipt &r)
{
    return r.time ? r.time->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("-");
}

QString DemoHistoryPage::receiptSubtitle(const ZarnTestnetTxReceipt &r)
{
    // The height is optional, and a dash stands in when the receipt has none, so that block 0
    // remains distinguishable from no block.
    const QString block = r.blockHeight ? QString::number(*r.blockHeight) : QStringLiteral("-");
    const QString fee = toTheUnit(r.feeUnits);
    // The fee phase is a protocol term: the card's tooltip carries it.
    if (r.failureReason)
        return zarnTrf(QStringLiteral("Blok zamanı: {0}\nTXID: {1}\nBlok: {2} · Komisyon: {3} ZARN\nHata: {4}"),
                       QStringList{receiptTime(r), r.txId, block, fee, *r.failureReason});
    // Reached only without a failure reason, since the reason takes the hash's place on the last
    // line. A hash of at least 16 characters is cut to its first 16 plus "..."; a shorter or
    // absent one shows as "-".
    const QString hash = r.blockHash && r.blockHash->size() >= 16 ? r.blockHash->left(16) + QStringLiteral("...") : QStringLiteral("-");
    return zarnTrf(QStringLiteral("Blok zamanı: {0}\nTXID: {1}\nBlok: {2} · Komisyon: {3} ZARN\nMakbuz Hash: {4}"),
                   QStringList{receiptTime(r), r.txId, block, fee, hash});
}

// Direction is judged from the user's own address, ignoring case. The recipient is tested first,
// so a transfer to oneself reads as incoming. If neither side matches, both parties are named.
QString DemoHistoryPage::receiptParty(const ZarnTestnetTxReceipt &r, const QString &ownAddress)
{
    const QString own = ownAddress.trimmed();
    // The empty check matters: without an own address, a receipt with an empty recipient would
    // compare equal and be labelled as incoming.
    if (!own.isEmpty() && r.recipient.compare(own, Qt::CaseInsensitive) == 0)
        return zarnTrf(QStringLiteral("Gelen · Gönderen: {0}"), QStringList{address(r.sender)});
    if (!own.isEmpty() && r.sender.compare(own, Qt::CaseInsensitive) == 0)
        return zarnTrf(QStringLiteral("Giden · Alıcı: {0}"), QStringList{address(r.recipient)});
    return zarnTrf(QStringLiteral("Gönderen: {0} · Alıcı: {1}"), QStringList{address(r.sender), address(r.recipient)});
}

DemoHistoryPage::DemoHistoryPage(const std::vector<DemoActivity> &activities, DemoHistoryPageState::Loader loader, QString ownAddress,
                                 QWidget *parent)
    : QWidget(parent), m_state(new DemoHistoryPageState(activities, std::move(loader), std::move(ownAddress), this))
{
    setObjectName(QStringLiteral("history-page"));
    // The title changes with the mode and is not translated.
    QVBoxLayout *column = buildPageFrame(this, QString(), QStringLiteral("ZARN History Security"));
    m_appBar = ZarnAppBar::of(this);
    // The refresh button exists only when the frame has an app bar, which is why render() tests
    // m_appBar and m_refresh before using them.
    if (m_appBar) {
        m_refresh = new QPushButton(ZarnKitIcons::glyph(QStringLiteral("refresh")), this);
        m_refresh->setObjectName(QStringLiteral("history-refresh"));
        m_refresh->setFont(ZarnKitIcons::font(20));
        m_refresh->setToolTip(zarnTr(QStringLiteral("Testnet geçmişini yenile")));
        m_refresh->setFlat(true);
        m_refresh->setStyleSheet(QStringLiteral("color: #22D3EE;"));
        m_appBar->addTrailing(m_refresh);
        connect(m_refresh, &QPushButton::clicked, this, [this] { m_state->loadTestnetHistory(); });
    }

    auto *chips = new QHBoxLayout;
    m_liveChip = new QPushButton(zarnTr(QStringLiteral("Test ağındaki işlemlerim")));
    m_liveChip->setObjectName(QStringLiteral("history-live-chip"));
    m_demoChip = new QPushButton(zarnTr(QStringLiteral("Bu cihazdaki kayıtlar")));
    m_demoChip->setObjectName(QStringLiteral("history-demo-chip"));
    for (auto *chip : {m_liveChip, m_demoChip}) {
        chip->setCheckable(true);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    // A checkable button toggles itself on each click, so pressing the active chip would uncheck
    // it. Calling render() here sets both chips from the mode again, whether or not the state
    // reports a change. The clicked signal is used because setChecked() does not emit it, so
    // render() cannot trigger itself this way.
    connect(m_liveChip, &QPushButton::clicked, this, [this] { m_state->setLiveMode(true); render(); });
    connect(m_demoChip, &QPushButton::clicked, this, [this] { m_state->setLiveMode(false); render(); });
    column->addLayout(chips);

    // These controls act on the device's records alone, so they share one container that render()
    // hides in live mode.
    m_localControls = new QWidget;
    auto *local = new QVBoxLayout(m_localControls);
    local->setContentsMargins(0, 0, 0, 0);
    auto *localNote = coloured(zarnTr(QStringLiteral("Bu cihazda şifreli saklanan kayıtlar. Zincire gönderilen transferler kendi işlem "
                                                     "kimliklerini taşır; diğerleri yalnız bu cihazdadır.")),
                               QStringLiteral("#FB923C"));
    localNote->setObjectName(QStringLiteral("history-local-note"));
    local->addWidget(localNote);
    auto *csv = new ZarnGlassButton(QStringLiteral("İşlem geçmişini CSV olarak panoya kopyala"), QStringLiteral("content_copy"),
                                    [this] { ZarnTransientNotice::show(this, m_state->exportCsv()); });
    csv->setObjectName(QStringLiteral("history-export-csv"));
    local->addWidget(csv);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("history-search"));
    m_search->setPlaceholderText(zarnTr(QStringLiteral("Coin, ağ, işlem veya durum ara")));
    // Goes directly to the state with each edit; the search field lies outside the row area, so
    // rebuilding the rows does not disturb the text being typed.
    connect(m_search, &QLineEdit::textChanged, m_state, &DemoHistoryPageState::setQuery);
    local->addWidget(m_search);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(pageText(zarnTr(QStringLiteral("İşlem türü"))));
    m_filter = new QComboBox;
    m_filter->setObjectName(QStringLiteral("history-filter"));
    // Each entry shows the translated name and carries the untranslated type as data. The filter
    // reads the data, so matching does not depend on the active language.
    for (const QString &type : DemoHistoryPageState::recordTypes())
        m_filter->addItem(zarnTr(type), type);
    // Connected after filling, because the first added item becomes current and would otherwise
    // set the filter during construction. An index below 0 means no selection and passes an empty
    // filter.
    connect(m_filter, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_state->setFilter(i < 0 ? QString() : m_filter->itemData(i).toString()); });
    filterRow->addWidget(m_filter, 1);
    local->addLayout(filterRow);
    column->addWidget(m_localControls);

    // The container that clearRows() empties; the chips and local controls sit outside it and
    // survive each render.
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rows);
    column->addStretch(1);

    // The order matters: connect first so that no change is missed, draw once so the page has
    // content, then start the load, whose results arrive through the changed signal.
    connect(m_state, &DemoHistoryPageState::changed, this, &DemoHistoryPage::render);
    render();
    m_state->loadTestnetHistory();
}

// Empties the row layout until takeAt() returns null. A taken layout item belongs to the caller
// and is deleted at once, while its widget is a separate object and needs its own deletion.
void DemoHistoryPage::clearRows()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deleted later: a "more" button may be the one being clicked.
            w->hide();
            // Detaching takes the old row out of the page immediately, although the object itself
            // lives until the event loop handles the deferred delete.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// Rebuilds the rows from scratch on each call, so no card has to be updated in place and none can
// show an outdated record.
void DemoHistoryPage::render()
{
    const bool live = m_state->liveMode();
    if (m_appBar)
        m_appBar->setTitle(live ? QStringLiteral("İşlem geçmişi · Test ağı") : QStringLiteral("İşlem geçmişi · Bu cihaz"));
    if (m_refresh) {
        m_refresh->setVisible(live);
        // Disabled during a load, so a second one cannot be started from the button before the
        // first has ended.
        m_refresh->setEnabled(!m_state->loading());
    }
    m_liveChip->setChecked(live);
    m_demoChip->setChecked(!live);
    m_localControls->setVisible(!live);
    clearRows();
    if (live)
        renderLive();
    else
        renderLocal();
}

// The cases are tested in order and each early one returns: first load, wrong network, no
// connection, then the verified report. None of them falls back to device records, which could be
// mistaken for chain history.
void DemoHistoryPage::renderLive()
{
    const auto &report = m_state->report();
    // The loading line appears only when there is no report yet. During a refresh the previous
    // report stays on screen.
    if (m_state->loading() && !report) {
        auto *line = pageText(zarnTr(QStringLiteral("Yerel Testnet işlem geçmişi yükleniyor...")));
        line->setObjectName(QStringLiteral("history-loading"));
        m_rows->addWidget(line);
        return;
    }
    // Tested before the connection check, so a node on the wrong network is reported as blocked
    // with its reason and not as merely unreachable.
    if (report && report->blockedReason) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("history-blocked-card"));
        auto *col = new QVBoxLayout(box);
        col->addWidget(coloured(ZarnKitIcons::glyph(QStringLiteral("gpp_bad")) + QStringLiteral(" ")
                                    + zarnTr(QStringLiteral("BAĞLANTI ENGELLENDİ · YANLIŞ AĞ / GENESIS")),
                                QStringLiteral("#F87171"), true));
        auto *reason = pageText(zarnTrf(QStringLiteral("{0}\nDEMO kayıtları gerçek geçmiş olarak gösterilmez."), QStringList{*report->blockedReason}));
        reason->setObjectName(QStringLiteral("history-blocked-reason"));
        col->addWidget(reason);
        m_rows->addWidget(new ZarnGlassCard(box));
        return;
    }
    // Also covers having no report at all once loading has ended; the code below may therefore
    // dereference the report freely.
    if (!report || !report->connected) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("history-offline-card"));
        auto *col = new QVBoxLayout(box);
        col->addWidget(pageText(zarnTr(QStringLiteral("Yerel test düğümüne bağlanılamadı")), 15));
        col->addWidget(pageText(zarnTr(QStringLiteral("DEMO kayıtları gerçek Testnet geçmişi yerine gösterilmez."))));
        m_rows->addWidget(new ZarnGlassCard(box));
        return;
    }
    auto *summary = new QWidget;
    summary->setObjectName(QStringLiteral("history-summary"));
    auto *col = new QVBoxLayout(summary);
    auto *head = pageText(zarnTrf(QStringLiteral("Doğrulanmış Testnet ({0}) · MAINNET KAPALI"), QStringList{report->chainId}));
    head->setStyleSheet(QStringLiteral("color: #E6F1FF; font-weight: bold;"));
    col->addWidget(head);
    auto *owner = pageText(zarnTrf(QStringLiteral("Adres: {0}"), QStringList{address(report->address)}), 13, true);
    owner->setObjectName(QStringLiteral("history-address"));
    col->addWidget(owner);
    // The balance arrives as text in whole coins, while toTheUnit() expects units. "12.5" becomes
    // 1250000000 units and is shown as 12.5 again; llround() removes the small error that
    // multiplying a double can leave.
    auto *balanceLine = pageText(zarnTrf(QStringLiteral("Bakiye: {0} ZARN · Nonce: {1}"),
                                         QStringList{toTheUnit(std::llround(report->balanceText.toDouble() * 1e8)),
                                                     QString::number(report->nonce)}));
    balanceLine->setObjectName(QStringLiteral("history-balance"));
    col->addWidget(balanceLine);
    auto *fees = pageText(zarnTrf(QStringLiteral("Doğrulanmış Komisyon Toplamı: {0} ZARN"), QStringList{toTheUnit(report->totalFeeUnits)}));
    fees->setObjectName(QStringLiteral("history-fee-total"));
    col->addWidget(fees);
    // The counts come from the complete lists, so they can be higher than the number of cards
    // drawn below.
    auto *balance = pageText(zarnTrf(
        QStringLiteral("Bakiye Tutarlılığı: {0} · Kesinleşen: {1} · Kesinleşmemiş: {2} · Bekleyen: {3} · Başarısız: {4}"),
        QStringList{zarnTr(report->reconciled ? QStringLiteral("DOĞRULANDI") : QStringLiteral("UYUŞMAZLIK")),
                    QString::number(report->completed.size()), QString::number(report->unfinalized.size()),
                    QString::number(report->pending.size()), QString::number(report->failed.size())}));
    balance->setObjectName(QStringLiteral("history-reconciliation"));
    col->addWidget(balance);
    m_rows->addWidget(new ZarnGlassCard(summary));
    // The summary card stays above this note: an address without receipts still has a balance and
    // nonce to show.
    if (report->completed.empty() && report->unfinalized.empty() && report->pending.empty() && report->failed.empty()) {
        m_rows->addWidget(pageText(zarnTr(QStringLiteral("Bu Testnet adresinde henüz doğrulanmış işlem makbuzu yok."))));
        return;
    }
    // Receipts that are not completed come first and without paging, so an open or failed transfer
    // is not hidden behind the "more" button.
    for (const auto *list : {&report->unfinalized, &report->pending, &report->failed})
        for (const auto &r : *list)
            m_rows->addWidget(buildReceiptCard(r));
    // Only completed receipts are paged, as their list is the one that keeps growing with use.
    const ZarnCursorHistoryPaginator paginator;
    for (const auto &r : paginator.slice(report->completed, std::size_t(m_state->livePageSize())))
        m_rows->addWidget(buildReceiptCard(r));
    // Computed as a signed number: 12 receipts with a page size of 20 give -8 and no button, where
    // an unsigned subtraction would wrap to a huge count. With 45 receipts and a page of 20, the
    // button says 25 remain.
    const qsizetype rest = qsizetype(report->completed.size()) - m_state->livePageSize();
    if (rest > 0) {
        auto *more = new ZarnGlassButton(zarnTrn(QStringLiteral("Daha fazla Testnet makbuzu yükle ({0} kaldı)"), rest),
                                         QString(), [this] { m_state->moreLive(); });
        more->setObjectName(QStringLiteral("history-more-live"));
        m_rows->addWidget(more);
    }
}

// The receipt is read only while the card is built and nothing captures it, so the card does not
// depend on the report afterwards. The tooltips hold the status code and the fee phase, which
// keeps protocol terms out of the visible text.
QWidget *DemoHistoryPage::buildReceiptCard(const ZarnTestnetTxReceipt &receipt)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("history-receipt-card"));
    auto *col = new QVBoxLayout(box);
    auto *title = coloured(receiptTitle(receipt), statusColour(receipt.status), true);
    title->setObjectName(QStringLiteral("history-receipt-title"));
    title->setToolTip(receiptStatusTip(receipt));
    col->addWidget(title);
    auto *party = pageText(receiptParty(receipt, m_state->ownAddress()), 13, true);
    party->setObjectName(QStringLiteral("history-receipt-party"));
    col->addWidget(party);
    auto *subtitle = pageText(receiptSubtitle(receipt), 13, true);
    subtitle->setObjectName(QStringLiteral("history-receipt-subtitle"));
    subtitle->setToolTip(feePhaseTip(receipt.feePhase));
    col->addWidget(subtitle);
    return new ZarnGlassCard(box);
}

// The state applies the search and filter; this method only decides how many of the resulting
// records to draw.
void DemoHistoryPage::renderLocal()
{
    const std::vector<DemoActivity> &items = m_state->getFilteredDemoItems();
    if (items.empty()) {
        auto *none = pageText(zarnTr(QStringLiteral("Bu filtreyle demo kayıt bulunamadı.")));
        none->setObjectName(QStringLiteral("history-no-records"));
        m_rows->addWidget(none);
        return;
    }
    // Limits the loop to the records that exist. With 7 records and a page size of 5, five cards
    // are built and the button offers the other 2; with exactly 5 there is no button.
    const std::size_t shown = std::min(items.size(), std::size_t(m_state->localPageSize()));
    for (std::size_t i = 0; i < shown; ++i)
        m_rows->addWidget(buildRecordCard(items[i]));
    // Testing this first keeps the unsigned subtraction below from wrapping.
    if (items.size() > shown) {
        auto *more = new ZarnGlassButton(zarnTrn(QStringLiteral("Daha fazla demo kaydı yükle ({0} kaldı)"), qint64(items.size() - shown)),
                                         QString(), [this] { m_state->moreLocal(); });
        more->setObjectName(QStringLiteral("history-more-demo"));
        m_rows->addWidget(more);
    }
}

QWidget *DemoHistoryPage::buildRecordCard(const DemoActivity &a)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("history-demo-card"));
    auto *line = new QHBoxLayout(box);
    auto *icon = new QLabel(ZarnKitIcons::glyph(QStringLiteral("receipt")));
    icon->setFont(ZarnKitIcons::font(22));
    icon->setStyleSheet(QStringLiteral("color: #22D3EE;"));
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    // Quantity and fee are already in coins here, so they are formatted directly, without the
    // division by 1e8 that receipt units need.
    auto *title = pageText(zarnTr(a.kind) + QStringLiteral(" · ") + zarnNumber(a.quantity, 6) + QLatin1Char(' ') + a.coin, 15);
    title->setObjectName(QStringLiteral("history-demo-title"));
    texts->addWidget(title);
    // The stored wall-clock fields, as written, without a zone conversion.
    const QDateTime t = a.time.toDateTime();
    // Built field by field in the same day.month.year pattern as receiptTime(), for example
    // "05.03.2024 09:07".
    const QString when = twoDigits(t.date().day()) + QLatin1Char('.') + twoDigits(t.date().month()) + QLatin1Char('.')
                         + QString::number(t.date().year()) + QLatin1Char(' ') + twoDigits(t.time().hour()) + QLatin1Char(':')
                         + twoDigits(t.time().minute());
    // Network, details and status are stored as the Turkish the record was written in; the
    // language reads them through its patterns.
    auto *subtitle = pageText(zarnTrf(QStringLiteral("{0}\n{1} · {2}\nÜcret: {3} USDT · {4}"),
                                       QStringList{when, zarnTr(a.network), zarnTr(DemoHistoryPageState::shownDetails(a.details)),
                                                   zarnNumber(a.fee, 6), zarnTr(a.status)}),
                               13);
    subtitle->setObjectName(QStringLiteral("history-demo-subtitle"));
    texts->addWidget(subtitle);
    // The transaction id decides two things: the origin line, which names the chain transaction or
    // says the record is on this device only, and whether the card gets a link button.
    const std::optional<QString> txId = DemoHistoryPageState::recordTxId(a);
    auto *origin = pageText(txId ? zarnTrf(QStringLiteral("Zincir işlemi · {0}"), QStringList{*txId})
                                  : zarnTr(QStringLiteral("Yalnız bu cihazda")),
                             12);
    origin->setObjectName(QStringLiteral("history-demo-origin"));
    texts->addWidget(origin);
    // The stretch gives the text column the spare width, which keeps the link button at the far
    // edge.
    line->addLayout(texts, 1);
    // Without a transaction id there is nothing to link to, so the card is finished here.
    if (!txId)
        return new ZarnGlassCard(box);
    auto *link = new QToolButton;
    link->setObjectName(QStringLiteral("history-explorer-link-btn"));
    link->setText(ZarnKitIcons::glyph(QStringLiteral("open_in_new")));
    link->setFont(ZarnKitIcons::font(20));
    link->setAutoRaise(true);
    link->setStyleSheet(QStringLiteral("color: #22D3EE; background: transparent;"));
    // No way to open a browser from here: the button copies the link, and says so.
    link->setToolTip(zarnTr(QStringLiteral("Explorer bağlantısını kopyala")));
    // The button's text is an icon glyph, which a screen reader cannot read out meaningfully, so
    // the tooltip doubles as its name.
    link->setAccessibleName(link->toolTip());
    // The click comes long after this method returns, when the list behind the reference may have
    // been filtered anew, so the handler keeps its own copy of the record.
    const DemoActivity copy = a;
    connect(link, &QToolButton::clicked, this, [this, copy] { ZarnTransientNotice::show(this, m_state->copyExplorerLink(copy)); });
    line->addWidget(link);
    return new ZarnGlassCard(box);
}

} // namespace zarn
