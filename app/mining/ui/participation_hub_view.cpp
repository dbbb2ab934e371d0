/*
 * Builds a single scrolling-free column of cards for taking part in the ZARN testnet and keeps it
 * in step with a controller. Button, tab and text-field input goes to the controller; nothing
 * comes back directly, because its changed signal calls render(), which re-reads the controller's
 * getters and rewrites the labels, visibility and enabled states. Actions that return a coroutine
 * task pass through run(), which lets them go on without the view waiting. The constructor creates
 * the widgets first, then connects the signal, draws once and starts the controller, and that
 * order matters.
 */
#include "mining/ui/participation_hub_view.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "mining/ui/mining_qr_connect_page.h"
#include "wallet/ui/page_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace zarn {
namespace {

// Builds the labels that render() later fills, most often starting empty. The object name is
// optional and read as Latin-1, so keep it ASCII.
QLabel *plain(const QString &text = {}, int px = 14, const char *objectName = nullptr)
{
    QLabel *l = pageText(text, px);
    // A QLabel left to itself guesses whether a text is rich; a status containing tags would then
    // be laid out as markup instead of shown literally.
    l->setTextFormat(Qt::PlainText); // node texts are shown as they came
    if (objectName)
        l->setObjectName(QString::fromLatin1(objectName));
    return l;
}

// Returns a parentless box and hands its layout out through `out`, which must not be null. The box
// owns the layout, so the layout pointer is good only while the box lives; the caller has to place
// the box in a layout or card that takes it over.
QWidget *column(QVBoxLayout **out)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    *out = col;
    return box;
}

// Suits amounts whose sentence holds no unit of its own. The PoW and PoS rows in render() carry
// ZARN in their translated text and so use the bare number instead.
QString coins(double v, int decimals) { return zarnNumber(v, decimals) + QStringLiteral(" ZARN"); }

} // namespace

// The controller is made before any widget because the tabs and the stake field take their first
// values from it. As a child of the view it is deleted with it, and the lambdas below can use
// `this` and m_controller for as long as their buttons exist.
ZarnParticipationHubView::ZarnParticipationHubView(ZarnParticipationHubController::Params params, QWidget *parent)
    : QWidget(parent), m_controller(new ZarnParticipationHubController(std::move(params), this))
{
    setObjectName(QStringLiteral("participation-hub-view"));
    setAccessibleName(QStringLiteral("ZARN Zarn Participation Hub View"));
    page_style::applyDarkBackground(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The home's own scroll holds the hub; a second one inside it showed the cards
    // in a short box with empty space below.
    QVBoxLayout *page = nullptr;
    QWidget *content = column(&page);
    content->setObjectName(QStringLiteral("participation-hub-content"));
    page->setContentsMargins(16, 16, 16, 16);
    outer->addWidget(content);

    // Hero card: title, node status, policy and rewards.
    QVBoxLayout *hero = nullptr;
    QWidget *heroBox = column(&hero);
    hero->addWidget(pageText(zarnTr(QStringLiteral("Katılım")), 20));
    hero->addWidget(pageText(zarnTr(QStringLiteral("PoW madenciliği ve PoS katılımı ile ZARN testnet ağını destekleyin.")), 13));
    auto *statusRow = new QHBoxLayout;
    m_dot = new QLabel(QStringLiteral("●"));
    m_dot->setObjectName(QStringLiteral("participation-node-dot"));
    m_status = plain({}, 13, "participation-node-status");
    // Caps the status at two lines plus 4 pixels, so a long text from the node cannot stretch the
    // hero card. With a line spacing of 17 the cap is 17 * 2 + 4 = 38 pixels.
    m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 2 + 4);
    m_refresh = new ZarnGlassButton(QStringLiteral("Yenile"), QStringLiteral("refresh"),
                                    [this] { run(m_controller->refreshFromNode(), "participation refresh"); }, 36);
    m_refresh->setObjectName(QStringLiteral("participation-refresh-button"));
    m_refresh->setToolTip(zarnTr(QStringLiteral("Yenile")));
    statusRow->addWidget(m_dot);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_refresh);
    hero->addLayout(statusRow);

    QVBoxLayout *policy = nullptr;
    QWidget *policyBox = column(&policy);
    // The governance terms are for support: in the tooltips.
    QLabel *split = plain(zarnTrf(QStringLiteral("Ödül dağılımı: {0} PoW · {1} PoS"), {zarnPercent(70, 0), zarnPercent(30, 0)}), 13,
                          "participation-reward-split");
    // Basis points are hundredths of a percent: 7000 / 100 = 70 and 3000 / 100 = 30, the figures
    // in the label. Both places hold fixed literals rather than values from the controller, so
    // change them together.
    split->setToolTip(QStringLiteral("PoW 7000 bps / PoS 3000 bps"));
    policy->addWidget(split);
    // These labels start empty and get their first text from the render() call at the end of the
    // constructor.
    m_powRow = plain({}, 13, "pow-confirmed-pending-row");
    m_posRow = plain({}, 13, "pos-confirmed-pending-row");
    m_parityRow = plain({}, 13, "wallet-manager-explorer-parity-row");
    m_energy = plain({}, 12, "mobile-adaptive-energy-pill");
    m_telemetryNote = plain({}, 12, "participation-telemetry-note");
    m_telemetryNote->setStyleSheet(QStringLiteral("color: #FBBF24;"));
    policy->addWidget(m_powRow);
    policy->addWidget(m_posRow);
    policy->addWidget(m_parityRow);
    policy->addWidget(m_energy);
    policy->addWidget(m_telemetryNote);
    // Index order follows the mode enumeration.
    m_modes = new ZarnSegmentedTabs({QStringLiteral("PoS Öncelikli"), QStringLiteral("Düşük Güçlü PoW"), QStringLiteral("Hibrit (PoS+PoW)")},
                                    int(m_controller->mode()), [this](int i) { m_controller->setMode(ZarnMobileMiningMode(i)); });
    m_modes->setObjectName(QStringLiteral("participation-mode-tabs"));
    policy->addWidget(m_modes);
    auto *managerQr = new ZarnGlassButton(QStringLiteral("Manager QR Bağlan"), QStringLiteral("qr_code_scanner"), [this] {
        // Read when the button is pressed, so the page opens with the figures of that moment and
        // they are passed to it by value. verifiedReward() is a plain number, so the page's
        // optional is filled even when the reward is 0.
        const auto &p = m_controller->params();
        // Earnings are the rewards the chain confirmed, never the whole balance.
        zarnOpenPage(this, new ZarnMiningQrConnectPage(p.walletAddress, m_controller->verifiedReward(), m_controller->pendingRewards(), p.notify));
    });
    managerQr->setObjectName(QStringLiteral("participation-manager-qr-button"));
    policy->addWidget(managerQr);
    auto *policyCard = new ZarnGlassCard(policyBox, ZarnGlassCard::Options{{12, 12, 12, 12}, {0, 0, 0, 0}, false});
    policyCard->setObjectName(QStringLiteral("mobile-hybrid-policy-and-rewards-card"));
    hero->addWidget(policyCard);
    auto *heroCard = new ZarnGlassCard(heroBox);
    heroCard->setObjectName(QStringLiteral("participation-hero-card"));
    page->addWidget(heroCard);

    // The label order fixes the numbers render() tests: index 0 shows the PoW card and index 1 the
    // PoS card. Reordering the labels means changing those comparisons too.
    m_segments = new ZarnSegmentedTabs({QStringLiteral("PoW"), QStringLiteral("PoS")}, m_controller->selectedTab(),
                                       [this](int i) { m_controller->setSelectedTab(i); });
    m_segments->setObjectName(QStringLiteral("participation-segments"));
    page->addWidget(m_segments);

    // PoS card.
    QVBoxLayout *pos = nullptr;
    QWidget *posBox = column(&pos);
    pos->addWidget(pageText(zarnTr(QStringLiteral("PoS Katılımı")), 16));
    pos->addWidget(pageText(zarnTr(QStringLiteral("Pay ispatı (PoS) ile doğrulayıcı katılımı.")), 12));
    m_staked = plain({}, 13, "pos-staked-amount");
    m_locked = plain({}, 13, "pos-locked-balance");
    m_posReward = plain({}, 13, "pos-verified-reward");
    pos->addWidget(m_staked);
    pos->addWidget(m_locked);
    pos->addWidget(m_posReward);
    pos->addWidget(pageText(zarnTr(QStringLiteral("Stake miktarı bu cihazda kaydedilir; zincirde kilitlenmez. Kilitli bakiye zincirin bildirdiği tutardır.")), 11));
    // The saved text goes in through the constructor, before textChanged is connected, so it is
    // not sent back to the controller. render() never writes to this field, which keeps a redraw
    // from disturbing the user's typing or cursor.
    m_stakeInput = new QLineEdit(m_controller->stakeText());
    m_stakeInput->setObjectName(QStringLiteral("pos-stake-amount-input"));
    m_stakeInput->setPlaceholderText(zarnTr(QStringLiteral("Stake miktarı (en az 10 ZARN)")));
    // This only steers on-screen keyboards. A hardware keyboard or a paste can still enter other
    // characters, so setStakeText() may receive any string, the empty one included.
    m_stakeInput->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Hands over the text on each change, so startPos() can be called without an amount.
    connect(m_stakeInput, &QLineEdit::textChanged, this, [this](const QString &t) { m_controller->setStakeText(t); });
    pos->addWidget(pageText(zarnTr(QStringLiteral("Stake miktarı (en az 10 ZARN)")), 12));
    pos->addWidget(m_stakeInput);
    auto *posButtons = new QHBoxLayout;
    m_posStart = new ZarnGlowButton(QStringLiteral("Başlat"), QStringLiteral("play_arrow"), [this] { run(m_controller->startPos(), "PoS start"); });
    m_posStart->setObjectName(QStringLiteral("pos-start-button"));
    m_posStop = new ZarnGlassButton(QStringLiteral("Durdur"), QStringLiteral("stop"), [this] { run(m_controller->stopPos(), "PoS stop"); });
    m_posStop->setObjectName(QStringLiteral("pos-stop-button"));
    posButtons->addWidget(m_posStart);
    posButtons->addWidget(m_posStop);
    pos->addLayout(posButtons);
    m_posCard = new ZarnGlassCard(posBox);
    m_posCard->setObjectName(QStringLiteral("pos-participation-card"));
    page->addWidget(m_posCard);

    // PoW card.
    QVBoxLayout *pow = nullptr;
    QWidget *powBox = column(&pow);
    pow->addWidget(pageText(zarnTr(QStringLiteral("PoW Madenciliği")), 16));
    pow->addWidget(pageText(zarnTr(QStringLiteral("İş ispatı (PoW) ile güvenli testnet katılımı.")), 12));
    m_powState = plain({}, 13, "pow-status");
    m_hashrate = plain({}, 13, "pow-hashrate");
    m_powReward = plain({}, 13, "pow-verified-reward");
    pow->addWidget(m_powState);
    pow->addWidget(m_hashrate);
    pow->addWidget(m_powReward);
    auto *powButtons = new QHBoxLayout;
    m_powStart = new ZarnGlowButton(QStringLiteral("Başlat"), QStringLiteral("play_arrow"), [this] { run(m_controller->startPow(), "PoW start"); });
    m_powStart->setObjectName(QStringLiteral("pow-start-button"));
    m_powStop = new ZarnGlassButton(QStringLiteral("Durdur"), QStringLiteral("stop"), [this] { run(m_controller->stopPow(), "PoW stop"); });
    m_powStop->setObjectName(QStringLiteral("pow-stop-button"));
    powButtons->addWidget(m_powStart);
    powButtons->addWidget(m_powStop);
    pow->addLayout(powButtons);
    m_powCard = new ZarnGlassCard(powBox);
    m_powCard->setObjectName(QStringLiteral("pow-participation-card"));
    page->addWidget(m_powCard);

    // History.
    QVBoxLayout *history = nullptr;
    QWidget *historyBox = column(&history);
    history->addWidget(pageText(zarnTr(QStringLiteral("Katılım Geçmişi")), 16));
    // The lines get a holder of their own so that render() can empty this layout completely
    // without removing the heading above it.
    auto *lines = new QWidget;
    m_historyLines = new QVBoxLayout(lines);
    m_historyLines->setContentsMargins(0, 0, 0, 0);
    history->addWidget(lines);
    auto *historyCard = new ZarnGlassCard(historyBox);
    historyCard->setObjectName(QStringLiteral("participation-history-card"));
    page->addWidget(historyCard);
    // Takes up spare height, so the cards stay together at the top whichever of the PoW and PoS
    // cards is hidden.
    page->addStretch(1);

    // Connect only once the widgets exist, since render() uses their pointers without null checks.
    // The direct call draws the initial state, and start() comes last so that a change it signals
    // already reaches the view.
    connect(m_controller, &ZarnParticipationHubController::changed, this, &ZarnParticipationHubView::render);
    render();
    m_controller->start();
}

// Takes the task by value and moves it on, as a task cannot be copied. The caller gets no result;
// what the action changed shows up through the changed signal. `what` is a fixed ASCII label
// naming the action.
void ZarnParticipationHubView::run(QCoro::Task<void> task, const char *what)
{
    zarnStartDetached(std::move(task), QString::fromLatin1(what));
}

// Redraws from the controller's current state and keeps none of its own, so it may run any number
// of times. Apart from the history lines, which are rebuilt, it updates existing widgets in place.
void ZarnParticipationHubView::render()
{
    const auto *c = m_controller;
    m_dot->setStyleSheet(c->nodeConnected() ? QStringLiteral("color: #34D399;") : QStringLiteral("color: #FBBF24;"));
    m_status->setText(zarnTrf(QStringLiteral("Node bağlantı durumu: {0}"), {c->localizedNodeStatusLabel()}));
    // Keeps a second refresh from being started here while one is running. The button comes back
    // only when render() runs again after refreshing() has turned false.
    m_refresh->setEnabled(!c->refreshing());
    // The snapshot may be absent, and the four amounts below then fall back to 0, formatted with
    // four decimals. A zero in these rows can therefore also mean that no snapshot is there yet.
    const auto &s = c->rewardSnapshot();
    auto four = [](double v) { return zarnNumber(v, 4); };
    m_powRow->setText(zarnTrf(QStringLiteral("PoW Kesinleşen: {0} ZARN · Bekleyen: {1} ZARN"),
                              {four(s ? s->powConfirmed : 0), four(s ? s->powPending : 0)}));
    m_posRow->setText(zarnTrf(QStringLiteral("PoS Kesinleşen: {0} ZARN · Bekleyen: {1} ZARN"),
                              {four(s ? s->posConfirmed : 0), four(s ? s->posPending : 0)}));
    m_parityRow->setText(zarnTrf(QStringLiteral("Cüzdan, Manager ve Explorer'da aynı bakiye: {0}"), {zarnTr(c->parityText())}));
    // Words first; the check's code only after them, for support.
    m_parityRow->setToolTip(zarnWithCode(m_parityRow->text(), QStringLiteral("parity_zero_drift")));
    const QString energy = c->energyLine();
    m_energy->setText(energy);
    // With no energy line the tooltip is cleared as well, so a code is not left standing without
    // its words.
    m_energy->setToolTip(energy.isEmpty() ? QString() : zarnWithCode(energy, c->energyCode()));
    m_energy->setVisible(!energy.isEmpty());
    const QString note = c->telemetryNote();
    m_telemetryNote->setText(note);
    m_telemetryNote->setVisible(!note.isEmpty());
    // Reverses the cast in the tab callback, where index i became ZarnMobileMiningMode(i); the two
    // agree only while labels and enumeration share one order.
    m_modes->setSelectedIndex(int(c->mode()));
    m_segments->setSelectedIndex(c->selectedTab());
    m_posCard->setVisible(c->selectedTab() == 1);
    m_powCard->setVisible(c->selectedTab() == 0);

    // One figure serves both cards: the PoS and PoW cards show the same verified reward, while the
    // split by kind appears only in the two hero rows.
    const QString reward = coins(c->verifiedReward(), 4);
    m_staked->setText(zarnTrf(QStringLiteral("Stake Miktarı: {0}"), {coins(c->stakedAmount(), 2)}));
    m_locked->setText(zarnTrf(QStringLiteral("Kilitli Bakiye: {0}"), {coins(c->lockedBalance(), 2)}));
    m_posReward->setText(zarnTrf(QStringLiteral("Doğrulanmış Ödül: {0}"), {reward}));
    m_posStop->setEnabled(c->posActive());
    m_powState->setText(c->powActive() ? zarnTr(QStringLiteral("Durum: ● Aktif")) : zarnTr(QStringLiteral("Durum: ● Pasif")));
    // The empty style sheet removes the green left from an active state.
    m_powState->setStyleSheet(c->powActive() ? QStringLiteral("color: #34D399;") : QString());
    // The node reports the rate; this device measures nothing.
    m_hashrate->setText(zarnTrf(QStringLiteral("Düğümün bildirdiği hash gücü: {0}"), {ZarnParticipationHubController::hashRateText(c->hashrateHps())}));
    m_powReward->setText(zarnTrf(QStringLiteral("Doğrulanmış Ödül: {0}"), {reward}));
    // Start and stop are enabled from opposite values of one flag, so exactly one of them can be
    // pressed after each redraw.
    m_powStart->setEnabled(!c->powActive());
    m_powStop->setEnabled(c->powActive());

    // takeAt() gives up the layout item but leaves its widget a child of the holder, so both are
    // deleted; otherwise old lines would stay on screen. Deleting at once, not later, also frees
    // the numbered object names before the new lines take them. A null item ends the loop.
    while (QLayoutItem *item = m_historyLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList &lines = c->history();
    if (lines.isEmpty()) {
        m_historyLines->addWidget(
            plain(zarnTr(QStringLiteral("Henüz doğrulanmış katılım kaydı yok. Sabit kazanç veya sahte ödül gösterilmez.")), 13, "participation-history-empty"));
    }
    // Shows the front of the list in its own order, up to kHistoryShown entries; an empty list
    // skips the loop. The explicit qsizetype makes std::min compare both values as one type.
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), ZarnParticipationHubController::kHistoryShown); ++i) {
        QLabel *line = plain(QStringLiteral("• ") + lines[i], 13);
        // The number is the position on screen, starting again at 0 on each redraw, so a name does
        // not stay with one history entry.
        line->setObjectName(QStringLiteral("participation-history-line-%1").arg(i));
        m_historyLines->addWidget(line);
    }
}

} // namespace zarn
