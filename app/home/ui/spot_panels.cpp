/*
 * Shows the demo spot market as a column of four panels: the order form, a sample order book, the
 * open limit orders and a note on commission. The entered values live in the trade controller; the
 * fields and buttons pass input to it, and refresh() writes its values back into the form.
 * refresh() runs on the controller's changed signal and on the home state's rebuilt signal. The
 * form, the order book and the commission note are built once, while the open orders are built
 * anew on each refresh().
 */
#include "home/ui/spot_panels.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/segmented_tabs.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "home/home_state.h"
#include "home/spot_trade_controller.h"
#include "home/ui/home_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The label wraps its text; an empty name or style leaves the default untouched.
QLabel *label(const QString &text, const QString &name = {}, const QString &style = {})
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Fixed notation with four decimals and a dot in every language, so 1.5 becomes "1.5000".
QString fixed4(double v) { return QString::number(v, 'f', 4); }

const QString kGrey = QStringLiteral("color: #90A4AE;");
const QString kAmber = QStringLiteral("color: #FFB74D;");
const QString kOrange = QStringLiteral("color: #FF9800;");

} // namespace

// Checks single characters and not the number as a whole: an empty text is acceptable, and so is
// one with several separators. Comma and dot are both let through, so the reader of the text has
// to deal with either. Signs, spaces and letters are refused as they are typed.
QValidator::State ZarnDecimalCharsValidator::validate(QString &input, int &) const
{
    // isDigit() is also true for the digits of other scripts, such as Arabic-Indic ones; the limit
    // of 128 narrows it to 0 to 9.
    for (const QChar c : input)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(',') && c != QLatin1Char('.'))
            return Invalid;
    return Acceptable;
}

// The panels are built before the first refresh(), because refresh() writes through the member
// pointers that buildSpotPanel() sets. Home state and controller are kept as references and must
// outlive this widget.
ZarnSpotPanels::ZarnSpotPanels(ZarnHomeState &home, ZarnSpotTradeController &spot, QWidget *parent)
    : QWidget(parent), m_home(home), m_spot(spot)
{
    setObjectName(QStringLiteral("exchange-spot-panels"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(buildSpotPanel());
    m_layout->addWidget(buildOrderBook());
    m_layout->addWidget(buildCommission()); // the open orders go in between on refresh
    // Two sources lead to the same refresh(): the controller for the form's values, the home state
    // for the order lists it holds.
    connect(&m_spot, &ZarnSpotTradeController::changed, this, &ZarnSpotPanels::refresh);
    connect(&home, &ZarnHomeState::rebuilt, this, &ZarnSpotPanels::refresh);
    refresh();
}

// Builds the form once and keeps pointers to the parts that change. The preview labels start
// empty, and the limit row gets its visibility in refresh().
QWidget *ZarnSpotPanels::buildSpotPanel()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(label(zarnTr(QStringLiteral("Sabit örnek fiyat: 1 ZARN = 1.00 USDT · Canlı piyasa bağlantısı yok.")), {}, kGrey));
    // Tab 0 is the market order and tab 1 the limit order; the start index, this callback and
    // refresh() all use the same mapping.
    m_mode = new ZarnSegmentedTabs(QStringList{QStringLiteral("Piyasa"), QStringLiteral("Limit")}, m_spot.limitMode() ? 1 : 0,
                                   [this](int i) { m_spot.setLimitMode(i == 1); });
    m_mode->setObjectName(QStringLiteral("exchange-order-mode"));
    v->addWidget(m_mode);

    // Caption and field share one widget, so that a single setVisible() hides both for a market
    // order.
    m_limitRow = new QWidget;
    auto *lv = new QVBoxLayout(m_limitRow);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(label(zarnTr(QStringLiteral("Limit fiyatı (USDT)"))));
    m_limitPrice = new QLineEdit(m_spot.limitPrice());
    m_limitPrice->setObjectName(QStringLiteral("exchange-limit-price-field"));
    m_limitPrice->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited reports typing but not setText(). With textChanged, the text written back by
    // refresh() would return to the controller as if the user had entered it.
    connect(m_limitPrice, &QLineEdit::textEdited, this, [this](const QString &t) { m_spot.setLimitPrice(t); });
    lv->addWidget(m_limitPrice);
    v->addWidget(m_limitRow);

    v->addWidget(label(zarnTr(QStringLiteral("ZARN miktarı"))));
    m_amount = new QLineEdit(m_spot.amount());
    m_amount->setObjectName(QStringLiteral("exchange-amount-field"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A line edit does not take ownership of its validator, so the field is passed as parent and
    // deletes it.
    m_amount->setValidator(new ZarnDecimalCharsValidator(m_amount));
    connect(m_amount, &QLineEdit::textEdited, this, [this](const QString &t) { m_spot.setAmount(t); });
    v->addWidget(m_amount);

    m_total = label(QString(), QStringLiteral("exchange-total-preview"));
    m_total->setFont(ZarnKitStyle::textFont(20, 700));
    v->addWidget(m_total);
    m_fee = label(QString(), QStringLiteral("exchange-fee-preview"));
    v->addWidget(m_fee);
    m_net = label(QString(), QStringLiteral("exchange-net-preview"));
    v->addWidget(m_net);

    auto *buttons = new QHBoxLayout;
    // true buys and false sells. Neither amount nor price is passed along: the controller uses
    // what the fields last told it. The trade runs detached from the click.
    auto *buy = new ZarnGlowButton(QStringLiteral("AL (demo)"), QStringLiteral("add"),
                                   [this] { zarnStartDetached(m_spot.trade(true), QStringLiteral("exchange.spotBuy")); });
    buy->setObjectName(QStringLiteral("exchange-buy-button"));
    auto *sell = new ZarnGlassButton(QStringLiteral("SAT (demo)"), QStringLiteral("remove"),
                                     [this] { zarnStartDetached(m_spot.trade(false), QStringLiteral("exchange.spotSell")); });
    sell->setObjectName(QStringLiteral("exchange-sell-button"));
    buttons->addWidget(buy);
    buttons->addWidget(sell);
    v->addLayout(buttons);
    v->addWidget(label(zarnTr(QStringLiteral("Limit emirleri eşleşmez. Piyasa işlemleri yalnızca örnek bakiyeleri değiştirir.")), {}, kOrange));
    return zarnHomePanel(QStringLiteral("ZARN / USDT · Spot (Testnet)"), body, QStringLiteral("candlestick_chart"), QStringLiteral("exchange-spot-panel"));
}

// Fixed sample rows, so this panel is built once and has no part in refresh().
QWidget *ZarnSpotPanels::buildOrderBook()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    int i = 0;
    for (const auto &row : ZarnSpotTradeController::sampleOrderBook()) {
        auto *line = new QWidget;
        // Rows are numbered from 0 in the order of the sample.
        line->setObjectName(QStringLiteral("order-book-row-") + QString::number(i++));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        // The untranslated side is kept for the colour test below. Compared after translation,
        // "AL" would no longer match in another language and buy rows would turn red like the sell
        // rows.
        const QString side = QString::fromLatin1(row.side);
        QLabel *left = label(zarnTr(side) + QStringLiteral(" · ") + QString::fromLatin1(row.price) + QStringLiteral(" USDT"), {},
                             side == QLatin1String("AL") ? QStringLiteral("color: #4CAF50;") : QStringLiteral("color: #F44336;"));
        h->addWidget(left, 1);
        h->addWidget(label(QString::fromLatin1(row.quantity) + QStringLiteral(" ZARN")));
        v->addWidget(line);
    }
    return zarnHomePanel(QStringLiteral("Örnek emir defteri · Gerçek veri değil"), body, QStringLiteral("list"), QStringLiteral("exchange-order-book"));
}

// Shows one of three things: the order records if there are any, otherwise the plain text lines,
// otherwise a note that nothing is open. Lines are thus not shown while records exist. The summary
// of locked balances comes first and does not depend on which case applies.
QWidget *ZarnSpotPanels::buildOpenOrders()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    const QString locked = m_spot.lockedBalancesSummary();
    if (!locked.isEmpty())
        v->addWidget(label(zarnTr(locked), QStringLiteral("locked-balances-summary"), kAmber));
    const auto &orders = m_home.openOrders();
    if (!orders.empty()) {
        for (const auto &order : orders) {
            // The id goes into the object names of the entry and its cancel button, so each pair
            // can be found by order.
            const QString id = ZarnSpotTradeController::orderField(order, "orderId");
            auto *entry = new QWidget;
            entry->setObjectName(QStringLiteral("open-order-") + id);
            auto *h = new QHBoxLayout(entry);
            h->setContentsMargins(0, 0, 0, 0);
            auto *texts = new QVBoxLayout;
            texts->addWidget(label(ZarnSpotTradeController::orderTitle(order)));
            texts->addWidget(label(zarnTr(QStringLiteral("Kilitli: ")) + ZarnSpotTradeController::orderField(order, "lockedAmount")
                                       + QLatin1Char(' ') + ZarnSpotTradeController::orderField(order, "lockedAsset") + QStringLiteral(" · ")
                                       + ZarnSpotTradeController::orderField(order, "status"),
                                   {}, kGrey));
            h->addLayout(texts, 1);
            auto *cancel = new QPushButton(zarnTr(QStringLiteral("İptal Et")));
            cancel->setObjectName(QStringLiteral("cancel-open-order-") + id);
            cancel->setFlat(true);
            cancel->setCursor(Qt::PointingHandCursor);
            cancel->setStyleSheet(QStringLiteral("QPushButton { color: #22D3EE; font-weight: 600; border: none; padding: 4px 8px; }"));
            // The loop variable refers to the home state's list, which may have changed by the
            // time of the click. The handler therefore keeps its own copy of the order to cancel.
            const ZarnSpotTradeController::Json copy = order;
            ZarnSpotTradeController *spot = &m_spot;
            connect(cancel, &QPushButton::clicked, this,
                    [spot, copy] { zarnStartDetached(spot->cancelSyncedOpenOrder(copy), QStringLiteral("exchange.cancelOrder")); });
            h->addWidget(cancel);
            v->addWidget(entry);
        }
    } else if (!m_home.openOrderLines().isEmpty()) {
        // Lines have no id, so the button remembers the position. Of the lines A, B and C,
        // removing position 1 moves C from 2 to 1; the buttons are valid only for the list they
        // were built from and need the rebuild that follows.
        const QStringList lines = m_home.openOrderLines();
        for (int i = 0; i < lines.size(); ++i) {
            auto *entry = new QWidget;
            entry->setObjectName(QStringLiteral("open-order-line-") + QString::number(i));
            auto *h = new QHBoxLayout(entry);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(label(zarnTr(lines[i])), 1);
            auto *close = new QToolButton;
            close->setObjectName(QStringLiteral("remove-open-order-line-") + QString::number(i));
            close->setText(QStringLiteral("✕"));
            close->setToolTip(zarnTr(QStringLiteral("Demo emri iptal et")));
            ZarnSpotTradeController *spot = &m_spot;
            // The rebuild this causes deletes the button later, not under its own click.
            connect(close, &QToolButton::clicked, this, [spot, i] { spot->removeLocalOrderLine(i); });
            h->addWidget(close);
            v->addWidget(entry);
        }
    } else {
        v->addWidget(label(zarnTr(QStringLiteral("Açık limit emri bulunmuyor.")), QStringLiteral("open-orders-empty"), kGrey));
    }
    return zarnHomePanel(QStringLiteral("Açık Limit Emirleri (Ortak Hesap)"), body, QStringLiteral("receipt_long"), QStringLiteral("exchange-open-orders"));
}

QWidget *ZarnSpotPanels::buildCommission()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    // The rates are fixed text and not taken from the controller.
    v->addWidget(label(zarnTrf(QStringLiteral("Maker %{0} · Taker %{1} (yerel demo)"), QStringList{QStringLiteral("0.08"), QStringLiteral("0.08")}),
                       QStringLiteral("exchange-commission-rates")));
    v->addWidget(label(zarnTr(QStringLiteral("Üçüncü taraf ve ağ ücretleri dahil değildir. Gerçek zincir üstü yönetim henüz uygulanmadı.")), {},
                       kGrey));
    return zarnHomePanel(QStringLiteral("Komisyon şeffaflığı"), body, QStringLiteral("percent"), QStringLiteral("exchange-commission-panel"));
}

// Brings the form in line with the controller and replaces the open orders. It can run while the
// user is typing, so it leaves fields alone that already hold the right text.
void ZarnSpotPanels::refresh()
{
    m_mode->setSelectedIndex(m_spot.limitMode() ? 1 : 0);
    m_limitRow->setVisible(m_spot.limitMode());
    // Only when they differ, so the cursor stays where the user types.
    if (m_amount->text() != m_spot.amount())
        m_amount->setText(m_spot.amount());
    if (m_limitPrice->text() != m_spot.limitPrice())
        m_limitPrice->setText(m_spot.limitPrice());
    // Total, fee and net come ready from the controller and are only formatted here; a fee of 0.8
    // appears as 0.8000. The 0.08 in the fee line is fixed text, so it has to be changed together
    // with the calculation.
    const auto p = m_spot.preview();
    m_total->setText(zarnTrf(QStringLiteral("Tutar: {0} USDT"), QStringList{fixed4(p.total)}));
    m_fee->setText(zarnTrf(QStringLiteral("ZARN X hizmet komisyonu: %{0} · {1} USDT"), QStringList{QStringLiteral("0.08"), fixed4(p.fee)}));
    m_net->setText(zarnTrf(QStringLiteral("Net Tutar: {0} USDT"), QStringList{fixed4(p.net)}));

    // The new panel is complete before the old one is taken out.
    QWidget *fresh = buildOpenOrders();
    if (m_openOrders) {
        // The position must be read before the removal: afterwards indexOf() returns -1, and
        // inserting at a negative index appends, which would put the orders below the commission
        // note.
        const int at = m_layout->indexOf(m_openOrders);
        m_layout->removeWidget(m_openOrders);
        m_openOrders->hide();
        m_openOrders->deleteLater();
        m_layout->insertWidget(at, fresh);
    } else {
        // First run: the form is at 0, the order book at 1 and the commission note at 2, so
        // inserting at 2 puts the orders between the last two.
        m_layout->insertWidget(2, fresh);
    }
    // Remembered so that the next refresh() replaces this panel instead of adding another.
    m_openOrders = fresh;
}

} // namespace zarn
