/*
 * Shows one trading pair and lets the user buy or sell it, with a controller holding the data. The
 * constructor creates the widgets once; after that, input goes to the controller, and its changed
 * signal brings back refresh(), which rewrites the widgets from controller state. The trade sheet
 * has its own smaller cycle: opening it fixes the side and price in page fields, each edit of the
 * amount recomputes the quote from them, and confirming starts a coroutine. That coroutine awaits
 * the outcome, then closes the sheet, records a notice, or both.
 */
#include "markets/ui/coin_detail_trading_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/theme.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "markets/ui/candlestick_chart.h"
#include "wallet/ui/coin_logo.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

namespace {

// The key becomes the object name, not the text. The label starts empty, and the caller or a later
// refresh() or refreshSheet() fills it.
QLabel *label(QWidget *parent, const char *key)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(key));
    return l;
}

// QColor::name() gives #rrggbb and drops the alpha byte, so 0xFFFFD166 becomes "color:#ffd166;". A
// translucent colour would come out opaque.
QString colourStyle(QRgb rgb) { return QStringLiteral("color:%1;").arg(QColor::fromRgba(rgb).name()); }

constexpr QRgb kUpGreen = 0xFF14E39A;
constexpr QRgb kDownRed = 0xFFFF5468;
constexpr QRgb kAmber = 0xFFFFD166;

// A figure in the active language; no value is a dash.
QString shownNumber(std::optional<double> value, int decimals = 4)
{
    // NaN and infinity get the dash too, so a failed calculation does not reach the number
    // formatter.
    if (!value || !std::isfinite(*value))
        return QString::fromUtf8("—");
    // From 1000 up, the caller's decimals are replaced by 2: 999.5 is formatted with the default
    // 4, 1000 with 2.
    return zarnNumber(*value, *value >= 1000 ? 2 : decimals);
}

QString commissionText()
{
    // The rate is a literal here and again in refreshSheet(). Both only display it; the fee amount
    // comes from the controller's quote(), so a new rate has to be changed in all of these
    // together.
    return zarnTrf(QStringLiteral("Sabit protokol komisyonu: {0} (alım, satım ve takas · değiştirilemez)"), {zarnPercent(0.08, 2)});
}

} // namespace

// The order matters. The controller exists before build(), which reads its pair, items and
// options. build() comes before refresh(), which uses the widgets without null checks. reload()
// comes last, so that a changed signal from it finds the slot connected.
ZarnCoinDetailTradingPage::ZarnCoinDetailTradingPage(ZarnCoinDetailTradingController::Options options, QWidget *parent)
    : QWidget(parent), m_controller(new ZarnCoinDetailTradingController(std::move(options), this))
{
    setObjectName(QStringLiteral("coin-detail-trading-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Coin Detail Trading Page"));
    build();
    connect(m_controller, &ZarnCoinDetailTradingController::changed, this, &ZarnCoinDetailTradingPage::refresh);
    refresh();
    m_controller->reload();
}

// A page can be deleted without ever getting a close event, so the controller is closed here as
// well as in closeEvent(). Both may run for one page, so close() has to accept a second call. The
// controller is a child object and is still alive in this body, because QObject deletes children
// later.
ZarnCoinDetailTradingPage::~ZarnCoinDetailTradingPage() { m_controller->close(); }

// Runs once, from the constructor. It sets only the texts that do not depend on controller data;
// the rest stay empty until refresh(). A widget that refresh() touches must be created here.
void ZarnCoinDetailTradingPage::build()
{
    auto *outer = new QHBoxLayout(this);
    auto *content = new QWidget(this);
    content->setMaximumWidth(860);
    outer->addWidget(content);
    auto *column = new QVBoxLayout(content);
    m_appBar = new ZarnAppBar(this, QString());
    column->addWidget(m_appBar);

    auto *top = new QHBoxLayout;
    auto *logo = new CoinLogo(m_controller->baseSymbol(), 30, content);
    logo->setObjectName(QStringLiteral("coin-detail-logo"));
    top->addWidget(logo);
    m_pairs = new QComboBox(content);
    m_pairs->setObjectName(QStringLiteral("coin-detail-pair-selector"));
    m_pairs->addItems(m_controller->pairItems());
    m_pairs->setCurrentText(m_controller->pair());
    // textActivated fires only when the user picks an item. The setCurrentText() in refresh()
    // therefore does not call selectPair() again.
    connect(m_pairs, &QComboBox::textActivated, this, [this](const QString &p) { m_controller->selectPair(p); });
    top->addWidget(m_pairs, 1);
    m_favorite = new QToolButton(content);
    m_favorite->setObjectName(QStringLiteral("coin-detail-favorite-btn"));
    connect(m_favorite, &QToolButton::clicked, this, [this] { m_controller->toggleFavorite(); });
    top->addWidget(m_favorite);
    m_refresh = new QToolButton(content);
    m_refresh->setObjectName(QStringLiteral("coin-detail-refresh-btn"));
    m_refresh->setText(QStringLiteral("\u21BB"));
    m_refresh->setToolTip(zarnTr(QString::fromUtf8("Veriyi yenile")));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_controller->reload(); });
    top->addWidget(m_refresh);
    column->addLayout(top);

    auto *figures = new QWidget;
    auto *grid = new QHBoxLayout(figures);
    auto *left = new QVBoxLayout;
    m_title = label(figures, "coin-detail-title");
    m_price = label(figures, "coin-detail-price");
    QFont big = m_price->font();
    big.setPixelSize(24);
    big.setBold(true);
    m_price->setFont(big);
    m_change = label(figures, "coin-detail-change");
    left->addWidget(m_title);
    left->addWidget(m_price);
    left->addWidget(m_change);
    auto *right = new QVBoxLayout;
    m_high = label(figures, "coin-detail-high");
    m_low = label(figures, "coin-detail-low");
    m_volume = label(figures, "coin-detail-volume");
    right->addWidget(m_high);
    right->addWidget(m_low);
    right->addWidget(m_volume);
    for (QLabel *l : {m_high, m_low, m_volume})
        l->setMinimumWidth(200);
    grid->addLayout(left, 1);
    grid->addLayout(right);
    auto *cardBody = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardBody);
    // Adding figures to this layout makes it a child of cardBody. The findChildren() loop below
    // depends on that to reach the price and range labels.
    cardColumn->addWidget(figures);
    m_commission = label(cardBody, "coin-detail-commission");
    m_commission->setText(commissionText());
    m_commission->setWordWrap(true);
    cardColumn->addWidget(m_commission);
    // The search is recursive, so it must come after all of the card's labels exist. m_change is
    // left out because refresh() colours it by the sign of the change.
    for (QLabel *l : cardBody->findChildren<QLabel *>())
        if (l != m_change)
            l->setStyleSheet(colourStyle(theme::kText));
    auto *card = new ZarnGlassCard(cardBody, content);
    card->setObjectName(QStringLiteral("coin-detail-stats-card"));
    column->addWidget(card);

    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    for (const ZarnTimeframe &tf : zarnTimeframes()) {
        auto *chip = new QPushButton(ZarnLocale::instance().isTurkish() ? tf.label : tf.code, chips);
        chip->setToolTip(zarnTr(tf.name));
        chip->setObjectName(QStringLiteral("tf-") + tf.code);
        // A click flips the chip by itself, before the controller answers. refresh() then sets the
        // checked state of every chip from the controller's timeframe.
        chip->setCheckable(true);
        const QString code = tf.code;
        // Connected to clicked, not toggled, so the setChecked() calls in refresh() do not select
        // a timeframe. The code is captured by value because the loop variable is gone by the time
        // of the click.
        connect(chip, &QPushButton::clicked, this, [this, code] { m_controller->selectTimeframe(code); });
        chipRow->addWidget(chip);
        m_timeframeChips[tf.code] = chip;
    }
    chipRow->addStretch(1);
    auto *scroller = new QScrollArea(content);
    scroller->setWidget(chips);
    scroller->setWidgetResizable(true);
    // The heights are worked out so that the horizontal scroll bar does not cover the chips. With
    // a chip row hint of 32 and a bar of 16, the row gets 36 and the scroll area 36 + 16 + 4 = 56.
    chips->setMinimumHeight(chips->sizeHint().height() + 4);
    scroller->setMinimumHeight(chips->minimumHeight() + scroller->horizontalScrollBar()->sizeHint().height() + 4);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroller);

    m_indicatorRow = new QWidget(content);
    auto *indRow = new QHBoxLayout(m_indicatorRow);
    indRow->setContentsMargins(0, 0, 0, 0);
    const QStringList indicators = {QStringLiteral("MA"), QStringLiteral("EMA"), QStringLiteral("RSI"), QStringLiteral("MACD"),
                                    QString::fromUtf8("Bollinger Bantları"), QStringLiteral("Hacim")};
    for (const QString &name : indicators) {
        // The Turkish name stays the chip's key; what it shows follows the language.
        auto *chip = new QPushButton(zarnTr(name), m_indicatorRow);
        chip->setObjectName(QStringLiteral("ind-") + name);
        chip->setCheckable(true);
        // Here toggled is used, so a checked state set from code reaches the controller just as a
        // click does. The Turkish name is the key passed to setIndicator(), so it must match what
        // the controller expects.
        connect(chip, &QPushButton::toggled, this, [this, name](bool on) { m_controller->setIndicator(name, on); });
        indRow->addWidget(chip);
        m_indicatorChips[name] = chip;
    }
    indRow->addStretch(1);
    // Read once, at build time. refresh() checks advancedMode again when it decides which
    // indicators the chart draws.
    m_indicatorRow->setVisible(m_controller->options().advancedMode);
    column->addWidget(m_indicatorRow);

    m_chart = new ZarnCandlestickChart(content);
    column->addWidget(m_chart);
    column->addStretch(1);

    auto *bottom = new QHBoxLayout;
    m_buy = new QPushButton(zarnTr(QStringLiteral("AL")), content);
    m_buy->setObjectName(QStringLiteral("coin-detail-buy-button"));
    m_buy->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#06101c;font-weight:700;padding:12px;border-radius:10px;}")
                             .arg(QColor::fromRgba(kUpGreen).name()));
    m_sell = new QPushButton(zarnTr(QStringLiteral("SAT")), content);
    m_sell->setObjectName(QStringLiteral("coin-detail-sell-button"));
    m_sell->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:700;padding:12px;border-radius:10px;}")
                              .arg(QColor::fromRgba(kDownRed).name()));
    connect(m_buy, &QPushButton::clicked, this, [this] { openTradeSheet(ZarnTradeSide::buy); });
    connect(m_sell, &QPushButton::clicked, this, [this] { openTradeSheet(ZarnTradeSide::sell); });
    bottom->addWidget(m_buy);
    bottom->addWidget(m_sell);
    column->addLayout(bottom);
}

// Rewrites the page from the controller's current state, so it can be called at any time after
// build() and repeated without harm. It runs at construction, on each changed signal and on a
// language change.
void ZarnCoinDetailTradingPage::refresh()
{
    auto &c = *m_controller;
    // The combo box is not editable, so setCurrentText() selects a matching item and leaves the
    // selection alone when the pair is not in the list.
    if (m_pairs->currentText() != c.pair())
        m_pairs->setCurrentText(c.pair());
    m_appBar->setShownTitle(c.pair());
    m_favorite->setText(c.isFavorite() ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    m_favorite->setStyleSheet(c.isFavorite() ? colourStyle(kAmber) : QString());
    m_favorite->setToolTip(zarnTr(c.isFavorite() ? QString::fromUtf8("Favorilerden çıkar") : QStringLiteral("Favorilere ekle")));
    // Disabled while loading, so that a second press cannot start another reload on top of the
    // running one.
    m_refresh->setEnabled(!c.loading());
    m_title->setText(c.options().title + QString::fromUtf8(" · ") + c.pair());
    m_price->setText(c.priceText());
    m_change->setText(c.changeText());
    const auto change = c.stats().changePercent;
    // A missing change is muted, and zero counts as a rise: 0.0 and 1.2 are green, -0.01 is red.
    m_change->setStyleSheet(!change ? colourStyle(theme::kMutedText) : colourStyle(*change >= 0 ? kUpGreen : kDownRed));
    m_high->setText(zarnTrf(QStringLiteral("24s En Yüksek: {0}"), {shownNumber(c.stats().high)}));
    m_low->setText(zarnTrf(QStringLiteral("24s En Düşük: {0}"), {shownNumber(c.stats().low)}));
    m_volume->setText(zarnTrf(QStringLiteral("24s Hacim: {0}"), {shownNumber(c.stats().volume, 2)}));
    const bool turkish = ZarnLocale::instance().isTurkish();
    for (const ZarnTimeframe &tf : zarnTimeframes()) {
        // The count() check comes first because operator[] would insert a null chip for an unknown
        // code, and the next loop dereferences every entry of the map.
        if (QPushButton *chip = m_timeframeChips.count(tf.code) ? m_timeframeChips[tf.code] : nullptr) {
            chip->setText(turkish ? tf.label : tf.code);
            chip->setToolTip(zarnTr(tf.name));
        }
    }
    for (auto &[code, chip] : m_timeframeChips) {
        chip->setChecked(code == c.timeframe());
        QFont f = chip->font();
        f.setBold(code == c.timeframe());
        chip->setFont(f);
    }
    const bool advanced = c.options().advancedMode;
    ZarnCandlestickChartData data;
    data.candles = c.candles();
    data.emptyMessage = zarnTr(c.message());
    // Volume follows its own switch in either mode. The other indicators also need advanced mode:
    // with showMa on and advancedMode off, the chart gets showMa as false.
    data.showVolume = c.showVolume;
    data.showMa = advanced && c.showMa;
    data.showEma = advanced && c.showEma;
    data.showBollinger = advanced && c.showBollinger;
    data.showRsi = advanced && c.showRsi;
    data.showMacd = advanced && c.showMacd;
    m_chart->setData(std::move(data));
}

// The message is recorded even when the window is hidden; only the on-screen notice depends on
// visibility. The list is not trimmed, so it keeps every notice for the life of the page.
void ZarnCoinDetailTradingPage::notify(const QString &message)
{
    m_notices.append(message);
    if (window()->isVisible())
        ZarnTransientNotice::show(this, message);
}

// Builds a new sheet for each opening. The side, the price and the input widgets live in page
// fields that hold a single opening, which is why refreshSheet() and pressConfirm() take no
// arguments.
void ZarnCoinDetailTradingPage::openTradeSheet(ZarnTradeSide side)
{
    // An earlier sheet is dismissed before the fields it shares with the new one are overwritten.
    if (m_sheet)
        m_sheet->reject();
    m_side = side;
    // The price is fixed for this opening; a later candle load does not change it.
    m_sheetPrice = m_controller->tradePrice();
    const bool buying = side == ZarnTradeSide::buy;
    const QString base = m_controller->baseSymbol(), quote = m_controller->quoteSymbol();

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("coin-detail-trade-sheet"));
    auto *column = new QVBoxLayout(body);
    auto *title = label(body, "coin-detail-trade-title");
    title->setText(zarnTrf(buying ? QStringLiteral("{0} AL ({1})") : QStringLiteral("{0} SAT ({1})"), {base, m_controller->pair()}));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPixelSize(18);
    title->setFont(tf);
    column->addWidget(title);
    auto *available = label(body, "coin-detail-trade-available");
    // Shows the balance the trade spends: the quote currency when buying, the base when selling.
    // With base BTC and quote USDT, a buy shows USDT and a sell shows BTC.
    available->setText(zarnTrf(QString::fromUtf8("Kullanılabilir: {0} {1}"),
                               {QString::number(m_controller->balanceOf(buying ? quote : base), 'f', 4), buying ? quote : base}));
    column->addWidget(available);
    auto *fieldLabel = label(body, "coin-detail-trade-amount-label");
    fieldLabel->setText(zarnTrf(QString::fromUtf8("Miktar ({0})"), {base}));
    column->addWidget(fieldLabel);
    m_amount = new QLineEdit(body);
    m_amount->setObjectName(QStringLiteral("coin-detail-trade-amount-field"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_amount, &QLineEdit::textChanged, this, [this] { refreshSheet(); });
    column->addWidget(m_amount);
    auto *estimateTitle = label(body, "coin-detail-trade-estimate-label");
    estimateTitle->setText(zarnTr(QStringLiteral("Tahmini tutar")));
    column->addWidget(estimateTitle);
    m_estimate = label(body, "coin-detail-trade-estimate");
    m_fee = label(body, "coin-detail-trade-fee");
    column->addWidget(m_estimate);
    column->addWidget(m_fee);
    auto *submit = new QPushButton(zarnTr(buying ? QStringLiteral("AL Onayla") : QStringLiteral("SAT Onayla")), body);
    submit->setObjectName(QStringLiteral("coin-detail-trade-submit-btn"));
    submit->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#06101c;font-weight:700;padding:10px;border-radius:10px;}")
                              .arg(QColor::fromRgba(buying ? kUpGreen : kDownRed).name()));
    connect(submit, &QPushButton::clicked, this, [this] {
        // m_presses owns the running confirmations. A finished task stays in the list until the
        // next press removes it here; pressConfirm() does not remove its own.
        std::erase_if(m_presses, [](const QCoro::Task<void> &t) { return t.isReady(); });
        m_presses.push_back(pressConfirm());
    });
    column->addWidget(submit);
    zarnSubmitOnEnter({m_amount}, submit);
    // Fills the estimate and fee before anything is typed. It has to follow the creation of
    // m_amount, m_estimate and m_fee, or it would return without doing anything.
    refreshSheet();

    m_sheet = new ZarnBottomSheet(body, this);
    // The sheet is deleted once closed, which resets the m_sheet QPointer. tradeSheet() then
    // returns null rather than a dangling pointer.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// Computes the quote from the typed text and the price fixed at opening, the same two values that
// pressConfirm() submits. What the user sees and what is sent thus start from the same input.
void ZarnCoinDetailTradingPage::refreshSheet()
{
    // These are QPointers: null before the first opening and again once the widgets are deleted.
    // m_amount is also cleared by pressConfirm() after a trade that closes the sheet.
    if (!m_amount || !m_estimate || !m_fee)
        return;
    const bool buying = m_side == ZarnTradeSide::buy;
    const QString quote = m_controller->quoteSymbol();
    const ZarnTradeQuote q = ZarnCoinDetailTradingController::quote(m_amount->text(), m_sheetPrice);
    // QString::number() always writes a point as the decimal separator, whatever the language:
    // 12.5 with quote USDT reads "12.5000 USDT".
    m_estimate->setText(QString::number(q.amount, 'f', 4) + QLatin1Char(' ') + quote);
    const QStringList feeArgs{zarnPercent(0.08, 2), QString::number(q.fee, 'f', 4), quote};
    m_fee->setText(buying ? zarnTrf(QStringLiteral("Alım komisyonu ({0}): {1} {2}"), feeArgs)
                          : zarnTrf(QStringLiteral("Satım komisyonu ({0}): {1} {2}"), feeArgs));
}

// Runs one confirmation from press to outcome. The page, the sheet or both may be destroyed while
// it waits, so each is held through a QPointer and tested again after the await.
QCoro::Task<void> ZarnCoinDetailTradingPage::pressConfirm()
{
    QPointer<ZarnCoinDetailTradingPage> self(this);
    // Copied before the await, so later typing does not alter the submitted amount. Without a
    // field, an empty text goes to the controller.
    const QString text = m_amount ? m_amount->text() : QString();
    // Escape leaves the sheet open while the trade is checked and confirmed: its
    // outcome closes it or shows here.
    QPointer<ZarnBottomSheet> sheet = m_sheet;
    if (sheet)
        sheet->hold();
    auto submitting = m_controller->submitTrade(m_side, text, m_sheetPrice);
    const ZarnCoinDetailTradingController::TradeOutcome outcome = co_await std::move(submitting);
    // Goes through the local pointer, so the sheet that was held is the one released, even if
    // m_sheet has changed meanwhile. This also needs no page member, so it can come before the
    // self check.
    if (sheet)
        sheet->release();
    // From here on the code uses members, which is only valid while the page still exists.
    if (!self)
        co_return;
    if (outcome.closeSheet && m_sheet) {
        m_sheet->accept();
        // Cleared by hand so that refreshSheet() returns early from now on, whenever the closed
        // sheet's widgets are actually deleted.
        m_amount = nullptr;
    }
    // The controller reports in Turkish.
    if (outcome.notice)
        notify(zarnTr(*outcome.notice));
}

void ZarnCoinDetailTradingPage::closeEvent(QCloseEvent *event)
{
    m_controller->close();
    QWidget::closeEvent(event);
}

void ZarnCoinDetailTradingPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // These texts are set in build() and not by refresh(), so they are translated again here.
        // refresh() then covers the texts that it writes itself.
        m_refresh->setToolTip(zarnTr(QString::fromUtf8("Veriyi yenile")));
        m_commission->setText(commissionText());
        m_buy->setText(zarnTr(QStringLiteral("AL")));
        m_sell->setText(zarnTr(QStringLiteral("SAT")));
        refresh();
    }
    QWidget::changeEvent(event);
}

} // namespace zarn
