/*
 * Builds the swap page as a column of cards and keeps it in step with the swap controller. Edits
 * and clicks go into the controller; its changed signal and the home state's rebuilt signal lead
 * back to refresh(), which rewrites texts, check marks and visibility in place. build() creates
 * the cards and ends in refresh(), because the value labels start out empty. The advanced card is
 * made only outside easy mode, and m_advancedBody tells refresh() whether its widgets exist.
 * Choosing a coin and confirming the swap are coroutines, started detached from the click
 * handlers.
 */
#include "home/ui/swap_tab.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/layout_tools.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "frame/ui/navigator.h"
#include "home/home_state.h"
#include "home/swap_controller.h"
#include "home/ui/home.h"
#include "markets/ui/cross_chain_bridge_page.h"
#include "markets/ui/coin_picker.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

namespace {

// Labels wrap by default so that a long translated sentence does not widen the page; row() turns
// this off again for its title. The object name is also what the tab's stylesheet selects by, as
// with swap-estimate-box.
QLabel *label(const QString &text, const QString &name = {})
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// The title comes in untranslated and is translated here, while the value label arrives already
// filled or is filled later by refresh(). Its layout hands the label to the row, so a caller that
// keeps the pointer must not use it once the row is gone.
QWidget *row(const QString &title, QLabel *value)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 2, 0, 2);
    QLabel *name = label(zarnTr(title));
    name->setWordWrap(false);
    h->addWidget(name);
    h->addStretch();
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(value);
    return w;
}

// The one commission of every swap, in percent.
constexpr double kSwapFeePercent = 0.08;

// A whole stylesheet declaration, not a bare colour: it goes to setStyleSheet() as it stands.
const QString kAmber = QStringLiteral("color: #FFB74D;");

// The shared catalogue in swap mode; the chosen coin as a swap coin.
QCoro::Task<std::optional<MarketCoin>> pickSwapCoin(QStringList held, QPointer<ZarnHomeState> state,
                                                    QPointer<ZarnNavigator> navigator)
{
    // Upper-casing before the insert makes the set drop duplicates that differ only in case: "btc"
    // and "BTC" count as one held coin.
    QSet<QString> symbols;
    for (const QString &k : held)
        symbols.insert(k.toUpper());
    // The balances are read once, as the catalogue opens; with the home state gone it gets an
    // empty map. The parameters are taken by value so that they live in the coroutine's own frame
    // and not in the caller's, which may have returned before the pick is made.
    auto picking = zarnPickCoin(ZarnCatalogMode::selectForSwap, symbols, state ? state->balances() : ZarnBalanceMap(),
                                navigator.data());
    const std::optional<ZarnUniversalCoin> coin = co_await std::move(picking);
    if (!coin)
        co_return std::nullopt;
    std::optional<MarketCoin> out = coin->toMarketCoin();
    co_return out;
}

} // namespace

ZarnSwapTab::ZarnSwapTab(ZarnHome &home, ZarnSwapController &swap, QWidget *parent)
    : QWidget(parent), m_home(home), m_swap(swap)
{
    setObjectName(QStringLiteral("swap-tab"));
    {
        // The swap sides open the shared catalogue; the wallet's coins count as held.
        QPointer<ZarnHomeState> state(&home.state());
        QPointer<ZarnNavigator> navigator = home.navigator();
        // Neither callback captures this tab: they hold guarded pointers to the state and the
        // navigator, so a controller that still has them after the page is gone does not reach
        // into a deleted widget.
        m_swap.setHeldKeys([state] { return state ? state->balances().symbols() : QStringList(); });
        // The unnamed bool is ignored: the same catalogue opens whichever side asks for a coin.
        m_swap.setCoinPicker([state, navigator](QStringList held, bool) { return pickSwapCoin(held, state, navigator); });
    }
    setStyleSheet(QStringLiteral("QLabel { color: #E6F1FF; } QLabel#swap-estimate-box { font-size: 20px; font-weight: 600; } QLabel#swap-route-chip { color: #0097A7; }"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    build();
    // Connected after the first build(), because refresh() writes through the widget pointers that
    // build() sets.
    connect(&m_swap, &ZarnSwapController::changed, this, &ZarnSwapTab::refresh);
    connect(&home.state(), &ZarnHomeState::rebuilt, this, &ZarnSwapTab::refresh);
    // The home keeps this page across a language change: its texts are built again.
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, [this] {
        // Must be made before build() and live until it has returned: it has to see which control
        // has the focus while the old widgets are still there, and the new ones exist only at the
        // end of the scope.
        const ZarnFocusKeeper keeper(this);
        build();
    });
}

// Throws the page's content away and makes it anew, so it serves both the first showing and a
// language change. Every widget pointer that refresh() uses is set again on the way, or guarded by
// m_advancedBody.
void ZarnSwapTab::build()
{
    zarnClearLayout(m_layout);
    // The list is appended to in buildAdvanced(); without the clear, a second build would leave
    // the old chips in front and shift the positions that refresh() matches with its presets.
    m_chips.clear();
    // Reset before the cards are made: in easy mode buildAdvanced() is skipped, and a pointer left
    // from an earlier build would send refresh() on to labels that no longer belong to the page.
    m_advancedBody = nullptr;
    m_layout->addWidget(buildGiveCard());
    auto *turn = new QPushButton(QStringLiteral("⇅"));
    turn->setObjectName(QStringLiteral("swap-direction-button"));
    turn->setFixedSize(44, 44);
    connect(turn, &QPushButton::clicked, this, [this] { m_swap.turnDirection(); });
    m_layout->addWidget(turn, 0, Qt::AlignHCenter);
    m_layout->addWidget(buildReceiveCard());
    m_route = label(QString(), QStringLiteral("swap-route-chip"));
    m_layout->addWidget(m_route);
    m_layout->addWidget(buildSummaryCard());
    if (!m_home.state().easyMode())
        m_layout->addWidget(buildAdvanced());
    m_layout->addStretch();
    // Shown now, not by the layout's later call: the focus keeper finds them at once.
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget(); w && isVisible())
            w->show();
    refresh();
}

QWidget *ZarnSwapTab::buildGiveCard()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    auto *top = new QHBoxLayout;
    top->addWidget(label(zarnTr(QStringLiteral("Vereceğiniz"))));
    top->addStretch();
    m_balance = label(QString(), QStringLiteral("swap-from-balance"));
    top->addWidget(m_balance);
    auto *max = new QPushButton(zarnTr(QStringLiteral("Maks.")));
    max->setObjectName(QStringLiteral("swap-max-chip"));
    connect(max, &QPushButton::clicked, this, [this] { m_swap.fillMax(); });
    top->addWidget(max);
    v->addLayout(top);
    auto *line = new QHBoxLayout;
    m_fromSelector = new QPushButton;
    m_fromSelector->setObjectName(QStringLiteral("swap-from-selector"));
    // The flag names the side: true here for the coin given, false in buildReceiveCard() for the
    // coin received.
    connect(m_fromSelector, &QPushButton::clicked, this,
            [this] { zarnStartDetached(m_swap.chooseDexAsset(true), QStringLiteral("swap.chooseFrom")); });
    line->addWidget(m_fromSelector);
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("swap-amount-field"));
    m_amount->setPlaceholderText(QStringLiteral("0.00"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for the user's typing but not for setText(), so the text that refresh()
    // writes into the field does not come back to the controller as a new entry.
    connect(m_amount, &QLineEdit::textEdited, this, [this](const QString &t) { m_swap.setAmount(t); });
    line->addWidget(m_amount, 1);
    v->addLayout(line);
    return new ZarnGlassCard(body);
}

QWidget *ZarnSwapTab::buildReceiveCard()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    auto *top = new QHBoxLayout;
    top->addWidget(label(zarnTr(QStringLiteral("Alacağınız"))));
    top->addStretch();
    m_estimateHeading = label(QString(), QStringLiteral("swap-estimate-heading"));
    top->addWidget(m_estimateHeading);
    v->addLayout(top);
    auto *line = new QHBoxLayout;
    m_toSelector = new QPushButton;
    m_toSelector->setObjectName(QStringLiteral("swap-to-selector"));
    connect(m_toSelector, &QPushButton::clicked, this,
            [this] { zarnStartDetached(m_swap.chooseDexAsset(false), QStringLiteral("swap.chooseTo")); });
    line->addWidget(m_toSelector);
    m_estimateBox = label(QString(), QStringLiteral("swap-estimate-box"));
    line->addWidget(m_estimateBox, 1);
    v->addLayout(line);
    return new ZarnGlassCard(body);
}

QWidget *ZarnSwapTab::buildSummaryCard()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->addWidget(label(zarnTr(QStringLiteral("Takas Özeti"))));
    // Two decimals are needed here: with one, 0.08 would be rounded to 0.1.
    const QString fee = zarnPercent(kSwapFeePercent, 2);
    v->addWidget(row(QStringLiteral("Takas komisyonu"), label(zarnTrf(QStringLiteral("{0} (sabit)"), {fee}), QStringLiteral("swap-commission-value"))));
    v->addWidget(row(QStringLiteral("Likidite ekleme / çıkarma"),
                     label(zarnPercent(0, 0) + QStringLiteral(" / ") + zarnPercent(0, 0), QStringLiteral("swap-liquidity-fee-value"))));
    // The sentence uses {0} twice, so the one fee in the list fills both the buying and the
    // selling rate.
    v->addWidget(label(zarnTrf(QStringLiteral("Alım: {0} · Satım: {0} · Değiştirme yetkisi yok."), {fee}), QStringLiteral("swap-fee-note")));
    auto *confirm = new ZarnGlowButton(QStringLiteral("Takas Onayı"), QStringLiteral("swap_horiz"), [this] {
        zarnStartDetached(m_swap.executeDirectSwap(), QStringLiteral("swap.execute"));
    });
    confirm->setObjectName(QStringLiteral("swap-confirm-button"));
    v->addWidget(confirm);
    auto *card = new ZarnGlassCard(body);
    card->setObjectName(QStringLiteral("swap-summary-fee-card"));
    return card;
}

QWidget *ZarnSwapTab::buildAdvanced()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    // The card's header in the kit's look: a row that opens and closes it, its chevron
    // pointing the way it will go.
    m_advancedChevron = new QLabel;
    m_advancedChevron->setObjectName(QStringLiteral("swap-advanced-chevron"));
    m_advancedChevron->setFont(ZarnKitIcons::font(24));
    m_advancedChevron->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    // A tap only flips the flag in the controller. The body is shown or hidden, and the chevron
    // turned, when refresh() reads that flag back.
    auto *toggle = new ZarnGlassRow(QStringLiteral("tune"), QStringLiteral("Gelişmiş Takas Seçenekleri"),
                                    QStringLiteral("Fiyat etkisi, kayma toleransı, rota ve köprü"), m_advancedChevron,
                                    [this] { m_swap.setAdvancedOpen(!m_swap.advancedOpen()); });
    toggle->setObjectName(QStringLiteral("swap-advanced-toggle"));
    v->addWidget(toggle);

    m_advancedBody = new QWidget;
    auto *a = new QVBoxLayout(m_advancedBody);
    a->setContentsMargins(0, 0, 0, 0);
    m_impact = label(QString(), QStringLiteral("swap-adv-price-impact-value"));
    a->addWidget(row(QStringLiteral("Fiyat etkisi"), m_impact));
    m_minimum = label(QString(), QStringLiteral("swap-adv-minimum-value"));
    a->addWidget(row(QStringLiteral("Minimum alınacak miktar"), m_minimum));
    m_advRoute = label(QString(), QStringLiteral("swap-adv-route-value"));
    a->addWidget(row(QStringLiteral("İşlem rotası"), m_advRoute));
    QLabel *commission = label(zarnTrf(QStringLiteral("{0} (sabit)"), {zarnPercent(kSwapFeePercent, 2)}), QStringLiteral("swap-adv-commission-value"));
    // The same rate in basis points: 0.08 percent is 8 hundredths of a percent. The text is
    // written out and not derived from kSwapFeePercent, so the two have to be changed together.
    commission->setToolTip(QStringLiteral("8 bps"));
    a->addWidget(row(QStringLiteral("Takas komisyonu"), commission));
    m_network = label(QString(), QStringLiteral("swap-adv-network-fee-value"));
    a->addWidget(row(QStringLiteral("Tahmini ağ maliyeti"), m_network));
    m_slippageLabel = label(QString(), QStringLiteral("swap-slippage-label"));
    a->addWidget(m_slippageLabel);
    auto *chips = new QHBoxLayout;
    // These values and their order must match the presets array in refresh(), which finds a chip's
    // percentage by its position in m_chips.
    for (double pct : {0.1, 0.5, 1.0}) {
        auto *chip = new QPushButton(zarnPercent(pct, 1));
        // QString::number() ignores the language, so the object name stays "slippage-chip-0.5"
        // while the visible text follows the locale's own number format.
        chip->setObjectName(QStringLiteral("slippage-chip-") + QString::number(pct, 'f', 1));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, pct] { m_swap.choosePresetSlippage(pct); });
        chips->addWidget(chip);
        m_chips << chip;
    }
    // Kept out of m_chips, since it has no fixed percentage: refresh() checks it from
    // customSlippage() instead of comparing numbers.
    m_customChip = new QPushButton(zarnTr(QStringLiteral("Özel")));
    m_customChip->setObjectName(QStringLiteral("slippage-chip-custom"));
    m_customChip->setCheckable(true);
    connect(m_customChip, &QPushButton::clicked, this, [this] { m_swap.chooseCustomSlippage(); });
    chips->addWidget(m_customChip);
    chips->addStretch();
    a->addLayout(chips);
    m_customField = new QLineEdit;
    m_customField->setObjectName(QStringLiteral("slippage-custom-field"));
    m_customField->setPlaceholderText(QStringLiteral("0.1 - 50.0"));
    m_customField->setToolTip(zarnTr(QStringLiteral("Özel fiyat kayması (%)")));
    connect(m_customField, &QLineEdit::textEdited, this, [this](const QString &t) { m_swap.setCustomSlippageInput(t); });
    a->addWidget(m_customField);
    m_customError = label(QString(), QStringLiteral("slippage-custom-error"));
    m_customError->setStyleSheet(QStringLiteral("color: #FF6B6B;"));
    a->addWidget(m_customError);
    m_highRisk = label(QString(), QStringLiteral("slippage-high-risk-warning"));
    m_highRisk->setStyleSheet(kAmber);
    a->addWidget(m_highRisk);
    m_lowRisk = label(zarnTr(QStringLiteral("Çok düşük kayma toleransı: Piyasa hareketinde işlem başarısız olabilir.")),
                      QStringLiteral("slippage-low-risk-warning"));
    m_lowRisk->setStyleSheet(kAmber);
    a->addWidget(m_lowRisk);
    m_pairClosed = label(zarnTr(QStringLiteral("ZARN için yalnızca BTC ve USDT havuzları desteklenir. Desteklenmeyen çiftler kapalıdır.")),
                         QStringLiteral("swap-pair-closed-warning"));
    a->addWidget(m_pairClosed);
    m_catalogueClosed = label(zarnTr(QStringLiteral("Doğrulanmamış katalog varlığı için takas kapalıdır.")),
                              QStringLiteral("swap-catalogue-closed-warning"));
    a->addWidget(m_catalogueClosed);
    auto *bridge = new ZarnGlassButton(QStringLiteral("Çapraz Zincir Köprüsü (Ayrı Sayfa)"), QStringLiteral("link"), [this] { openBridge(); });
    bridge->setObjectName(QStringLiteral("swap-open-bridge-button"));
    a->addWidget(bridge);
    v->addWidget(m_advancedBody);
    auto *card = new ZarnGlassCard(body);
    card->setObjectName(QStringLiteral("swap-advanced-collapsible-card"));
    return card;
}

void ZarnSwapTab::openBridge()
{
    ZarnNavigator *nav = m_home.navigator();
    if (!nav)
        return;
    // The bridge page runs its own demonstration; it takes nothing from the swap.
    nav->push(new ZarnCrossChainBridgePage);
}

// Copies the controller's and the home state's present values into the existing widgets. It
// creates and deletes nothing, so a field being typed in keeps its focus, and it can be called as
// often as signals arrive.
void ZarnSwapTab::refresh()
{
    const QString from = m_swap.fromSymbol();
    const QString to = m_swap.toSymbol();
    const double balance = m_home.state().balances().value(from);
    m_balance->setText(zarnTrf(QStringLiteral("Bakiye: {0} {1}"), {zarnNumber(balance, 2), from}));
    m_fromSelector->setText(from + QStringLiteral(" ▾"));
    m_toSelector->setText(to + QStringLiteral(" ▾"));
    // Written only when it differs: setText() moves the cursor to the end, which would disturb
    // someone typing in the middle of the number.
    if (m_amount->text() != m_swap.amount())
        m_amount->setText(m_swap.amount());
    const auto quotes = m_swap.dexQuotes();
    const bool any = !quotes.empty();
    // The first quote is taken as the one to show, with no sorting here, so the page relies on the
    // order dexQuotes() gives. An empty list must be tested before front() and shows as zero.
    const QString best = zarnNumber(any ? quotes.front().expectedOut : 0.0, 4);
    m_estimateHeading->setText(zarnTrf(QStringLiteral("Tahmini: {0} {1}"), {best, to}));
    m_estimateBox->setText(best);
    m_route->setText(zarnTrf(QStringLiteral("Rota: {0} → {1}"), {from, to}));
    // In easy mode the page ends here: everything below belongs to the advanced card, which was
    // not built.
    if (!m_advancedBody)
        return;
    m_advancedBody->setVisible(m_swap.advancedOpen());
    const bool open = m_swap.advancedOpen();
    // Open shows the arrow for closing, and the other way round. Without the icon font the glyph
    // would not be drawn as an icon, so plain triangle characters stand in for it.
    m_advancedChevron->setText(ZarnKitIcons::available() ? ZarnKitIcons::glyph(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"))
                                                         : QString(open ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE")));
    m_impact->setText(zarnPercent(any ? quotes.front().priceImpactPct : 0.0, 2));
    m_minimum->setText(zarnNumber(any ? quotes.front().minimumOut : 0.0, 4) + QLatin1Char(' ') + to);
    m_advRoute->setText(from + QStringLiteral(" → ") + to);
    // With no quote the line says that there is no cost data, where a zero would read as a free
    // transaction.
    m_network->setText(any ? zarnTrf(QStringLiteral("~{0} USD (test ağı tahmini)"), {zarnNumber(quotes.front().networkCostUsd, 2)})
                           : zarnTr(QStringLiteral("Doğrulanmış ağ maliyeti verisi yok")));
    const double slip = m_swap.slippagePercent();
    m_slippageLabel->setText(zarnTrf(QStringLiteral("Fiyat kayması toleransı: {0}"), {zarnPercent(slip, 1)}));
    const double presets[] = {0.1, 0.5, 1.0};
    // A preset is checked only while no custom value is in use, and within 0.001 because these are
    // doubles. With 0.5 set, the distances are 0.4, 0 and 0.5, so just the middle chip is checked.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(!m_swap.customSlippage() && std::abs(presets[i] - slip) < 0.001);
    m_customChip->setChecked(m_swap.customSlippage());
    m_customField->setVisible(m_swap.customSlippage());
    if (m_customField->text() != m_swap.customSlippageInput())
        m_customField->setText(m_swap.customSlippageInput());
    // No error and an empty error both end as an empty string, and the label is then hidden. It
    // also stays hidden outside custom mode, so an old mistake does not show beside a preset.
    const QString error = m_swap.customSlippageError().value_or(QString());
    m_customError->setText(zarnTr(error));
    m_customError->setVisible(m_swap.customSlippage() && !error.isEmpty());
    m_highRisk->setText(zarnTrf(QStringLiteral("Yüksek kayma toleransı ({0}): Olumsuz fiyat gerçekleşmesi riski artar."),
                                QStringList{zarnPercent(slip, 1)}));
    // Both limits are exclusive: 2 gives no warning and 2.1 gives this one; the preset 0.1 gives
    // none and 0.05 gives the low one below.
    m_highRisk->setVisible(slip > 2);
    m_lowRisk->setVisible(slip <= 2 && slip < 0.1);
    // The two notices exclude each other: a chosen catalogue coin shows its own text, and the
    // closed-pair text appears only when no such coin is chosen.
    m_pairClosed->setVisible(!m_swap.catalogueCoinChosen() && !m_swap.pairAllowed());
    m_catalogueClosed->setVisible(m_swap.catalogueCoinChosen());
}

} // namespace zarn
