/*
 * Lays out the exchange page as a column: segments, search row, a body that gets swapped and,
 * outside easy mode, the spot panels. User input goes to the exchange controller; its changed
 * signal and the home's rebuilt signal both come back to refresh. That method decides the body:
 * the pools view in the third segment, otherwise a fresh set of rows from buildRows, drawn from
 * one model that lives as long as the tab. Picking coins and answering confirmations outlast the
 * click that began them, so those paths look at a QPointer before they touch the home's state.
 */
#include "home/ui/exchange_tab.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/segmented_tabs.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "home/exchange_controller.h"
#include "home/home_state.h"
#include "home/spot_trade_controller.h"
#include "home/market_list_model.h"
#include "home/ui/home.h"
#include "home/ui/home_widgets.h"
#include "home/ui/market_rows_view.h"
#include "home/ui/spot_panels.h"
#include "markets/ui/liquidity_pools_view.h"
#include "frame/ui/navigator.h"
#include "frame/kit/bottom_sheet.h"
#include "markets/ui/coin_detail_trading_page.h"
#include "markets/ui/coin_picker.h"

#include <QPointer>

#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Coins chosen in the shared catalogue become rows of the exchange list.
QCoro::Task<void> addMarketsFromCatalogue(QPointer<ZarnExchangeController> exchange, ZarnCoinPickerRequest request,
                                          QPointer<ZarnNavigator> navigator)
{
    // The parameters are taken by value, so they live in the coroutine's frame while the catalogue
    // is open and the click handler has long returned.
    auto picking = zarnPickCoins(std::move(request), navigator.data());
    const std::vector<ZarnUniversalCoin> coins = co_await std::move(picking);
    // The controller can be destroyed while the user is still choosing; the QPointer is then null
    // and the picks are dropped. An empty choice falls through the loop and adds nothing.
    if (!exchange)
        co_return;
    for (const ZarnUniversalCoin &coin : coins)
        exchange->addCustomMarket(coin.toMarketAsset());
}

// Keys that differ only in case collapse into one entry: "btc" and "BTC" give a set of one. Both
// pickers of this tab get their held coins in this form.
QSet<QString> upperSet(const QStringList &keys)
{
    QSet<QString> out;
    for (const QString &k : keys)
        out.insert(k.toUpper());
    return out;
}

// The label has no parent until a layout takes it, so a caller must add it to one. The text format
// stays on Qt's automatic detection, which buildRow relies on for its bold symbol.
QLabel *label(const QString &text, const QString &name = {})
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

} // namespace

// Layout positions matter here: segments at 0, search row at 1, then the spot panels if there are
// any, then the stretch. The body is not added here; refresh inserts it at position 2, which puts
// it above the spot panels.
ZarnExchangeTab::ZarnExchangeTab(ZarnHome &home, ZarnExchangeController &exchange, QWidget *parent)
    : QWidget(parent), m_home(home), m_exchange(exchange)
{
    setObjectName(QStringLiteral("exchange-tab"));
    m_model = new ZarnMarketListModel(this);
    setStyleSheet(QStringLiteral("QLabel { color: #E6F1FF; }"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The order of these names is the segment number used elsewhere: buildRows tests for 1
    // (favourites) and refresh for 2 (pools). Reordering them means changing those tests too.
    m_segments = new ZarnSegmentedTabs(QStringList{QStringLiteral("Piyasa"), QStringLiteral("Favoriler"), QStringLiteral("Havuzlar")},
                                       exchange.segment(), [this](int i) { m_exchange.setSegment(i); },
                                       {QStringLiteral("candlestick_chart"), QStringLiteral("star_outline"), QStringLiteral("water_drop")});
    m_segments->setObjectName(QStringLiteral("exchange-segments"));
    m_layout->addWidget(m_segments);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(exchange.search());
    m_search->setObjectName(QStringLiteral("exchange-search-field"));
    m_search->setPlaceholderText(zarnTr(QStringLiteral("Coin adı, sembol veya parite ara...")));
    // textEdited fires for the user's typing only, so text set by code would not be sent back to
    // the controller.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &t) { m_exchange.setSearch(t); });
    searchRow->addWidget(m_search, 1);
    // The request is filled at the click, not when the tab is built, so it carries the held coins
    // and balances of that moment.
    auto *add = new ZarnGlassButton(QStringLiteral("Coin Ekle"), QStringLiteral("add"), [this] {
        ZarnCoinPickerRequest request;
        request.mode = ZarnCatalogMode::addToExchangeMarket;
        request.heldSymbols = upperSet(m_exchange.heldKeys());
        request.balances = m_home.state().balances();
        request.multiSelect = true;
        zarnStartDetached(addMarketsFromCatalogue(&m_exchange, std::move(request), m_home.navigator()),
                          QStringLiteral("exchange.addCoins"));
    });
    add->setObjectName(QStringLiteral("exchange-add-coin-button"));
    searchRow->addWidget(add);
    auto *searchHost = new QWidget;
    searchHost->setLayout(searchRow);
    m_layout->addWidget(searchHost);
    // The mode is read once, here. refresh only shows or hides existing panels, so a change of
    // mode appears when a new tab is built.
    if (!home.state().easyMode()) {
        m_spotPanels = new ZarnSpotPanels(home.state(), spotTradeControllerFor(home.state()));
        m_layout->addWidget(m_spotPanels);
    }
    m_layout->addStretch();
    // The opener is handed to the controller and can be called after this tab has been replaced by
    // another page. It therefore captures no tab pointer and reaches the home and its state
    // through guards.
    QPointer<ZarnHome> homePtr(&home);
    QPointer<ZarnHomeState> state(&home.state());
    ZarnExchangeController *controller = &exchange;
    m_exchange.setDetailOpener([homePtr, state, controller](const ZarnExchangeController::DetailRequest &r) {
        if (!homePtr || !state || !homePtr->navigator())
            return;
        ZarnCoinDetailTradingController::Options o;
        o.pair = r.pair;
        o.title = r.title;
        o.pairs = r.pairs;
        o.isFavorite = r.isFavourite;
        o.advancedMode = r.advanced;
        // A pointer to the state's own map, not a copy: the page works with the same balances as
        // the rest of the home.
        o.balances = &state->balances();
        o.referencePrices = ZarnExchangeController::demoPriceMap();
        // A vanished state answers false, so the question counts as not confirmed. The guard is
        // tested before the wait, and the coroutine uses only its local task after that.
        o.confirm = [state](QString title, QString message) -> QCoro::Task<bool> {
            if (!state)
                co_return false;
            auto ask = state->confirm(std::move(title), std::move(message));
            co_return co_await std::move(ask);
        };
        o.onToggleFavorite = [state, controller](QString pair) {
            if (state)
                controller->toggleFavourite(pair);
        };
        o.ohlcvService = std::make_shared<const ZarnOhlcvService>();
        o.accountId = state->activeAccountName().trimmed();
        homePtr->navigator()->push(new ZarnCoinDetailTradingPage(std::move(o)));
    });
    // Both signals end in the same full refresh. The direct call below is needed because they
    // report later changes only, and the body would otherwise stay empty until the first one.
    connect(&m_exchange, &ZarnExchangeController::changed, this, &ZarnExchangeTab::refresh);
    connect(&home.state(), &ZarnHomeState::rebuilt, this, &ZarnExchangeTab::refresh);
    refresh();
}

// Builds one card from a snapshot of the row. Star, price and colours are fixed at that moment, so
// a toggled favourite shows its new star once the row is built again.
QWidget *ZarnExchangeTab::buildRow(const ZarnMarketAsset &row)
{
    // The click handlers run long after this call, when the model may hold other rows, so they
    // capture their own copy instead of the reference.
    const ZarnMarketAsset copy = row;
    auto *w = new ZarnTapArea([this, copy] { m_exchange.openCoinDetail(copy); });
    w->setObjectName(QStringLiteral("market-row-") + row.pair);
    auto *h = new QHBoxLayout(w);
    auto *star = new QToolButton;
    star->setObjectName(QStringLiteral("market-star-") + row.pair);
    const bool fav = m_exchange.isFavourite(row.pair);
    star->setText(fav ? QStringLiteral("★") : QStringLiteral("☆"));
    star->setStyleSheet(fav ? QStringLiteral("color: #FFD54F;") : QStringLiteral("color: #90A4AE;"));
    const QString pair = row.pair;
    connect(star, &QToolButton::clicked, this, [this, pair] { m_exchange.toggleFavourite(pair); });
    h->addWidget(star);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("market-coin-") + row.symbol);
    auto *bv = new QVBoxLayout(body);
    bv->setContentsMargins(0, 0, 0, 0);
    // The label is rich text here, so the symbol is escaped: a name such as "A<B" would otherwise
    // be read as the start of a tag.
    bv->addWidget(label(QStringLiteral("<b>") + row.symbol.toHtmlEscaped() + QStringLiteral("</b>")));
    bv->addWidget(label(row.name));
    h->addWidget(body, 1);
    auto *price = new QWidget;
    auto *pv = new QVBoxLayout(price);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->addWidget(label(zarnTr(row.priceDisplay())));
    QLabel *change = label(zarnTr(row.changeDisplay()));
    // A missing change counts as 0. With trades, 0 and +1.2 come out green and -1.2 red; without
    // trades the colour is grey whatever the number.
    const double c = row.change24hPercent.value_or(0);
    change->setStyleSheet(!row.hasTrades ? QStringLiteral("color: #90A4AE;") : c >= 0 ? QStringLiteral("color: #4CAF50;") : QStringLiteral("color: #F44336;"));
    pv->addWidget(change);
    h->addWidget(price);
    const QString buy = ZarnLocale::instance().text(QStringLiteral("buy"), QStringLiteral("Al"));
    for (const QString &text : {buy, zarnTr(QStringLiteral("Sat"))}) {
        auto *b = new QPushButton(text);
        b->setObjectName((text == buy ? QStringLiteral("market-buy-") : QStringLiteral("market-sell-")) + row.pair);
        // Only the look changes: the button stays enabled, so a tap on an unsupported market still
        // reaches tradeTapped, which has to deal with it.
        if (!row.tradingSupported) {
            auto *dim = new QGraphicsOpacityEffect(b);
            // Dimmed so it reads as closed, but its label stays legible.
            dim->setOpacity(0.65);
            b->setGraphicsEffect(dim);
        }
        connect(b, &QPushButton::clicked, this, [this, copy] { m_exchange.tradeTapped(copy); });
        h->addWidget(b);
    }
    return new ZarnGlassCard(w);
}

// Puts the fee card on top and below it one of three things: a loading card, the rows with an
// optional load-more button, or the empty card. The caller owns the returned widget until a layout
// takes it.
QWidget *ZarnExchangeTab::buildRows()
{
    auto *host = new QWidget;
    auto *v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    auto *feeBody = new QWidget;
    auto *fv = new QVBoxLayout(feeBody);
    auto *feeTop = new QHBoxLayout;
    feeTop->addWidget(label(QStringLiteral("%")));
    feeTop->addWidget(label(zarnTrf(QStringLiteral("Sabit takas komisyonu: {0} (değiştirilemez)"), {zarnPercent(0.08, 2)})), 1);
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("exchange-refresh-button"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(zarnTr(QStringLiteral("Piyasayı yenile")));
    refresh->setAccessibleName(refresh->toolTip());
    // A finger- and mouse-sized target; the bare glyph made a 22 px square.
    refresh->setMinimumSize(36, 36);
    QFont glyph = refresh->font();
    glyph.setPointSizeF(glyph.pointSizeF() * 1.5);
    refresh->setFont(glyph);
    // This state is set when the card is built, so the button becomes usable again through the
    // refresh that follows the end of loading.
    refresh->setEnabled(!m_exchange.loading());
    connect(refresh, &QToolButton::clicked, this,
            [this] { zarnStartDetached(m_exchange.refreshMarkets(false), QStringLiteral("exchange.refresh")); });
    feeTop->addWidget(refresh);
    fv->addLayout(feeTop);
    fv->addWidget(label(m_exchange.loading() ? zarnTr(QStringLiteral("Piyasa verileri yükleniyor..."))
                                             : zarnTrf(QStringLiteral("{0} · Alım/Satım/Takas: {1} · LP: {2}"),
                                                       {zarnTrn(m_exchange.statusSentence(), m_exchange.totalCount()),
                                                        zarnPercent(0.08, 2), zarnPercent(0, 0)}),
                        QStringLiteral("exchange-status-line")));
    auto *fee = new ZarnGlassCard(feeBody);
    fee->setObjectName(QStringLiteral("exchange-fixed-fee-card"));
    v->addWidget(fee);

    std::vector<int> visible = m_exchange.visibleIndices();
    // The count is taken before the vector is moved into the model; afterwards its size could not
    // be relied on for the branches and the button text below.
    const std::size_t shown = visible.size();
    // Rows and indices go in together because the indices select from exactly these rows; they
    // must come from the same state of the controller.
    m_model->setRows(m_exchange.sharedCandidateRows(), std::move(visible));
    // A load that runs while rows are already on show keeps them visible; the loading card appears
    // only when there is nothing to list.
    if (m_exchange.loading() && shown == 0) {
        v->addWidget(new ZarnGlassCard(label(zarnTr(QStringLiteral("Kayıtlı coinler yükleniyor...")))));
    } else if (shown > 0) {
        // Only the rows in sight are built; the model holds them all.
        v->addWidget(new ZarnMarketRowsView(*m_model, [this](const ZarnMarketAsset &row) { return buildRow(row); }));
        if (m_exchange.hasMore()) {
            // With 50 rows shown of 200 the text ends in "(50 / 200)".
            auto *more = new ZarnGlassButton(zarnTrf(QStringLiteral("Daha Fazla Yükle ({0} / {1})"),
                                                     QStringList{QString::number(shown), QString::number(m_exchange.totalCount())}),
                                             QStringLiteral("expand_more"), [this] {
                                                 zarnStartDetached(m_exchange.refreshMarkets(true), QStringLiteral("exchange.loadMore"));
                                             });
            more->setObjectName(QStringLiteral("exchange-load-more-button"));
            v->addWidget(more);
        }
    } else {
        auto *empty = new ZarnGlassCard(label(m_exchange.segment() == 1
                                                  ? zarnTr(QStringLiteral("Henüz favori coin seçmediniz. Piyasa sekmesinden yıldız simgesine dokunarak ekleyebilirsiniz."))
                                                  : zarnTr(QStringLiteral("Arama kriterinize uygun kayıt bulunamadı."))));
        empty->setObjectName(QStringLiteral("exchange-empty-state"));
        v->addWidget(empty);
    }
    return host;
}

void ZarnExchangeTab::refresh()
{
    // A star tapped in a row can lead to this refresh while its click is still being handled, so
    // the widget is deleted later. Until then it is still a child of the tab, hence the hide.
    // Clearing the pointer by hand matters too, as the QPointer would empty itself only at the
    // actual deletion.
    auto drop = [this](QPointer<QWidget> &w) {
        if (!w)
            return;
        m_layout->removeWidget(w);
        w->hide();
        w->deleteLater();
        w = nullptr;
    };
    const bool pools = m_exchange.segment() == 2;
    m_segments->setSelectedIndex(m_exchange.segment());
    // The field's parent is the host of the whole search row, so this hides the add button along
    // with it.
    m_search->parentWidget()->setVisible(!pools);
    if (m_spotPanels)
        m_spotPanels->setVisible(!pools);
    // The rows go in both cases: they are either replaced below or make room for the pools view.
    drop(m_rows);
    if (pools) {
        if (!m_pools) {
            ZarnHomeState &state = m_home.state();
            QPointer<ZarnHomeState> guard(&state);
            auto confirm = [guard](QString title, QString message) -> QCoro::Task<bool> {
                if (!guard)
                    co_return false;
                auto ask = guard->confirm(std::move(title), std::move(message));
                co_return co_await std::move(ask);
            };
            auto *view = new ZarnLiquidityPoolsView(state.balances(), m_exchange.poolRecords(), std::move(confirm), state.notifier(),
                                                    state.poolsRecorder());
            view->setObjectName(QStringLiteral("exchange-pools-view"));
            QPointer<ZarnHomeState> balancesOwner(&state);
            QPointer<ZarnNavigator> navigator = m_home.navigator();
            // The balances are looked up when the picker opens. If the state has gone by then, an
            // empty map is passed.
            view->setCoinPicker([balancesOwner, navigator](ZarnCatalogMode mode, QStringList held) {
                return zarnPickCoin(mode, upperSet(held), balancesOwner ? balancesOwner->balances() : ZarnBalanceMap(),
                                    navigator.data());
            });
            m_pools = view;
            m_layout->insertWidget(2, m_pools);
        }
        // An existing pools view is left untouched by a refresh; it has to follow later changes by
        // itself.
        return;
    }
    drop(m_pools);
    m_rows = buildRows();
    m_layout->insertWidget(2, m_rows);
}

} // namespace zarn
