/*
 * Runs the home window around one ZarnHomeState: the state decides on tab, page and records, and
 * its signals make the widgets follow. rebuildView is the centre of it, showing the loading view
 * until the records are loaded, then building the full view once and refreshing its app bar,
 * navigation and page. A page is replaced only when the state's page key changes; otherwise its
 * widgets stay and keep focus and input. Keyboard focus is steered along with these switches, with
 * m_escapeFocus as the resting place between two pages. Back and Escape are caught by a filter on
 * the whole application and turned into calls on the state.
 */
#include "home/ui/home.h"

#include "chain/node/rpc_service.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/testnet_pill.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "frame/ui/navigator.h"
#include "home/home_state.h"
#include "home/ui/home_pages.h"
#include "home/ui/home_widgets.h"
#include "home/ui/settings_tab.h"
#include "home/ui/swap_tab.h"
#include "home/ui/send_close_guard.h"
#include "home/ui/send_tab.h"
#include "home/send_form_controller.h"
#include "home/swap_controller.h"
#include "home/exchange_controller.h"
#include "home/ui/exchange_tab.h"
#include "home/ui/wallet_tab.h"
#include "home/wallet_controller.h"
#include "markets/dynamic_token_listing_service.h"
#include "signin/ui/vault_gate.h"

#include <algorithm>
#include <utility>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

// One navigation destination: the key for the translated text, the text used as fallback, and the
// icon's name. The fallback holds Turkish letters and is read as UTF-8, the other two as Latin-1.
struct TabInfo {
    const char *key;
    const char *fallback;
    const char *icon;
};

// The position in this table is the tab number that go(), buildPage and both button rows use. The
// loops over destinations run to 6, so a new entry means changing them and buildPage as well.
const TabInfo kTabs[] = {
    {"nav_wallet", "Cüzdan", "account_balance_wallet"},
    {"nav_exchange", "Borsa", "candlestick_chart"},
    {"nav_send", "Gönder", "send"},
    {"nav_swap", "Takas", "swap_horiz"},
    {"nav_participation", "Katılım", "hub"},
    {"nav_settings", "Ayarlar", "settings"},
};

// The index must be 0 to 5, a position in kTabs. The text is looked up on each call, so it follows
// a change of language at the next rebuild.
QString tabLabel(int index)
{
    const TabInfo &t = kTabs[index];
    return ZarnLocale::instance().text(QString::fromLatin1(t.key), QString::fromUtf8(t.fallback));
}

QString destinationStyle()
{
    return QStringLiteral("QToolButton { color: #8CA0BF; border: none; border-radius: 12px; padding: 6px 10px; }"
                          "QToolButton:checked { color: #22D3EE; background: rgba(34, 211, 238, 0.12); }"
                          "QToolButton:focus { border: 1px solid #22D3EE; }");
}

// Only the keyboard focus is drawn by the sheet; otherwise the buttons keep their look.
QString appBarButtonStyle() { return QStringLiteral("QToolButton:focus { border: 1px solid #22D3EE; border-radius: 22px; }"); }

} // namespace

ZarnHome::ZarnHome(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, QWidget *parent)
    : ZarnHome(std::move(confirm), std::move(onLock), initialTabIndex, ZarnHomeServices{}, parent)
{
}

// The initialiser list copies both callbacks into the home before the body moves the originals
// into the state. The stack of views has to exist before the signals are connected, because
// rebuildView works on it.
ZarnHome::ZarnHome(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, ZarnHomeServices services, QWidget *parent)
    : QWidget(parent), m_confirm(confirm), m_onLock(onLock), m_initialTabIndex(initialTabIndex)
{
    setObjectName(QStringLiteral("zarn-home"));
    // A subclass of QWidget paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    m_state = std::make_unique<ZarnHomeState>(std::move(confirm), std::move(onLock), initialTabIndex, std::move(services));
    buildShell();
    connect(m_state.get(), &ZarnHomeState::rebuilt, this, &ZarnHome::rebuildView);
    connect(m_state.get(), &ZarnHomeState::noticeRequested, this, [this](const QString &text) { ZarnTransientNotice::show(this, text); });
    connect(m_state.get(), &ZarnHomeState::unlockNoticeRequested, this, &ZarnHome::showUnlockNotice);
    connect(m_state.get(), &ZarnHomeState::scrollToTopRequested, this, [this] {
        if (m_scroll)
            m_scroll->verticalScrollBar()->setValue(0);
    });
    connect(m_state.get(), &ZarnHomeState::focusClearRequested, this, [this] {
        // The focus may be in a dialog or in no widget of this home at all, so the cases below go
        // from the navigation to the page and end with a plain clearing for the rest.
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return;
        // A destination of the rail or the bar keeps it: the keyboard goes on from there.
        if (m_railButtons.contains(focus) || m_barButtons.contains(focus))
            return;
        // Out of the page, onto the home's own target; a page that is switched by one of
        // its controls hands the keyboard to the next page's first action.
        if (m_escapeFocus && isAncestorOf(focus)) {
            // By the time refreshPage runs, the focus already rests on m_escapeFocus and no longer
            // tells where it came from. This flag carries that knowledge over.
            m_pageHadFocus = m_pageHost && m_pageHost->isAncestorOf(focus);
            m_escapeFocus->setFocus(Qt::OtherFocusReason);
            return;
        }
        focus->clearFocus();
    });
    // Start-up: the language listener and the keyboard handler first, then the state's steps.
    m_localeListener = ZarnLocale::instance().addListener([this] { rebuildView(); });
    // On the application object the filter sees events for widgets all over the program;
    // eventFilter sorts out those that concern this home.
    qApp->installEventFilter(this);
    new ZarnSendCloseGuard(*this);
    // The state starts before the first build, so that build already shows whatever start() has
    // set up.
    m_state->start();
    rebuildView();
}

// The flag falls first, so a rebuild that still arrives returns at once. The filter and the
// language listener both refer to this object and must be gone before it is; the state, a member,
// is destroyed after this body.
ZarnHome::~ZarnHome()
{
    *m_alive = false;
    qApp->removeEventFilter(this);
    ZarnLocale::instance().removeListener(m_localeListener);
}

// The nearest navigator among the ancestors wins. The gate's navigator is used only when the home
// sits in none.
ZarnNavigator *ZarnHome::navigator() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *nav = qobject_cast<ZarnNavigator *>(w))
            return nav;
    return VaultGate::navigationKey().navigator();
}

// Unlike navigator(), this looks at the ancestors only: a home outside a navigator has nothing
// that could cover it and counts as the top. Once another page is pushed, the answer is false and
// eventFilter leaves the keys to that page.
bool ZarnHome::isTopRoute() const
{
    ZarnNavigator *nav = nullptr;
    for (QWidget *w = parentWidget(); w && !nav; w = w->parentWidget())
        nav = qobject_cast<ZarnNavigator *>(w);
    if (!nav)
        return true;
    QWidget *top = nav->top();
    return top && (top == this || top->isAncestorOf(this));
}

// ---- shell -----------------------------------------------------------------

void ZarnHome::buildShell()
{
    // Only the loading view is made at this point. The full view waits for rebuildView to find the
    // records loaded.
    m_views = new QStackedLayout(this);
    m_views->setContentsMargins(0, 0, 0, 0);
    m_loadingView = buildLoadingView();
    m_views->addWidget(m_loadingView);
}

// Spinner and error block are both built here, once; refreshRecordsView shows one and hides the
// other.
QWidget *ZarnHome::buildLoadingView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("home-records-view"));
    view->setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    auto *spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("home-records-progress"));
    // An empty range turns the bar into a busy indicator, as the loading reports no progress.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(120);
    spinner->setTextVisible(false);
    m_recordsSpinner = spinner;
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_recordsStatus = new QLabel;
    m_recordsStatus->setObjectName(QStringLiteral("home-records-status"));
    m_recordsStatus->setWordWrap(true);
    m_recordsStatus->setAlignment(Qt::AlignCenter);
    // The fixed width also gives refreshRecordsView a known width from which to work out the
    // height of the wrapped text.
    m_recordsStatus->setFixedWidth(520);
    column->addWidget(m_recordsStatus, 0, Qt::AlignHCenter);

    m_recordsError = new QWidget;
    auto *error = new QVBoxLayout(m_recordsError);
    error->setContentsMargins(0, 0, 0, 0);
    m_recordsErrorType = new QLabel;
    m_recordsErrorType->setObjectName(QStringLiteral("home-records-error-type"));
    // Lets the user copy the error type, by mouse or keyboard.
    m_recordsErrorType->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_recordsErrorType->setAlignment(Qt::AlignCenter);
    m_recordsErrorType->setWordWrap(true);
    error->addWidget(m_recordsErrorType);
    auto *buttons = new QHBoxLayout;
    auto *retry = new ZarnGlowButton(QStringLiteral("Yeniden dene"), QStringLiteral("refresh"), [this] {
        zarnStartDetached(m_state->loadEncryptedMetadata(), QStringLiteral("home.records"));
    });
    retry->setObjectName(QStringLiteral("metadata-retry-button"));
    buttons->addWidget(retry);
    auto *back = new ZarnGlassButton(QStringLiteral("Giriş ekranına dön"), QStringLiteral("login"), [this] { m_state->lock(); });
    back->setObjectName(QStringLiteral("metadata-return-login-button"));
    buttons->addWidget(back);
    error->addLayout(buttons);
    auto *keep = new QLabel(zarnTr(QStringLiteral("Uygulama verilerini, güvenli depoyu veya eski kasayı silmeyin.")));
    keep->setObjectName(QStringLiteral("home-records-keep"));
    keep->setWordWrap(true);
    keep->setAlignment(Qt::AlignCenter);
    keep->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    error->addWidget(keep);
    m_recordsError->setFixedWidth(520);
    column->addWidget(m_recordsError, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return view;
}

// Builds the frame that stays for the home's lifetime. Titles, labels, icons and selection are
// left blank here and filled in by refreshAppBar and refreshNavigation, which also run on later
// changes.
QWidget *ZarnHome::buildFullView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("home-full-view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new QWidget;
    appBar->setObjectName(QStringLiteral("home-app-bar"));
    // The 76 px logo plus the 7 px margins above and below make the 90.
    appBar->setFixedHeight(90);
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(12, 7, 12, 7);
    bar->setSpacing(10);
    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("home-app-logo"));
    logo->setFixedSize(76, 76);
    const QPixmap pixmap = ZarnGlassCard::logoPixmap();
    // Without a picture the label stays empty but keeps its size, so the title does not move.
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaled(76, 76, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    bar->addWidget(logo);
    m_appTitle = new QLabel;
    m_appTitle->setObjectName(QStringLiteral("home-app-title"));
    m_appTitle->setFont(ZarnKitStyle::textFont(22, 800));
    bar->addWidget(m_appTitle);
    m_tabLabel = new QLabel;
    m_tabLabel->setObjectName(QStringLiteral("home-app-tab-label"));
    m_tabLabel->setFont(ZarnKitStyle::textFont(16, 600));
    m_tabLabel->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    bar->addWidget(m_tabLabel);
    bar->addStretch(1);
    bar->addWidget(new ZarnTestnetPill(QStringLiteral("Testnet")));
    m_trustButton = new QToolButton;
    m_trustButton->setObjectName(QStringLiteral("appbar-zarn-trust-approvals-btn"));
    m_trustButton->setIconSize(QSize(26, 26));
    m_trustButton->setAutoRaise(true);
    m_trustButton->setFixedSize(44, 44);
    connect(m_trustButton, &QToolButton::clicked, this, [this] { start(openTrustApprovals(), "home.trust"); });
    m_trustBadge = new QLabel(m_trustButton);
    m_trustBadge->setObjectName(QStringLiteral("appbar-zarn-trust-approvals-badge"));
    m_trustBadge->setAlignment(Qt::AlignCenter);
    m_trustBadge->setStyleSheet(QStringLiteral("background: #EF4444; color: white; border-radius: 9px; font-weight: 700; padding: 0 4px;"));
    m_trustBadge->setMinimumSize(18, 18);
    // The badge is a child of the button outside any layout, hence the fixed place: 24 plus its
    // minimum width of 18 ends at 42, inside the 44 px button.
    m_trustBadge->move(24, 0);
    m_trustBadge->hide();
    bar->addWidget(m_trustButton);
    m_lockButton = new QToolButton;
    m_lockButton->setObjectName(QStringLiteral("appbar-lock-btn"));
    m_lockButton->setIcon(zarnHomeKitIcon(QStringLiteral("lock"), QColor(0xE6EDF5), 26));
    m_lockButton->setIconSize(QSize(26, 26));
    m_lockButton->setAutoRaise(true);
    m_lockButton->setFixedSize(44, 44);
    m_lockButton->setStyleSheet(appBarButtonStyle());
    // Cached chain data and token balances are dropped first. Locking comes last because it hands
    // control to the state, and nothing of the home is used after it.
    connect(m_lockButton, &QToolButton::clicked, this, [this] {
        ZarnRpcService::invalidateLiveCache();
        ZarnDynamicTokenListingService::shared().clearAllBalances();
        m_state->lock();
    });
    bar->addWidget(m_lockButton);
    layout->addWidget(appBar);

    // The home's own focus target holds the rail, the content and the bar.
    m_escapeFocus = new QWidget;
    m_escapeFocus->setObjectName(QStringLiteral("zarn-home-esc"));
    // Escape brings the focus here, a click on the page's background too; Tab walks the
    // controls only and no focus mark rings the whole page.
    m_escapeFocus->setFocusPolicy(Qt::ClickFocus);
    m_escapeFocus->setProperty("zarnFocusPlaceholder", true);
    auto *focusLayout = new QVBoxLayout(m_escapeFocus);
    focusLayout->setContentsMargins(0, 0, 0, 0);
    focusLayout->setSpacing(0);
    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);

    auto *railScroll = new QScrollArea;
    railScroll->setObjectName(QStringLiteral("home-nav-rail"));
    railScroll->setWidgetResizable(true);
    railScroll->setFrameShape(QFrame::NoFrame);
    railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    railScroll->setFixedWidth(120);
    auto *railBody = new QWidget;
    auto *railLayout = new QVBoxLayout(railBody);
    railLayout->setContentsMargins(8, 12, 8, 12);
    railLayout->setSpacing(6);
    // The buttons are appended in tab order, as refreshNavigation addresses them by index. The
    // number is captured by value, so each button keeps its own.
    for (int i = 0; i < 6; ++i) {
        auto *b = new QToolButton;
        b->setObjectName(QStringLiteral("home-rail-dest-") + QString::number(i));
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(26, 26));
        b->setMinimumWidth(96);
        b->setStyleSheet(destinationStyle());
        connect(b, &QToolButton::clicked, this, [this, i] { m_state->go(i); });
        railLayout->addWidget(b, 0, Qt::AlignHCenter);
        m_railButtons << b;
    }
    railLayout->addStretch(1);
    railScroll->setWidget(railBody);
    m_rail = railScroll;
    middle->addWidget(m_rail);
    m_railDivider = new QFrame;
    m_railDivider->setObjectName(QStringLiteral("home-nav-rail-divider"));
    m_railDivider->setFixedWidth(1);
    m_railDivider->setStyleSheet(QStringLiteral("background: #1E3350;"));
    middle->addWidget(m_railDivider);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("home-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *centre = new QWidget;
    auto *centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("home-content-column"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setSpacing(0);
    auto *bannerBody = new QWidget;
    auto *bannerRow = new QHBoxLayout(bannerBody);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->addWidget(new ZarnIconBadge(QStringLiteral("science"), 34, QColor(ZarnKitStyle::kCyan)));
    m_banner = new QLabel;
    m_banner->setObjectName(QStringLiteral("home-demo-banner"));
    m_banner->setWordWrap(true);
    bannerRow->addWidget(m_banner, 1);
    // A slim card: the page below it starts high on a short window.
    ZarnGlassCard::Options slim;
    slim.inner = {16, 8, 16, 8};
    slim.outer = {0, 0, 0, 8};
    slim.wave = false;
    auto *bannerCard = new ZarnGlassCard(bannerBody, slim);
    bannerCard->setObjectName(QStringLiteral("home-demo-banner-card"));
    // The column starts with this card at position 0 and the spacing at 1. refreshPage inserts the
    // page at 2, ahead of the stretch, so an item added in front must move that number along.
    m_columnLayout->addWidget(bannerCard);
    m_columnLayout->addSpacing(8);
    m_columnLayout->addStretch(1);
    m_columnLayout->addSpacing(24);
    centreLayout->addStretch(0);
    centreLayout->addWidget(m_column, 1);
    centreLayout->addStretch(0);
    m_scroll->setWidget(centre);
    middle->addWidget(m_scroll, 1);
    focusLayout->addLayout(middle, 1);

    m_bar = new QWidget;
    m_bar->setObjectName(QStringLiteral("home-nav-bar"));
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    for (int i = 0; i < 6; ++i) {
        auto *b = new QToolButton;
        b->setObjectName(QStringLiteral("home-bar-dest-") + QString::number(i));
        b->setCheckable(true);
        b->setIconSize(QSize(24, 24));
        // Expanding both ways lets the six buttons share the width of the bar and fill its height.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setStyleSheet(destinationStyle());
        connect(b, &QToolButton::clicked, this, [this, i] { m_state->go(i); });
        barLayout->addWidget(b);
        m_barButtons << b;
    }
    focusLayout->addWidget(m_bar);
    layout->addWidget(m_escapeFocus, 1);
    return view;
}

// ---- rebuild ---------------------------------------------------------------

void ZarnHome::rebuildView()
{
    // Calls can come from the language listener as well as from the state, so a home that is being
    // destroyed ignores them.
    if (!*m_alive)
        return;
    ++m_viewBuilds;
    // Nothing of the full view is built or refreshed before the records are there. If they are
    // ever unloaded again, the loading view returns and the full view stays in the stack for
    // later.
    if (!m_state->recordsLoaded()) {
        m_views->setCurrentWidget(m_loadingView);
        refreshRecordsView();
        return;
    }
    // Remembered now because the block below sets m_fullView, while the first action can be
    // focused only after refreshPage has built a page.
    const bool first = !m_fullView;
    if (first) {
        m_fullView = buildFullView();
        m_views->addWidget(m_fullView);
        m_views->setCurrentWidget(m_fullView);
        // This needs the member set above, as it returns at once without a full view. It settles
        // rail, bar and margins before the page goes in.
        applyResponsiveLayout();
        m_escapeFocus->setFocus();
    }
    m_views->setCurrentWidget(m_fullView);
    refreshAppBar();
    refreshNavigation();
    refreshPage();
    if (first)
        focusFirstAction();
}

void ZarnHome::focusFirstAction()
{
    // Right after sign-in the keyboard starts in the page, on the first thing a user
    // does there, not in the app bar (the lock, the shield). Once shown: a page that is
    // not shown has no Tab stops yet.
    QPointer<ZarnHome> self(this);
    // The zero timer waits until control is back in the event loop, when the new page has been
    // laid out. The user may have moved on in the meantime, so the conditions are checked inside
    // the callback.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_pageHost)
            return;
        if (!self->isVisible()) {
            // showEvent picks this up and tries again once the home is on screen.
            self->m_focusFirstActionOnShow = true;
            return;
        }
        // Only while the user has not gone into the page yet (Qt hands the focus of the
        // sign-in screen to the window's first Tab stop, the shield).
        QWidget *focus = self->window()->focusWidget();
        if (focus && self->m_pageHost->isAncestorOf(focus))
            return;
        // Tab went on from where the user is in the app bar or the navigation.
        if (focus && focus != self->m_escapeFocus && self->m_escapeFocus->isAncestorOf(focus) && !self->m_column->isAncestorOf(focus))
            return;
        QWidget *viewport = self->m_scroll->viewport();
        // Only a control that lies wholly inside the visible part qualifies, so taking the focus
        // does not scroll the page. In a viewport 600 px high, a button at y 580 with a height of
        // 40 ends at 620 and is passed over.
        zarnFocusFirstAction(self->m_pageHost, [viewport](const QWidget *w) {
            const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
            return viewport->rect().contains(r);
        });
    });
}

void ZarnHome::refreshRecordsView()
{
    // One flag drives the whole view: it swaps the spinner for the error block and picks the
    // status text. A retry that clears it brings the spinner back at the next rebuild.
    const bool failed = m_state->recordsLoadFailed();
    m_recordsSpinner->setVisible(!failed);
    m_recordsError->setVisible(failed);
    m_recordsStatus->setText(failed ? QStringLiteral("Şifreli demo kayıtları açılamadı. Veriler korunuyor; hiçbir kayıt silinmedi veya üzerine yazılmadı.")
                                    : QStringLiteral("Şifreli demo kayıtları yükleniyor…"));
    m_recordsErrorType->setText(zarnTrf(QStringLiteral("Hata türü: {0}"), {m_state->recordsErrorType()}));
    // A wrapped label in a centred column gets no height of its own.
    m_recordsStatus->setMinimumHeight(m_recordsStatus->heightForWidth(m_recordsStatus->width()));
}

void ZarnHome::refreshAppBar()
{
    m_appTitle->setText(zarnTr(QStringLiteral("ZARN")));
    m_tabLabel->setText(tabLabel(m_state->tab()));
    const int pending = m_state->pendingUnlockCount();
    // One waiting request is enough for the amber look. At zero the badge is hidden, so its "0" is
    // never seen.
    const bool amber = pending >= 1;
    m_trustButton->setIcon(zarnHomeKitIcon(QStringLiteral("verified_user"), amber ? QColor(0xFBBF24) : QColor(0xE6EDF5), 26));
    m_trustButton->setProperty("amber", amber);
    m_trustButton->setStyleSheet((amber ? QStringLiteral("QToolButton { background: rgba(251, 191, 36, 0.16); border-radius: 22px; }")
                                        : QString())
                                 + appBarButtonStyle());
    m_trustButton->setToolTip(zarnTr(QStringLiteral("ZARN TRUST Onay İstekleri")));
    m_trustBadge->setVisible(amber);
    m_trustBadge->setText(QString::number(pending));
    // No layout manages the badge, so it must be resized by hand when its number gets longer; the
    // minimum of 18 by 18 still holds.
    m_trustBadge->adjustSize();
    m_lockButton->setToolTip(ZarnLocale::instance().text(QStringLiteral("lock_wallet"), QStringLiteral("Kasayı kilitle")));
    // Transfers here are signed and final on the test network: the banner says that.
    m_banner->setText(zarnTr(QStringLiteral("TEST AĞI · Gerçek para değildir.")));
}

// Updates rail and bar alike although only one of them is visible, so a resize that swaps them
// shows the right tab at once. It runs after a rebuild and after a change of size.
void ZarnHome::refreshNavigation()
{
    const bool compact = height() < 480;
    for (int i = 0; i < 6; ++i) {
        const QString label = tabLabel(i);
        const bool selected = i == m_state->tab();
        const QColor color = selected ? QColor(ZarnKitStyle::kCyan) : QColor(0x8CA0BF);
        for (QToolButton *b : {m_railButtons[i], m_barButtons[i]}) {
            b->setText(label);
            b->setToolTip(label);
            b->setChecked(selected);
            b->setIcon(zarnHomeKitIcon(QString::fromLatin1(kTabs[i].icon), color, 24));
        }
        // On a window below 480 px in height only the selected destination of the bar keeps its
        // text; the others shrink to their icon.
        m_barButtons[i]->setToolButtonStyle(compact && !selected ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    }
    // The rail grows for a long language ("Einstellungen", "Osallistuminen") up to a
    // limit; past it a label is elided, whole in its tooltip.
    constexpr int kPadding = 20, kMargins = 16, kMaxRail = 152;
    // The tooltip holds the full label, so it is what gets measured, not the text that may be
    // shortened below.
    int widest = 0;
    for (QToolButton *b : m_railButtons)
        widest = std::max(widest, b->fontMetrics().horizontalAdvance(b->toolTip()));
    // A widest label of 60 px gives 98 and is raised to 120; 100 px gives 138; 130 px gives 168
    // and is cut to 152. In the last case 152 - 16 - 20 leaves 116 px for the text, which is
    // elided.
    const int railWidth = std::clamp(widest + kPadding + kMargins + 2, 120, kMaxRail);
    m_rail->setFixedWidth(railWidth);
    for (QToolButton *b : m_railButtons) {
        b->setMinimumWidth(railWidth - kMargins);
        b->setText(b->fontMetrics().elidedText(b->toolTip(), Qt::ElideRight, railWidth - kMargins - kPadding));
    }
}

// Makes the widget for the current tab; refreshPage calls it when the page key has changed. Tab 0
// is what remains after the tests.
QWidget *ZarnHome::buildPage()
{
    const int tab = m_state->tab();
    // Numbers outside the table end up in the settings too. The pointer is kept so that
    // refreshPage can update this page in place.
    if (tab >= 5 || tab < 0) {
        auto *settings = new ZarnSettingsTab(*this);
        m_settings = settings;
        return settings;
    }
    if (tab == 4)
        return buildParticipationHub();
    // The swap form belongs to the state, so the chosen pair and amount survive a change of tab
    // although the widget is deleted.
    if (tab == 3)
        return new ZarnSwapTab(*this, swapControllerFor(*m_state));
    if (tab == 1)
        return new ZarnExchangeTab(*this, exchangeControllerFor(*m_state));
    if (tab == 2)
        return new ZarnSendTab(*this, sendFormControllerFor(*m_state));
    return new ZarnWalletTab(*this, walletControllerFor(*m_state));
}

// Fills the hub's parameters from the state and lets the registered page maker build the view. The
// callbacks hold the state through a QPointer, because a confirmation or a late result may outlive
// it.
QWidget *ZarnHome::buildParticipationHub()
{
    ZarnParticipationHubController::Params p;
    // Without a connection, or before a balance is known, the hub starts with 0.
    p.availableBalance = m_state->chainConnected() ? m_state->onChainBalance().value_or(0.0) : 0.0;
    p.walletAddress = m_state->walletAddress();
    p.rpcClient = &m_state->chain();
    QPointer<ZarnHomeState> state(m_state.get());
    p.confirm = [state](QString title, QString message) -> QCoro::Task<bool> {
        if (!state)
            co_return false;
        auto ask = state->confirm(std::move(title), std::move(message));
        co_return co_await std::move(ask);
    };
    p.notify = [state](QString message) {
        if (state)
            state->notify(message);
    };
    p.onParticipationRecorded = [state](QString summary, double coins) {
        if (state)
            state->recordParticipation(summary, coins);
    };
    // The account the session guard checks, as the heartbeat names it.
    p.actingAccount = m_state->activeAccountName().trimmed();
    // A name that is empty or only spaces falls back to the account id used for syncing. This must
    // be settled before the session check below copies it.
    if (p.actingAccount.isEmpty())
        p.actingAccount = m_state->canonicalSyncAccountId();
    // Without a guard in the services, sessionCheck stays unset. The lambda keeps its own copy of
    // the account because the parameters are moved away afterwards.
    if (ZarnSingleDeviceSessionGuard *guard = m_state->services().sessionGuard) {
        const QString acting = p.actingAccount;
        p.sessionCheck = [guard, acting] { return guard->requireActiveSessionFailClosed(ZarnSingleDeviceAction::dexTrade, acting); };
    }
    const ZarnParticipationHubScreen hub = ZarnHomePages::shared().participationHub.make(std::move(p));
    // An empty widget stands in, so the caller has something to put into its layout.
    if (!hub.view)
        return new QWidget;
    // The signing identity arrives after the first frame: the hub follows it.
    ZarnParticipationHubController *controller = hub.controller;
    // The view is the context of this connection, so the updates end when the page is deleted and
    // the controller pointer is not used past that.
    connect(m_state.get(), &ZarnHomeState::rebuilt, hub.view, [controller, state] {
        if (state)
            controller->updateWallet(state->chainConnected() ? state->onChainBalance().value_or(0.0) : 0.0, state->walletAddress());
    });
    return hub.view;
}

void ZarnHome::refreshPage()
{
    const QString key = m_state->pageKey();
    // With an unchanged key the page keeps its widgets, its focus and what was typed. Only the
    // settings are refreshed from here; a page such as the exchange tab listens to rebuilt itself.
    if (key == m_pageKey && m_pageHost) {
        // No switch took place, so the note from the focus handler has to lapse; left standing, it
        // would move the focus at some later switch.
        m_pageHadFocus = false;
        if (m_settings)
            m_settings->refresh();
        return;
    }
    // A control of the page itself switched it (the wallet's Send): the keyboard goes
    // on in the new page, not to the window's first Tab stop.
    QWidget *focus = window()->focusWidget();
    // Either the focus is still in the old page or the focus handler noted that it was. The
    // exchange reads that note and clears it in one go.
    const bool focusGoesWith = (m_pageHost && focus && m_pageHost->isAncestorOf(focus)) || std::exchange(m_pageHadFocus, false);
    if (m_pageHost) {
        // Deleted later: the control that caused the switch may still be on the stack.
        if (focusGoesWith)
            m_escapeFocus->setFocus(Qt::OtherFocusReason);
        // Moving the focus away beforehand matters: hiding a widget that holds it makes Qt pass it
        // to the next Tab stop. The old page is hidden and taken out of the layout now, since its
        // deletion waits for the event loop.
        m_pageHost->hide();
        m_columnLayout->removeWidget(m_pageHost);
        m_pageHost->deleteLater();
    }
    // Cleared before buildPage, which sets it again for the settings tab; otherwise it would go on
    // naming a page that is about to be deleted.
    m_settings = nullptr;
    auto *host = new QWidget;
    host->setObjectName(key);
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(buildPage());
    // Position 2 lies after the banner card and its spacing, ahead of the stretch that pushes the
    // page to the top.
    m_columnLayout->insertWidget(2, host);
    m_pageHost = host;
    m_pageKey = key;
    m_pageBuilds << key;
    if (focusGoesWith)
        focusFirstAction();
}

void ZarnHome::resizeEvent(QResizeEvent *event)
{
    // The first sizes can arrive before the full view exists; applyResponsiveLayout then does
    // nothing, and rebuildView calls it again after building.
    QWidget::resizeEvent(event);
    applyResponsiveLayout();
}

void ZarnHome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focusFirstActionOnShow) {
        // Reset before the call, because focusFirstAction sets the flag anew if the home is hidden
        // again by the time its timer fires.
        m_focusFirstActionOnShow = false;
        focusFirstAction();
    }
}

void ZarnHome::applyResponsiveLayout()
{
    if (!m_fullView)
        return;
    const int w = width();
    const int h = height();
    // Rail and bar exclude each other: a wide window gets the rail at the side, a narrow one the
    // bar at the bottom.
    const bool rail = w >= kRailMinWidth;
    m_rail->setVisible(rail);
    m_railDivider->setVisible(rail);
    m_bar->setVisible(!rail);
    m_bar->setFixedHeight(h < 480 ? 58 : 72);
    m_column->setMaximumWidth(w >= kWideContentMinWidth ? 1040 : 840);
    // A window of 390 by 460 gets margins of 8 on every side and, if the bar is shown, a height of
    // 58 for it. At 800 by 700 the margins are 16.
    const int side = w < 400 ? 8 : 16;
    const int vertical = h < 480 ? 8 : 16;
    m_columnLayout->setContentsMargins(side, vertical, side, vertical);
    // Which labels the bar shows depends on the height, so the buttons are updated with the new
    // size.
    refreshNavigation();
}

// ---- keys and back ---------------------------------------------------------

bool ZarnHome::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes through here, so the types of no interest leave first.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    // Qt delivers a key press to the window object before the focused widget. Only the delivery to
    // a widget counts, so one press does not act twice.
    auto *target = qobject_cast<QWidget *>(watched);
    // The home stays out of it when it is hidden, when the event belongs to another window, when a
    // page lies on top, or while a dialog or popup is open and should get the key itself.
    if (!target || !isVisible() || target->window() != window() || !isTopRoute() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::BackButton)
            return QWidget::eventFilter(watched, event);
        handleBack();
        // Consuming the event stops it from travelling on to the parent widgets, where this filter
        // would meet it again.
        return true;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Back) {
        handleBack();
        return true;
    }
    // Escape with Shift, Ctrl or Alt passes through; the keypad flag is ignored. The filter runs
    // ahead of the focused widget, so a plain Escape does not reach a text field of the home.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    if (m_state->recordsLoaded())
        handleEscapeKey();
    else
        m_state->lock();
    return true;
}

// Works in two steps: the first press takes the focus out of a field or button and puts it on
// m_escapeFocus, the next one goes back as the state decides.
void ZarnHome::handleEscapeKey()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != m_escapeFocus && m_escapeFocus) {
        focus->clearFocus();
        m_escapeFocus->setFocus();
        return;
    }
    // On the wallet tab Escape does nothing more: it never starts the exit sequence.
    if (m_state->tab() != 0)
        m_state->handleRootBackPress();
}

// Back skips the focus step of Escape and applies on the wallet tab too. Before the records are
// loaded there is no page to go back to, so it locks, as Escape does.
void ZarnHome::handleBack()
{
    if (m_state->recordsLoaded())
        m_state->handleRootBackPress();
    else
        m_state->lock();
}

void ZarnHome::showUnlockNotice()
{
    ZarnTransientNotice::Options options;
    options.persistent = true;
    options.amber = true;
    options.actionLabel = QStringLiteral("İncele");
    // The notice waits for a tap, so its action checks that the home still exists before opening
    // the approvals.
    QPointer<ZarnHome> self = this;
    options.action = [self] {
        if (self)
            self->start(self->openTrustApprovals(), "home.trust");
    };
    auto *notice = ZarnTransientNotice::show(this, zarnTr(QStringLiteral("Yeni Güvenli Kasa açma isteği geldi")), options);
    // show() may return no notice, hence the test. The property marks this kind of notice so it
    // can be told apart from others.
    if (notice)
        notice->setProperty("zarnNoticeKind", QStringLiteral("vault-unlock-request"));
}

// Takes over the task and lets it run without anyone waiting for it. The origin is a short Latin-1
// label passed along to name where the task began.
void ZarnHome::start(QCoro::Task<void> open, const char *origin) { zarnStartDetached(std::move(open), QString::fromLatin1(origin)); }

} // namespace zarn
