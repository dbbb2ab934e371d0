/*
 * Puts the lab page together and keeps it current. The page creates the controller and hands it to
 * the cards, whose actions go to the controller; its changed signal then leads back to a rebuild
 * of the cards. A language change takes a second path that also replaces the status card and the
 * title. The background is painted by the page itself and shows through the transparent scroll
 * area.
 */
#include "lab/ui/physical_testnet_panel_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "lab/physical_testnet_panel_controller.h"
#include "lab/ui/lab_panel_cards.h"
#include "lab/ui/live_testnet_status_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {

// The controller is made first, as a child of the page, because the status card and the lab cards
// below read from it while they are being built.
ZarnPhysicalTestnetPanelPage::ZarnPhysicalTestnetPanelPage(QString accountId, QString labSenderAddress, QWidget *parent)
    : QWidget(parent),
      m_controller(new ZarnPhysicalTestnetPanelController(std::move(accountId), std::move(labSenderAddress), this))
{
    setObjectName(QStringLiteral("physical-testnet-panel-page"));
    setAccessibleName(QStringLiteral("ZARN Physical Testnet Panel Page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 0);
    m_appBar = new ZarnAppBar(this, QString());
    outer->addWidget(m_appBar);

    auto *scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so the cards stretch with the window and
    // scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                         " QScrollBar:vertical { background: #0B1626; width: 8px; margin: 0; }"
                                         " QScrollBar::handle:vertical { background: #2A4670; border-radius: 4px; min-height: 24px; }"
                                         " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 8, 0, 16);
    m_column->setSpacing(4);

    ZarnPhysicalTestnetPanelController *c = m_controller;
    m_statusCard = new ZarnLiveTestnetStatusCard(c->testnetSnapshot());
    m_column->addWidget(m_statusCard);
    // The order here is the order on screen, since the loop below adds the cards as listed. A card
    // left out of this list would get neither rebuild nor retranslation.
    m_cards = {
        lab_cards::balanceHistoryCard(c), lab_cards::receiveCard(c),        lab_cards::sendPreviewCard(c),
        lab_cards::syntheticTxCard(c),    lab_cards::orderJournalCard(c),   lab_cards::allowanceCard(c),
        lab_cards::multichainCard(c),     lab_cards::contractClientCard(c), lab_cards::desktopPairingCard(c),
        lab_cards::externalBlockersCard(),
    };
    for (ZarnLabCard *card : m_cards)
        m_column->addWidget(card);
    // Takes up spare height, so the cards stay at the top when they do not fill the page.
    m_column->addStretch(1);

    // Connected after the cards exist, so both slots find a filled list and a valid status card.
    connect(m_controller, &ZarnPhysicalTestnetPanelController::changed, this, &ZarnPhysicalTestnetPanelPage::rebuild);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnPhysicalTestnetPanelPage::retranslate);
    m_appBar->setShownTitle(zarnTr(QStringLiteral("Test ağı laboratuvarı")));
}

// The status card is not touched here: its snapshot is fixed, and it changes only with the
// language.
void ZarnPhysicalTestnetPanelPage::rebuild()
{
    for (ZarnLabCard *card : m_cards)
        card->rebuild();
}

void ZarnPhysicalTestnetPanelPage::retranslate()
{
    m_appBar->setShownTitle(zarnTr(QStringLiteral("Test ağı laboratuvarı")));
    // The status card has no update method, so a fresh one is built; its texts pass through zarnTr
    // in the constructor.
    auto *fresh = new ZarnLiveTestnetStatusCard(m_controller->testnetSnapshot());
    delete m_column->replaceWidget(m_statusCard, fresh); // the old item is ours to free
    // Hidden first, because a widget without a parent counts as a window of its own. Deletion
    // waits for the event loop, so events still under way for the old card do not meet a deleted
    // object.
    m_statusCard->hide();
    m_statusCard->setParent(nullptr);
    m_statusCard->deleteLater();
    // The next language change looks up this pointer in the layout, so it must name the card that
    // is there now.
    m_statusCard = fresh;
    // Passes true, unlike rebuild above, because text outside the regularly rebuilt part, such as
    // the send card's field captions, needs the new language too.
    for (ZarnLabCard *card : m_cards)
        card->rebuild(true);
}

void ZarnPhysicalTestnetPanelPage::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter p(this);
    // Spans the current height at each paint, so the middle colour stays halfway: at a height of
    // 800 it lies at y 400.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x0A, 0x1A, 0x33));
    g.setColorAt(0.5, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
    g.setColorAt(1, QColor(0x03, 0x07, 0x10));
    p.fillRect(rect(), g);
}

} // namespace zarn
