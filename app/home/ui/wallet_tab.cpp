/*
 * Builds the wallet page from view data that the wallet controller prepares. The stale-balance
 * banner and the search row are made once and keep their identity, while refresh() makes the
 * summary, the actions and the list anew and puts them back at fixed layout positions. Controls
 * write to the controller or the home state, and their signals lead back to refresh(); the
 * security runtime's signal updates the banner alone. A tap on a coin or network row opens a sheet
 * in a coroutine, which acts on the choice after the sheet has closed. Callbacks that may run late
 * hold guarded pointers to the home.
 */
#include "home/ui/wallet_tab.h"

#include "frame/kit/bottom_sheet.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "security/runtime/live_security_runtime.h"
#include "frame/tasks/async_errors.h"
#include "frame/ui/navigator.h"
#include "home/home_state.h"
#include "home/send_flow.h"
#include "home/ui/home_pages.h"
#include "home/ui/home.h"
#include "home/ui/home_widgets.h"
#include "home/wallet_controller.h"
#include "markets/ui/coin_picker.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "records/history_page_controller.h"
#include "wallet/ui/coin_logo.h"
#include "wallet/ui/receive_page.h"
#include "wallet/ui/six_wallet_creation_page.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The property that links the two halves: the constructor sets it on the banner, and
// liveRegionFactory() looks for it to decide which widgets get the live-region interface.
const char kLiveRegion[] = "zarnLiveRegion";
const QString kGreen = QStringLiteral("#22C55E");
const QString kAmber = QStringLiteral("#FBBF24");
const QString kOrange = QStringLiteral("#FB923C");
const QString kMuted = QStringLiteral("#8FA3BF");

// A label that assistive technology treats as a live region: an alert whose name
// is fixed and whose text is read out when it appears or changes.
class LiveRegionAccessible final : public QAccessibleWidget {
public:
    // The AlertMessage role is what marks the widget as an alert to a screen reader; a plain
    // QLabel would be reported as static text.
    explicit LiveRegionAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override
    {
        // The changing text is given as description and value, while the name still comes from the
        // base class and so from setAccessibleName(). A widget that is not a QLabel falls through
        // to the base class for these as well.
        if (t == QAccessible::Description || t == QAccessible::Value)
            if (auto *label = qobject_cast<QLabel *>(widget()))
                return label->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks its installed factories when an object's accessible interface is first needed and keeps
// the result. The property must therefore be set before that first request; nullptr leaves the
// object to the other factories and Qt's own handling.
QAccessibleInterface *liveRegionFactory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (w && w->property(kLiveRegion).toBool())
        return new LiveRegionAccessible(w);
    return nullptr;
}

void installLiveRegions()
{
    // The initialiser of a static local runs once per process, so further wallet tabs do not
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(liveRegionFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Plain text is forced because QLabel otherwise guesses the format: a coin title or a message
// containing angle brackets could be taken for rich text and lose characters.
QLabel *label(const QString &text, const QString &name = {}, const QString &style = {})
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        l->setObjectName(name);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// One translated sentence ("... {0}") whose value keeps a colour of its own; the
// same sentence filled as plain text stays in "fullText".
QLabel *sentenceLabel(const QString &sentence, const QString &value, const QString &plain, const QString &name,
                      const QString &valueStyle)
{
    // The sentence is escaped before the coloured span goes in; the other way round the span's own
    // tags would be escaped and shown as text. The braces of {0} are untouched by escaping, so the
    // placeholder is still found. The value is escaped on its own, and both arguments go through
    // one arg() call, so a %1 inside the value is not filled again.
    QString html = sentence.toHtmlEscaped();
    html.replace(QStringLiteral("{0}"), QStringLiteral("<span style=\"%1\">%2</span>").arg(valueStyle, zarnLtr(value).toHtmlEscaped()));
    auto *l = new QLabel(html);
    l->setWordWrap(true);
    l->setTextFormat(Qt::RichText);
    l->setObjectName(name);
    // The label's own text now contains markup, so readers of the plain sentence use this
    // property, and assistive technology uses the accessible name.
    l->setProperty("fullText", plain);
    l->setAccessibleName(plain);
    return l;
}

// The colour parameter sets the text and the border, both through %1; the background stays the
// same amber tint whatever colour is passed.
QWidget *banner(const QString &text, const QString &name, const QString &colour)
{
    QLabel *l = label(text, name);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(251, 191, 36, 0.10); border: 1px solid %1; border-radius: 12px;"
                                    " padding: 10px; }")
                         .arg(colour));
    return l;
}

// Returns the widget and hands its layout back through the reference, so callers start with a null
// pointer and fill the column afterwards. The margins are zero because the enclosing card or page
// sets the distance to the edge.
QWidget *column(QVBoxLayout *&layout, int spacing = 6)
{
    auto *w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// A round 60 x 60 button with its icon and the label below it.
QWidget *circleQuickAction(const QString &text, const QString &icon, std::function<void()> onTap, const QString &key = {})
{
    // The wrapper is returned, not the button: the object name sits on the button inside, so
    // whoever needs the button looks it up by that name, as buildActions() does for sending.
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto *b = new QToolButton;
    // Without a key the name comes from the icon, so "send" would give "wallet-quick-send".
    b->setObjectName(key.isEmpty() ? QStringLiteral("wallet-quick-") + icon : key);
    b->setFixedSize(60, 60);
    b->setIcon(zarnHomeKitIcon(icon, QColor(ZarnKitStyle::kCyan), 26));
    b->setIconSize(QSize(26, 26));
    b->setToolTip(text);
    b->setAccessibleName(text);
    // The radius of 30 is half the fixed size of 60, which makes the button a circle; the focus
    // radius set below repeats it and has to change with the size.
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(34, 211, 238, 0.12); border: 1px solid #2A4670; border-radius: 30px; }"));
    b->setProperty("zarnFocusRadius", 30);
    // The button is also the context object, so the connection ends with it when refresh()
    // replaces the section.
    QObject::connect(b, &QToolButton::clicked, b, [onTap] { onTap(); });
    v->addWidget(b, 0, Qt::AlignHCenter);
    QLabel *l = label(text);
    l->setAlignment(Qt::AlignHCenter);
    v->addWidget(l, 0, Qt::AlignHCenter);
    return w;
}

// The governance panel's buttons keep their fixed labels in every language.
QPushButton *fixedButton(const QString &text, const QString &key)
{
    // "&" would mark a shortcut letter; the label shows it as it stands.
    auto *b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #E6F1FF; background: #15294A; border: 1px solid #2A4670; border-radius: 12px;"
                                    " padding: 10px 14px; }"));
    return b;
}

// Shows the actions for one coin, waits for the sheet to close and then carries out the choice.
// All parameters are values or guarded pointers, because the page or the home can disappear while
// the sheet is open.
QCoro::Task<void> runSheet(QPointer<ZarnHome> home, QPointer<QWidget> host, QString symbol, QString title, DemoAsset asset)
{
    enum class Choice { none, buy, sell, send };
    // Shared between the row handlers and this coroutine, so that it outlives whichever of them
    // ends first. It starts as none, which is also what remains when the sheet is closed without a
    // tap.
    auto choice = std::make_shared<Choice>(Choice::none);

    QVBoxLayout *v = nullptr;
    QWidget *content = column(v, 8);
    content->setObjectName(QStringLiteral("coin-actions-sheet"));
    content->setStyleSheet(QStringLiteral("QLabel { color: #E6F1FF; }"));
    auto *head = new QHBoxLayout;
    head->addWidget(new CoinLogo(symbol, 40));
    QVBoxLayout *hv = nullptr;
    QWidget *names = column(hv, 2);
    QLabel *heading = label(title, QStringLiteral("coin-actions-title"));
    heading->setFont(ZarnKitStyle::textFont(18, 700));
    hv->addWidget(heading);
    hv->addWidget(label(symbol + QStringLiteral(" · ") + asset.networkLabel, QStringLiteral("coin-actions-network"),
                        QStringLiteral("color: %1;").arg(kMuted)));
    head->addWidget(names, 1);
    v->addLayout(head);

    // The choice is stored before accept(), since closing the dialog is what lets the waiting
    // coroutine go on and read it. The dialog is looked up at the moment of the tap, because the
    // content is placed in it only after the rows are made.
    const auto close = [choice](QWidget *row, Choice picked) {
        *choice = picked;
        if (auto *dialog = qobject_cast<QDialog *>(row->window()))
            dialog->accept();
    };
    struct SheetRow {
        Choice choice;
        QString key;
        QString icon;
        QString title;
        QString subtitle;
    };
    // The rate in the selling row is written here on its own and not taken from the swap tab's
    // constant, so a change of the commission has to reach both.
    const std::vector<SheetRow> rows = {
        {Choice::buy, QStringLiteral("coin-action-buy"), QStringLiteral("arrow_downward"), zarnTr(QStringLiteral("Alma adresi")),
         zarnTrf(QStringLiteral("{0} almak için cüzdan adresiniz"), QStringList{symbol})},
        {Choice::sell, QStringLiteral("coin-action-sell"), QStringLiteral("sell"), zarnTr(QStringLiteral("Sat")),
         zarnTrf(QStringLiteral("{0} sat / takas et (ZARN X · {1})"), QStringList{symbol, zarnPercent(0.08, 2)})},
        {Choice::send, QStringLiteral("coin-action-send"), QStringLiteral("send"), zarnTr(QStringLiteral("Gönder")),
         zarnTrf(QStringLiteral("{0} gönderim ekranını aç"), QStringList{symbol})},
    };
    for (const SheetRow &entry : rows) {
        auto *row = new ZarnGlassRow(entry.icon, entry.title, entry.subtitle);
        row->setObjectName(entry.key);
        const Choice picked = entry.choice;
        // Set after construction because the handler needs the row's own pointer to find its
        // window. The choice is copied for the same reason of lifetime: the rows vector ends with
        // the coroutine, not with the widgets.
        row->setOnTap([close, row, picked] { close(row, picked); });
        v->addWidget(row);
    }

    auto showing = ZarnBottomSheet::showModal(host, content);
    co_await std::move(showing);
    // The home may have been destroyed during the wait, and every branch below needs its state.
    if (!home)
        co_return;
    switch (*choice) {
    case Choice::buy:
        // The coin is chosen first, because openReceive() takes the symbol for its page from the
        // home state and is given no coin of its own.
        sendFlowFor(home->state()).chooseWalletAsset(asset, false);
        ZarnWalletTab::openReceive(*home);
        break;
    case Choice::sell:
        walletControllerFor(home->state()).sell(asset);
        break;
    case Choice::send:
        // The send tab's own flow takes the coin, so its form starts from it.
        sendFlowFor(home->state()).chooseWalletAsset(asset, true);
        break;
    case Choice::none:
        break;
    }
}

} // namespace

ZarnWalletTab::ZarnWalletTab(ZarnHome &home, ZarnWalletController &wallet, QWidget *parent)
    : QWidget(parent), m_home(home), m_wallet(wallet)
{
    // Comes before the banner is made, so that the factory is already in place when the banner's
    // interface is first asked for.
    installLiveRegions();
    setObjectName(QStringLiteral("wallet-tab"));
    setStyleSheet(QStringLiteral("QLabel { color: #E6F1FF; }"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    // Built once: the banner stays the same live region while its text changes.
    m_stale = label(QString(), QStringLiteral("v24-stale-balance-banner"));
    m_stale->setProperty(kLiveRegion, true);
    m_stale->setAccessibleName(zarnTr(QStringLiteral("Bayat bakiye uyarısı")));
    m_stale->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(251, 146, 60, 0.12); border: 1px solid %1;"
                                          " border-radius: 12px; padding: 10px; }")
                               .arg(kOrange));
    // Hidden explicitly, which updateStaleBanner() relies on: isHidden() is then true, and the
    // first warning counts as newly shown and is announced.
    m_stale->hide();

    m_searchRow = new QWidget;
    auto *searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(wallet.search());
    m_search->setObjectName(QStringLiteral("wallet-coin-search-field"));
    m_search->setPlaceholderText(zarnTr(QStringLiteral("Coin adı veya sembolü ara")));
    m_search->setClearButtonEnabled(true);
    // textChanged, not textEdited, so the clear button reaches the controller as well. It fires
    // for setText() too, which is why refresh() writes the field only when its text differs.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) { m_wallet.setSearch(t); });
    searchRow->addWidget(m_search, 1);
    m_filter = new QPushButton;
    m_filter->setObjectName(QStringLiteral("wallet-filter-positive-chip"));
    m_filter->setCheckable(true);
    m_filter->setCursor(Qt::PointingHandCursor);
    m_filter->setStyleSheet(QStringLiteral("QPushButton { color: #E6F1FF; background: #0D1B2E; border: 1px solid #2A4670; border-radius: 14px;"
                                           " padding: 6px 14px; } QPushButton:checked { color: #04111F; background: #22D3EE; }"));
    // clicked comes from the user alone; the setChecked() in refresh() does not emit it, so
    // showing the state does not set it again.
    connect(m_filter, &QPushButton::clicked, this, [this](bool on) { m_wallet.setOnlyWithBalance(on); });
    searchRow->addWidget(m_filter);

    // Only the lasting parts go in here. refresh() then inserts the summary at 0, the actions at 2
    // and the list at 4, which gives summary, banner, actions, search row, list and stretch.
    m_layout->addWidget(m_stale);
    m_layout->addWidget(m_searchRow);
    m_layout->addStretch(1);

    // A picker that is already set is kept, so whoever provided one before this page was made is
    // not overridden.
    if (!wallet.hasCoinPicker()) {
        QPointer<ZarnHome> homePtr(&home);
        wallet.setCoinPicker([homePtr](QStringList held) -> QCoro::Task<std::vector<ZarnUniversalCoin>> {
            if (!homePtr)
                co_return std::vector<ZarnUniversalCoin>{};
            ZarnCoinPickerRequest request;
            request.mode = ZarnCatalogMode::addToWallet;
            request.heldSymbols = QSet<QString>(held.begin(), held.end());
            request.balances = homePtr->state().balances();
            request.multiSelect = true;
            auto picking = zarnPickCoins(std::move(request), homePtr->navigator());
            // homePtr is read only before this wait. A lambda's captures live in the stored
            // closure and not in the coroutine's frame, so using one after the wait would depend
            // on the closure still being there.
            std::vector<ZarnUniversalCoin> chosen = co_await std::move(picking);
            co_return chosen;
        });
    }
    connect(&m_wallet, &ZarnWalletController::changed, this, &ZarnWalletTab::refresh);
    connect(&home.state(), &ZarnHomeState::rebuilt, this, &ZarnWalletTab::refresh);
    // A change in the security runtime touches the banner alone, without rebuilding the sections
    // around it.
    connect(&ZarnV24LiveSecurityRuntime::shared(), &ZarnV24LiveSecurityRuntime::changed, this, &ZarnWalletTab::updateStaleBanner);
    // The home keeps this page across a language change; its texts follow.
    m_localeListener = ZarnLocale::instance().addListener([this] {
        m_search->setPlaceholderText(zarnTr(QStringLiteral("Coin adı veya sembolü ara")));
        m_stale->setAccessibleName(zarnTr(QStringLiteral("Bayat bakiye uyarısı")));
        refresh();
    });
    refresh();
}

// The listener captures this tab, so it has to be removed before the tab is gone; a later language
// change would otherwise call into a deleted object.
ZarnWalletTab::~ZarnWalletTab() { ZarnLocale::instance().removeListener(m_localeListener); }

// Swaps one section for a new one at a fixed position. The old widget leaves the layout before the
// insert, so the index counts the layout without it; on the first call the slot is empty and there
// is just the insert.
void ZarnWalletTab::replace(QPointer<QWidget> &slot, QWidget *fresh, int index)
{
    if (slot) {
        // Deleted later: the control that caused the update may still be on the stack.
        m_layout->removeWidget(slot);
        // Deletion waits for the event loop, and until then the old section is still a child of
        // the page; hiding it keeps it from being drawn over its replacement.
        slot->hide();
        slot->deleteLater();
    }
    slot = fresh;
    m_layout->insertWidget(index, fresh);
}

// Brings the whole page up to date from the controller. The replacements run from top to bottom
// because each index assumes that the sections above are already in place: on the first call,
// position 4 for the list exists only after the summary and the actions went in.
void ZarnWalletTab::refresh()
{
    // The control the keyboard is on stays focused across the rebuild.
    const ZarnFocusKeeper keeper(this);
    // Layout: summary, stale banner, actions, search row, list, stretch.
    replace(m_summary, buildSummary(), 0);
    // Position 1 is left to the stale banner, which is not replaced: a new widget would be a
    // different live region to a screen reader.
    replace(m_actions, buildActions(), 2);
    const bool only = m_wallet.onlyWithBalance();
    m_filter->setChecked(only);
    // The chip names the filter in force, not what a tap would do: checked reads as coins with a
    // balance, unchecked as all of them.
    m_filter->setText(only ? zarnTr(QStringLiteral("Bakiyeli")) : zarnTr(QStringLiteral("Tümü")));
    // The comparison keeps the cursor in place while the user types and stops the circle of
    // setText(), textChanged and setSearch().
    if (m_search->text() != m_wallet.search())
        m_search->setText(m_wallet.search());
    replace(m_list, buildList(), 4);
    updateStaleBanner();
    // The rebuilt sections were made last: Tab follows the page from top to bottom.
    zarnTabOrderAsLaidOut(this);
}

void ZarnWalletTab::updateStaleBanner()
{
    const QString text = ZarnWalletController::staleBannerText();
    // isHidden() tells whether the banner itself was hidden. isVisible() would also be false while
    // another page covers this one, and then each refresh would announce the same warning again.
    const bool wasShown = !m_stale->isHidden();
    // Must be worked out before setText(), after which the old text is gone.
    const bool changed = text != m_stale->text();
    m_stale->setText(text);
    m_stale->setVisible(!text.isEmpty());
    // Announces a warning when it appears or its words change. The same text on a banner already
    // shown stays silent, however often refresh() runs, and an empty text hides the banner without
    // an alert.
    if (!text.isEmpty() && (changed || !wasShown)) {
        ++m_staleAnnouncements;
        // The event is sent after the text and the visibility are set, so a screen reader that
        // asks at once gets the new content.
        QAccessibleEvent alert(m_stale, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QWidget *ZarnWalletTab::buildSummary()
{
    // One snapshot of the inputs feeds the whole card, so its totals, chain lines and the eye
    // button describe the same moment.
    const ZarnWalletInputs in = m_wallet.inputs();
    const ZarnWalletSummary s = ZarnWalletController::summary(in);
    QVBoxLayout *v = nullptr;
    QWidget *body = column(v, 8);

    auto *top = new QHBoxLayout;
    top->addWidget(label(zarnTr(QStringLiteral("Toplam Varlık")), QStringLiteral("wallet-total-title"), QStringLiteral("color: %1;").arg(kMuted)));
    top->addStretch(1);
    auto *eye = new QToolButton;
    eye->setObjectName(QStringLiteral("wallet-balance-visibility-button"));
    const bool shown = in.showBalances;
    eye->setIcon(zarnHomeKitIcon(shown ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), QColor(0xE6EDF5), 22));
    eye->setIconSize(QSize(22, 22));
    eye->setAutoRaise(true);
    eye->setToolTip(shown ? zarnTr(QStringLiteral("Bakiyeleri gizle")) : zarnTr(QStringLiteral("Bakiyeleri göster")));
    ZarnHomeState *state = &m_home.state();
    // shown is the value from when the button was made, so a click asks for its opposite. The
    // button is built anew with each refresh, which renews the captured value.
    connect(eye, &QToolButton::clicked, eye, [state, shown] { state->setShowBalances(!shown); });
    top->addWidget(eye);
    v->addLayout(top);
    QLabel *total = label(s.total, QStringLiteral("wallet-total-value"));
    total->setFont(ZarnKitStyle::textFont(30, 800));
    v->addWidget(total);
    v->addWidget(label(zarnTr(QStringLiteral("Sabit deneme fiyatlarıyla toplam · gerçek para değildir")), QStringLiteral("wallet-demo-caption"),
                       QStringLiteral("color: %1;").arg(kMuted)));

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("wallet-unified-accounting-bar"));
    auto *bh = new QHBoxLayout(bar);
    bh->setContentsMargins(0, 4, 0, 4);
    // The key is kept as a Latin-1 literal and becomes the label's object name in the loop; a
    // further cell needs just one more line here.
    const struct {
        QString title;
        QString value;
        const char *key;
    } cells[] = {{zarnTr(QStringLiteral("Kullanılabilir Bakiye")), s.usable, "wallet-usable-balance"},
                 {zarnTr(QStringLiteral("Kilitli Bakiye")), s.locked, "wallet-locked-balance"},
                 {zarnTr(QStringLiteral("Güvenli Kasa")), s.vault, "wallet-vault-balance"}};
    for (const auto &cell : cells) {
        QVBoxLayout *cv = nullptr;
        QWidget *c = column(cv, 2);
        cv->addWidget(label(cell.title, {}, QStringLiteral("color: %1; font-size: 12px;").arg(kMuted)));
        QLabel *value = label(cell.value, QString::fromLatin1(cell.key));
        value->setFont(ZarnKitStyle::textFont(15, 700));
        cv->addWidget(value);
        bh->addWidget(c, 1);
    }
    v->addWidget(bar);

    QVBoxLayout *sv = nullptr;
    QWidget *status = column(sv, 4);
    sv->setContentsMargins(12, 10, 12, 10);
    status->setObjectName(QStringLiteral("wallet-chain-connection-status-card"));
    status->setAttribute(Qt::WA_StyledBackground, true);
    // Repeats the frame's state as a property, so it can be read without parsing the stylesheet.
    status->setProperty("verifiedFrame", s.chainFrameGreen);
    // The rule selects by object name; without the selector the border would be inherited by every
    // label inside the card.
    status->setStyleSheet(QStringLiteral("#wallet-chain-connection-status-card { border: 1px solid %1; border-radius: 12px; }")
                              .arg(s.chainFrameGreen ? kGreen : QStringLiteral("#2A4670")));
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    // The label and state go in separately so that the state alone is coloured, and the ready-made
    // line serves as the plain version of the same sentence.
    line->addWidget(sentenceLabel(s.chainLabel, s.chainState, s.chainLine, QStringLiteral("wallet-chain-state"),
                                  QStringLiteral("color: %1; font-weight: 700;").arg(s.chainStateGreen ? kGreen : kAmber)), 1);
    line->addStretch(1);
    sv->addLayout(line);
    sv->addWidget(label(s.genesisCaption, QStringLiteral("wallet-genesis-caption"), QStringLiteral("color: %1; font-size: 12px;").arg(kMuted)));
    sv->addWidget(label(s.registration, QStringLiteral("wallet-address-registration"),
                        s.registrationAmber ? QStringLiteral("color: %1;").arg(kAmber) : QStringLiteral("color: %1;").arg(kGreen)));
    sv->addWidget(label(s.syncedBalance, QStringLiteral("wallet-synced-demo-balance")));
    sv->addWidget(label(s.chainBalance, QStringLiteral("wallet-blockchain-balance")));
    // An empty text means there is nothing to report, and the label is left out so that it takes
    // no space in the column.
    if (!s.balanceDifference.isEmpty())
        sv->addWidget(label(s.balanceDifference, QStringLiteral("wallet-balance-difference"), QStringLiteral("color: %1; font-size: 12px;").arg(kMuted)));
    v->addWidget(status);

    if (!s.offlineBanner.isEmpty())
        v->addWidget(banner(s.offlineBanner, QStringLiteral("wallet-offline-status-banner"), kAmber));
    auto *card = new ZarnGlassCard(body);
    card->setObjectName(QStringLiteral("wallet-summary-card"));
    return card;
}

// Builds the round buttons, the heading of the coin list and, when there are any, the notice of
// waiting vault requests. The handlers capture the state, the controller or a guarded home and not
// this section, which is replaced on the next refresh.
QWidget *ZarnWalletTab::buildActions()
{
    QVBoxLayout *v = nullptr;
    QWidget *host = column(v, 10);
    ZarnHomeState *state = &m_home.state();
    QPointer<ZarnHome> home(&m_home);

    auto *quick = new QHBoxLayout;
    quick->addStretch(1);
    QWidget *send = circleQuickAction(zarnTr(QStringLiteral("Gönder")), QStringLiteral("send"), [state] { state->go(2); },
                                      QStringLiteral("wallet-quick-send"));
    // Where the keyboard starts on the wallet.
    zarnMarkFirstAction(send->findChild<QWidget *>(QStringLiteral("wallet-quick-send")));
    quick->addWidget(send);
    quick->addStretch(1);
    quick->addWidget(circleQuickAction(zarnTr(QStringLiteral("Alma adresi")), QStringLiteral("arrow_downward"),
                                       [home] {
                                           if (home)
                                               openReceive(*home);
                                       },
                                       QStringLiteral("wallet-quick-receive")));
    quick->addStretch(1);
    quick->addWidget(circleQuickAction(zarnTr(QStringLiteral("Takas")), QStringLiteral("swap_horiz"), [state] { state->go(3); },
                                       QStringLiteral("wallet-quick-swap")));
    quick->addStretch(1);
    quick->addWidget(circleQuickAction(zarnTr(QStringLiteral("Kasa")), QStringLiteral("lock"),
                                       [home] {
                                           if (home)
                                               home->start(home->openSecureVault(), "wallet.vault");
                                       },
                                       QStringLiteral("wallet-vault-button")));
    quick->addStretch(1);
    v->addLayout(quick);

    auto *header = new QHBoxLayout;
    // The number comes from shownCoins(), the same list buildList() walks, so it matches the cards
    // below and not the coins the wallet holds in total.
    QLabel *title = label(zarnTrf(QStringLiteral("Varlıklarım ({0})"), {QString::number(m_wallet.shownCoins().size())}),
                          QStringLiteral("wallet-assets-header"));
    title->setFont(ZarnKitStyle::textFont(17, 700));
    header->addWidget(title, 1);
    ZarnWalletController *wallet = &m_wallet;
    auto *add = new ZarnGlassButton(QStringLiteral("Varlık Ekle"), QStringLiteral("add"), [wallet] {
        zarnStartDetached(wallet->openAddCoinCatalog(), QStringLiteral("wallet.addCoin"));
    });
    add->setObjectName(QStringLiteral("wallet-add-asset-button"));
    header->addWidget(add);
    v->addLayout(header);

    // Read at build time: the notice appears, changes its number or goes away with the next
    // refresh(). At zero it is not made at all.
    const int pending = state->pendingUnlockCount();
    if (pending > 0) {
        auto *b = new ZarnTapArea([home] {
            if (home)
                home->start(home->openTrustApprovals(), "wallet.trust");
        });
        b->setObjectName(QStringLiteral("mobile-vault-approval-notification-banner"));
        // A subclass of QWidget does not paint the background and border of a stylesheet by
        // itself; this attribute makes Qt draw them.
        b->setAttribute(Qt::WA_StyledBackground, true);
        b->setStyleSheet(QStringLiteral("#mobile-vault-approval-notification-banner { background: rgba(251, 191, 36, 0.12);"
                                        " border: 1px solid %1; border-radius: 12px; }")
                             .arg(kAmber));
        auto *bh = new QHBoxLayout(b);
        bh->addWidget(label(zarnTrf(QStringLiteral("Yeni Güvenli Kasa açma isteği geldi ({0})"), {QString::number(pending)}),
                            {}, QStringLiteral("color: %1;").arg(kAmber)),
                      1);
        bh->addWidget(label(zarnTr(QStringLiteral("İncele")), {}, QStringLiteral("color: %1; font-weight: 700;").arg(kAmber)));
        v->addWidget(b);
    }
    return host;
}

QWidget *ZarnWalletTab::buildCoinCard(const ZarnWalletCoinCard &card)
{
    // Copied because the card is a reference to a temporary from buildList(), while the tap
    // handler runs long after that is gone.
    const QString symbol = card.coin.symbol;
    const QString title = card.title;
    // No asset is passed, so openCoinActionsSheet() has sheetAsset() settle it from the symbol;
    // the network rows pass theirs.
    auto *w = new ZarnTapArea([this, symbol, title] { zarnStartDetached(openCoinActionsSheet(symbol, title), QStringLiteral("wallet.coinSheet")); });
    w->setObjectName(QStringLiteral("wallet-coin-card-") + symbol);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new CoinLogo(symbol, 40));
    QVBoxLayout *nv = nullptr;
    QWidget *names = column(nv, 2);
    QLabel *t = label(card.title);
    t->setFont(ZarnKitStyle::textFont(16, 700));
    nv->addWidget(t);
    nv->addWidget(label(card.subtitle, QStringLiteral("wallet-coin-subtitle-") + symbol, QStringLiteral("color: %1; font-size: 12px;").arg(kMuted)));
    h->addWidget(names, 1);
    QVBoxLayout *av = nullptr;
    QWidget *amounts = column(av, 2);
    // The ZARN amount has a name of its own. Any other coin gets one from its symbol, as in
    // "wallet-coin-amount-BTC".
    QLabel *amountLabel = label(card.amount, symbol == QLatin1String("ZARN") ? QStringLiteral("wallet-zarn-onchain-balance")
                                                                             : QStringLiteral("wallet-coin-amount-") + symbol);
    // The amount stays on one line at the right; the names column has the stretch and is the one
    // that wraps when space is short.
    amountLabel->setWordWrap(false);
    amountLabel->setAlignment(Qt::AlignRight);
    amountLabel->setFont(ZarnKitStyle::textFont(15, 700));
    av->addWidget(amountLabel);
    QLabel *usd = label(card.usd, QStringLiteral("wallet-coin-usd-") + symbol, QStringLiteral("color: %1;").arg(kMuted));
    usd->setWordWrap(false);
    usd->setAlignment(Qt::AlignRight);
    av->addWidget(usd);
    h->addWidget(amounts);
    ZarnGlassCard::Options o;
    o.wave = false;
    o.inner = {14, 12, 14, 12};
    // The lower margin of 8 is what separates the cards, since the list's column is made with no
    // spacing.
    o.outer = {0, 0, 0, 8};
    return new ZarnGlassCard(w, o);
}

QWidget *ZarnWalletTab::buildNetworkPanel()
{
    const ZarnWalletInputs in = m_wallet.inputs();
    QVBoxLayout *v = nullptr;
    QWidget *body = column(v, 6);
    body->setObjectName(QStringLiteral("wallet-assets-by-network-panel"));
    QLabel *title = label(zarnTr(QStringLiteral("Ağlara göre varlıklar · Testnet")));
    title->setFont(ZarnKitStyle::textFont(16, 700));
    v->addWidget(title);
    v->addWidget(label(zarnTr(QStringLiteral("USDT ERC-20, BEP-20 ve SPL ayrı varlıklardır. Buradaki rakamlar yalnızca örnek bakiyedir.")), {},
                       QStringLiteral("color: %1;").arg(kMuted)));
    for (const ZarnWalletNetworkRow &row : ZarnWalletController::networkRows(in, m_wallet.addedSymbols())) {
        // The tap handler needs copies, as the row belongs to the loop. The asset is handed on
        // whole because the symbol is not enough here: USDT exists on several networks, and the
        // sheet must act on the one that was tapped.
        const DemoAsset asset = row.asset;
        const QString rowTitle = row.title;
        auto *r = new ZarnTapArea([this, asset, rowTitle] { zarnStartDetached(openCoinActionsSheet(asset.symbol, rowTitle, asset), QStringLiteral("wallet.coinSheet")); });
        // Named by the asset's id and not by its symbol, which would repeat for a coin held on
        // more than one network.
        r->setObjectName(QStringLiteral("wallet-network-asset-") + asset.id);
        auto *h = new QHBoxLayout(r);
        h->setContentsMargins(0, 4, 0, 4);
        h->addWidget(new CoinLogo(asset.symbol, 32));
        QVBoxLayout *nv = nullptr;
        QWidget *names = column(nv, 0);
        nv->addWidget(label(row.title));
        nv->addWidget(label(asset.id, {}, QStringLiteral("color: %1; font-size: 11px;").arg(kMuted)));
        h->addWidget(names, 1);
        QLabel *value = label(row.amount, QStringLiteral("wallet-network-amount-") + asset.id);
        value->setWordWrap(false);
        h->addWidget(value);
        v->addWidget(r);
    }
    return new ZarnGlassCard(body);
}

QWidget *ZarnWalletTab::buildGovernancePanel()
{
    const ZarnWalletInputs in = m_wallet.inputs();
    const ZarnWalletGovernance g = ZarnWalletController::governance(in);
    QVBoxLayout *v = nullptr;
    QWidget *body = column(v, 6);
    QLabel *title = label(zarnTr(QStringLiteral("Kurucu, Ortak Rezerv & Likidite (6 Cüzdan · Testnet)")));
    title->setFont(ZarnKitStyle::textFont(16, 700));
    v->addWidget(title);
    v->addWidget(label(zarnTr(QStringLiteral("4 Kurucu (30 ay × 100000 ZARN · Mainnet öncesi kilitli) · Ortak Rezerv (13000000 ZARN · "
                                             "Transfer 3/4 · Harcama 4/4) · Likidite Cüzdanı (yetkisiz tahsis kapalı).")),
                       {}, QStringLiteral("color: %1;").arg(kMuted)));
    v->addWidget(label(g.chainLine, QStringLiteral("wallet-governance-chain-line")));
    v->addWidget(label(g.rewardLine, QStringLiteral("wallet-pending-pow-pos-reward")));
    // The amber line about an older balance appears only when the controller has text for it.
    if (!g.legacyLine.isEmpty())
        v->addWidget(label(g.legacyLine, QStringLiteral("wallet-legacy-unverified-balance"), QStringLiteral("color: %1;").arg(kAmber)));
    auto *buttons = new QHBoxLayout;
    QPointer<ZarnHome> home(&m_home);
    QPushButton *six = fixedButton(zarnTrf(QStringLiteral("{0} Cüzdan Kurulum / Kurtarma (Manuel)"), {QStringLiteral("6")}),
                                   QStringLiteral("open-six-wallet-creation-btn"));
    // Both checks happen at the click: the home may be gone by then, and it may have no navigator,
    // in which case nothing opens.
    connect(six, &QPushButton::clicked, six, [home] {
        if (home && home->navigator())
            home->navigator()->push(new ZarnSixWalletCreationPage);
    });
    buttons->addWidget(six);
    QPushButton *qr = fixedButton(zarnTr(QStringLiteral("PoW & PoS Manager QR")), QStringLiteral("open-mining-qr-connect-btn"));
    connect(qr, &QPushButton::clicked, qr, [home] {
        if (!home || !home->navigator())
            return;
        // The page keeps the callback for as long as it is open, so the state is captured as a
        // guarded pointer and a message that comes too late is dropped.
        QPointer<ZarnHomeState> state(&home->state());
        // The wallet knows its balance, not the participation rewards: the page says where those are.
        home->navigator()->push(ZarnHomePages::shared().miningQrConnect.make(home->state().walletAddress(), std::nullopt, 0, [state](QString message) {
            if (state)
                state->notify(message);
        }));
    });
    buttons->addWidget(qr);
    buttons->addStretch(1);
    v->addLayout(buttons);
    auto *card = new ZarnGlassCard(body);
    card->setObjectName(QStringLiteral("wallet-six-wallet-governance-panel"));
    return card;
}

QWidget *ZarnWalletTab::buildRecent()
{
    QVBoxLayout *v = nullptr;
    QWidget *body = column(v, 4);
    body->setObjectName(QStringLiteral("wallet-recent-panel"));
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(zarnHomeKitIcon(QStringLiteral("history"), QColor(ZarnKitStyle::kCyan), 20).pixmap(20, 20));
    head->addWidget(icon);
    QLabel *title = label(zarnTr(QStringLiteral("Son işlemler")));
    title->setFont(ZarnKitStyle::textFont(16, 700));
    head->addWidget(title, 1);
    // The one way to the whole history: the recent rows are its first lines.
    QPointer<ZarnHome> home(&m_home);
    auto *all = new ZarnGlassButton(QStringLiteral("İşlem geçmişi"), QStringLiteral("history"), [home] {
        if (home)
            home->start(home->openHistory(), "wallet.history");
    }, 36);
    all->setObjectName(QStringLiteral("wallet-history-action"));
    head->addWidget(all);
    v->addLayout(head);
    // The local lines and what the chain says of the account, newest first.
    const std::vector<ZarnWalletController::RecentRow> rows = m_wallet.recentRows();
    if (rows.empty())
        v->addWidget(label(zarnTr(QStringLiteral("Henüz işlem yapılmadı.")), QStringLiteral("wallet-recent-empty"),
                           QStringLiteral("color: %1;").arg(kMuted)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ZarnWalletController::RecentRow &shown = rows[i];
        // The object names count positions, not transactions: "wallet-recent-line-0" is whatever
        // row is on top now, and a new transaction moves the others down by one.
        const QString n = QString::number(i);
        auto *row = new QHBoxLayout;
        auto *dot = new QLabel;
        dot->setPixmap(zarnHomeKitIcon(QStringLiteral("history"), QColor(0x8FA3BF), 16).pixmap(16, 16));
        row->addWidget(dot, 0, Qt::AlignTop);
        QLabel *text = label(shown.text, QStringLiteral("wallet-recent-line-") + n);
        text->setWordWrap(true);
        // The shortened ids stay readable whole.
        if (shown.text != shown.whole) {
            text->setToolTip(shown.whole);
            text->setProperty("fullText", shown.whole);
        }
        row->addWidget(text, 1);
        // The time is optional, and a row without one simply has no date label.
        if (shown.time) {
            QLabel *time = label(shown.time->toString(QStringLiteral("dd.MM.yyyy HH:mm")), QStringLiteral("wallet-recent-time-") + n,
                                 QStringLiteral("color: %1;").arg(kMuted));
            row->addWidget(time, 0, Qt::AlignTop);
        }
        // A row without an id has nothing to copy, so it gets no button.
        if (!shown.id.isEmpty()) {
            auto *copy = new QToolButton;
            copy->setObjectName(QStringLiteral("wallet-recent-copy-") + n);
            copy->setText(ZarnKitIcons::glyph(QStringLiteral("content_copy")));
            copy->setFont(ZarnKitIcons::font(16));
            copy->setToolTip(zarnTr(QStringLiteral("İşlem kimliğini kopyala")) + QStringLiteral("\n") + shown.id);
            copy->setAccessibleName(zarnTr(QStringLiteral("İşlem kimliğini kopyala")));
            // The id is copied into the handler because the rows are a local vector that ends with
            // this method, while the button stays.
            connect(copy, &QToolButton::clicked, copy, [id = shown.id] { Platform::clipboard().setText(id); });
            row->addWidget(copy, 0, Qt::AlignTop);
        }
        // A transfer on the test chain: the explorer link history builds for it.
        if (const std::optional<QString> &tx = shown.chainTx) {
            auto *explorer = new QToolButton;
            explorer->setObjectName(QStringLiteral("wallet-recent-explorer-") + n);
            explorer->setText(ZarnKitIcons::glyph(QStringLiteral("open_in_new")));
            explorer->setFont(ZarnKitIcons::font(16));
            // It copies the link (nothing here opens a browser), and says so.
            explorer->setToolTip(zarnTr(QStringLiteral("Explorer bağlantısını kopyala")));
            explorer->setAccessibleName(explorer->toolTip());
            // The tab is the context here, unlike the copy button, because the notice is shown on
            // it and has to outlast the row. The link is put on the clipboard by the call whose
            // return value becomes the notice's text.
            connect(explorer, &QToolButton::clicked, this,
                    [this, id = *tx] { ZarnTransientNotice::show(this, DemoHistoryPageState::copyExplorerLinkForTx(id)); });
            row->addWidget(explorer, 0, Qt::AlignTop);
        }
        v->addLayout(row);
    }
    return new ZarnGlassCard(body);
}

QWidget *ZarnWalletTab::buildList()
{
    // The inputs are taken once and used for all the cards, so one list does not mix balances from
    // two moments.
    const ZarnWalletInputs in = m_wallet.inputs();
    QVBoxLayout *v = nullptr;
    QWidget *host = column(v, 0);
    for (const Coin &coin : m_wallet.shownCoins())
        v->addWidget(buildCoinCard(ZarnWalletController::card(in, coin)));
    // Easy mode leaves out the network and governance panels; the coin cards and the recent
    // transactions are there in both modes.
    if (!in.easyMode) {
        v->addWidget(buildNetworkPanel());
        v->addWidget(buildGovernancePanel());
    }
    v->addWidget(buildRecent());
    // Coins are added from the chip beside "Varlıklarım" only: one way in, not two.
    return host;
}

// Strings and asset are taken by value, since the caller's copies may be gone while the sheet is
// open. With no asset to be found for the symbol, it ends before any sheet is shown.
QCoro::Task<void> ZarnWalletTab::openCoinActionsSheet(QString symbol, QString title, std::optional<DemoAsset> asset)
{
    const std::optional<DemoAsset> chosen = ZarnWalletController::sheetAsset(symbol, asset);
    if (!chosen)
        co_return;
    // The sheet's coroutine gets guarded pointers to the home and the tab. Nothing of this tab is
    // used after the wait, so closing the page in the meantime leaves no member access behind.
    auto running = runSheet(QPointer<ZarnHome>(&m_home), QPointer<QWidget>(this), symbol, title, *chosen);
    co_await std::move(running);
}

// Takes the home as a parameter so that runSheet() can call it without a tab. The symbol and the
// address are read at this moment, so a coin has to be selected before the call; without a
// navigator nothing happens.
void ZarnWalletTab::openReceive(ZarnHome &home)
{
    if (ZarnNavigator *nav = home.navigator())
        nav->push(new ZarnReceivePage(home.state().selectedAssetSymbol(), home.state().walletAddress()));
}

} // namespace zarn
