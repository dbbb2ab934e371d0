/*
 * Shows the state of a test node in a card with account chips, a refresh button and a list of text
 * lines, and offers that card on a page of its own. Chips and refresh act on the controller; its
 * changed signal leads to rebuild(), which redraws the icon, the chips and the body from
 * controller state. The constructor wires the signal before starting the controller, and the
 * destructor disposes of it. The token listing opens either on the navigator's stack or as a
 * separate window, with a matching way to close it.
 */
#include "chain/ui/live_testnet_rpc_panel.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/page_frame.h"

#include "chain/node/rpc_service.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/kit_buttons.h"
#include "frame/ui/navigator.h"
#include "frame/l10n/zarn_tr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {

ZarnLiveTestnetRpcPanel::ZarnLiveTestnetRpcPanel(QString endpoint, ZarnNavigator *navigator, QWidget *parent,
                                                 ZarnLiveTestnetRpcPanelController::Fetcher fetcher)
    : QWidget(parent), m_controller(new ZarnLiveTestnetRpcPanelController(std::move(endpoint), this)),
      m_navigator(navigator)
{
    setObjectName(QStringLiteral("live-testnet-rpc-panel"));
    setAccessibleName(QStringLiteral("ZARN Zarn Live Testnet Rpc Panel"));
    // An empty fetcher leaves the controller's own in place. A supplied one has to be set before
    // start() at the end of the constructor, so that the first load can use it.
    if (fetcher)
        m_controller->setFetcher(std::move(fetcher));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);

    auto *header = new QHBoxLayout;
    m_icon = new QLabel(content);
    m_icon->setObjectName(QStringLiteral("rpc-panel-status-icon"));
    auto *title = new QLabel(zarnTr(QStringLiteral("Canlı yerel test düğümü")), content);
    title->setObjectName(QStringLiteral("rpc-panel-title"));
    title->setWordWrap(true);
    // Created without a callback; rebuild() assigns one whenever no load is running.
    m_refresh = new ZarnGlowButton(QStringLiteral("Testnet RPC Yenile"), QStringLiteral("refresh"), {}, 44, content);
    m_refresh->setObjectName(QStringLiteral("rpc-panel-refresh"));
    auto *listing = new ZarnGlassButton(QStringLiteral("Token Oluştur / Listele"), QStringLiteral("token"),
                                        [this] { openTokenListing(); }, 44, content);
    listing->setObjectName(QStringLiteral("rpc-panel-token-listing"));
    header->addWidget(m_icon);
    header->addWidget(title, 1);
    header->addWidget(m_refresh);
    header->addWidget(listing);
    column->addLayout(header);

    auto *note = new QLabel(zarnTr(QStringLiteral("Bu kart yalnızca yerel Testnet RPC düğümünden okunan salt okunur "
                                                  "veriyi gösterir. Senkron defterdeki bakiyelerden ayrıdır; MAINNET kapalıdır.")),
                            content);
    note->setObjectName(QStringLiteral("rpc-panel-note"));
    note->setWordWrap(true);
    column->addWidget(note);

    auto *chips = new QHBoxLayout;
    const auto &accounts = ZarnLiveTestnetRpcPanelController::demoAccounts();
    for (int i = 0; i < int(accounts.size()); ++i) {
        auto *chip = new QPushButton(zarnTr(accounts[std::size_t(i)].label), content);
        chip->setObjectName(QStringLiteral("rpc-panel-account-chip-%1").arg(i));
        chip->setCheckable(true);
        // Qt has already flipped the chip's checked state when this runs, so clicking the selected
        // chip would leave it unchecked. rebuild() restores the marks from selectedIndex(), even
        // if switching to the same account emits nothing. The index is captured by value because
        // the loop variable is gone by then.
        connect(chip, &QPushButton::clicked, this, [this, i] {
            m_controller->switchAccount(i);
            rebuild(); // a chip click toggles; the selection decides
        });
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    // The lines get a host with a layout of their own, so rebuild() can empty that layout without
    // touching the header, note or chips.
    auto *bodyHost = new QWidget(content);
    bodyHost->setObjectName(QStringLiteral("rpc-panel-body"));
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bodyHost);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ZarnGlassCard(content, this));

    connect(m_controller, &ZarnLiveTestnetRpcPanelController::changed, this, &ZarnLiveTestnetRpcPanel::rebuild);
    // Draws the state before loading; start() follows once the signal is connected and all widgets
    // that rebuild() uses exist.
    rebuild();
    m_controller->start();
}

// The controller is a child object and is deleted only later, by the base class destructor.
// Disposing of it here happens while the panel's own members still exist.
ZarnLiveTestnetRpcPanel::~ZarnLiveTestnetRpcPanel() { m_controller->dispose(); }

// Returns the body's text in display order by reading the labels themselves, so it reflects the
// latest rebuild() rather than the controller's current lines.
QStringList ZarnLiveTestnetRpcPanel::bodyTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_body->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_body->itemAt(i)->widget()))
            texts << label->text();
    return texts;
}

void ZarnLiveTestnetRpcPanel::rebuild()
{
    const bool connected = m_controller->connected();
    m_icon->setText(connected ? QStringLiteral("☁✓") : QStringLiteral("☁✗"));
    m_icon->setStyleSheet(connected ? QStringLiteral("color: #2ecc71;") : QStringLiteral("color: #ff9800;"));
    // An empty callback during loading keeps a second tap from starting another refresh.
    m_refresh->setOnTap(m_controller->loading() ? ZarnKitButton::Callback{} : [this] { m_controller->refresh(true); });
    for (int i = 0; i < int(m_chips.size()); ++i)
        m_chips[std::size_t(i)]->setChecked(i == m_controller->selectedIndex());

    // takeAt() hands over the layout item but not its widget, so both are deleted. Leaving out the
    // widget would keep old labels on screen beneath the new ones.
    while (QLayoutItem *item = m_body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Numbering restarts with each rebuild, so object names follow the line's position: the first
    // line is rpc-panel-line-0 every time.
    int n = 0;
    for (const auto &line : m_controller->bodyLines()) {
        auto *label = new QLabel(line.text);
        label->setObjectName(QStringLiteral("rpc-panel-line-%1").arg(n++));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (line.alert)
            label->setStyleSheet(QStringLiteral("color: #ff5252; font-weight: bold;"));
        m_body->addWidget(label);
    }
}

// Chooses the close action before the page exists, because the page receives it on creation. The
// same navigator test later decides how the page is shown, so the two branches belong together.
void ZarnLiveTestnetRpcPanel::openTokenListing()
{
    // On the stack a close pops the page; a page of its own is deleted.
    std::function<void(QWidget *)> close;
    if (m_navigator) {
        // The callback lives with the page and may outlast the navigator, so it holds a guarded
        // pointer and does nothing once the navigator is gone.
        QPointer<ZarnNavigator> navigator = m_navigator;
        close = [navigator](QWidget *) {
            if (navigator)
                navigator->pop();
        };
    } else {
        // Deferred deletion, since the request to close comes from the page itself and deleting it
        // at once would destroy it in the middle of its own call.
        close = [](QWidget *page) { page->deleteLater(); };
    }
    QWidget *page = tokenListingScreen().make(std::move(close));
    // No page means nothing to open, and the panel stays as it is.
    if (!page)
        return;
    QPointer<ZarnLiveTestnetRpcPanel> self(this);
    // Redraws the card from the controller's present state once the listing page is gone; it does
    // not fetch anew. The guard covers a page destroyed while the panel itself is being torn down.
    connect(page, &QObject::destroyed, this, [self] {
        if (self)
            self->rebuild();
    });
    if (m_navigator) {
        m_navigator->push(page);
    } else {
        // Closing the window by its frame only hides a widget by default. This attribute deletes
        // it instead, which also makes the destroyed signal above fire.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
    }
}

ZarnLiveTestnetRpcPanelPage::ZarnLiveTestnetRpcPanelPage(ZarnNavigator *navigator, QWidget *parent,
                                                         ZarnLiveTestnetRpcPanelController::Fetcher fetcher)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("live-testnet-rpc-panel-page"));
    // The kit's scrolling column: the card keeps its own height at the top and the page
    // scrolls once the window is shorter than it.
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("Canlı test düğümü paneli"),
                                         QStringLiteral("ZARN Live Testnet Rpc Panel Page"));
    // The panel is created without a parent and gets one when it is added to the column below. The
    // endpoint is resolved once, here, and stays fixed for this panel.
    m_panel = new ZarnLiveTestnetRpcPanel(ZarnTestnetEndpointResolver::preferredEndpoint(), navigator, nullptr,
                                          std::move(fetcher));
    column->addWidget(m_panel);
    column->addStretch(1);
}

} // namespace zarn
