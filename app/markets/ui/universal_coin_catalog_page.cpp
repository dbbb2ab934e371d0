/*
 * Lets the user pick one coin, or several, from a searchable list that grows page by page. The
 * controller holds the search, paging and selection state, the model follows it for the list, and
 * refreshState() brings the other widgets in step on the controller's signals. A tapped row goes
 * through selectRow() to selectCoin(), which first waits for the network sheet when the coin has
 * more than one network. Choosing, confirming, going back and closing all end in finish(), which
 * reports a result once; an empty result means no coin.
 */
#include "markets/ui/universal_coin_catalog_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "wallet/ui/coin_logo.h"
#include "wallet/ui/page_style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zarn {
namespace {

QLabel *text(const QString &t, int px, const QString &name = {}, const char *colour = "#E6F1FF")
{
    auto *l = new QLabel(t);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ZarnKitStyle::textFont(px));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QString infoSentence(int visibleCount)
{
    return zarnTrn(QString::fromUtf8("Tek ortak varlık kataloğu ({0} görünür) · 50.000 varlık & global keşif uyumlu · "
                                     "Sabit komisyon %0,08 · Katalogda görünmesi harici ağ işlem desteğini garanti etmez."),
                   visibleCount);
}

// Text too wide for the rectangle is cut at its right end with an ellipsis, whatever the
// alignment, so neighbouring columns cannot run into each other.
void drawText(QPainter &p, const QRectF &rect, const QString &t, const QFont &font, const QColor &colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(colour);
    const QString shown = QFontMetrics(font).elidedText(t, Qt::ElideRight, int(rect.width()));
    p.drawText(rect, int(align), shown);
}

} // namespace

// The model and controller are held by reference and have to outlive the painting. The balances
// come by value, so the rows show the amounts as they stood when the page was opened.
ZarnCoinPickerRowDelegate::ZarnCoinPickerRowDelegate(const ZarnCoinPickerModel &model,
                                                     const ZarnCoinPickerController &controller,
                                                     ZarnBalanceMap balances, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_controller(controller), m_balances(std::move(balances))
{
}

QSize ZarnCoinPickerRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    Q_UNUSED(option);
    // Rows of a list view span its width; only the height matters.
    return {1, kRowHeight};
}

// Painting asks for a logo each time a row is redrawn, and rendering a widget for that would be
// costly, so the result is cached under the ticker. Coins that share a ticker share the picture.
QPixmap ZarnCoinPickerRowDelegate::logoFor(const QString &ticker) const
{
    auto it = m_logos.constFind(ticker);
    if (it != m_logos.constEnd())
        return *it;
    // One logo rendered per ticker and kept; the rows never own widgets.
    CoinLogo logo(ticker, 34);
    // The widget is never shown, so no layout gives it a size; it has to be set by hand before
    // rendering.
    logo.resize(34, 34);
    QPixmap pixmap(34, 34);
    // A new pixmap holds undefined pixels. The transparent fill, together with rendering only the
    // children and not the window background, lets the card show through around the logo.
    pixmap.fill(Qt::transparent);
    logo.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    m_logos.insert(ticker, pixmap);
    return pixmap;
}

void ZarnCoinPickerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // Leaves before save(), so there is nothing to restore on this path.
    const ZarnUniversalCoin *coin = m_model.coinAt(index.row());
    if (!coin)
        return;
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(2, 4, -2, -4);
    const bool hover = option.state & QStyle::State_MouseOver;
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    p.fillPath(shape, ZarnKitStyle::color(hover ? ZarnKitStyle::kNavyLight : ZarnKitStyle::kNavy));
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kBorderBlue), 1));
    p.drawPath(shape);

    const bool multi = m_controller.multiSelect();
    const qreal left = card.left() + 12;
    p.drawPixmap(QPointF(left, card.center().y() - 17), logoFor(coin->symbol));

    const qreal checkWidth = multi ? 30 : 0;
    const qreal rightWidth = 96;
    // The price column is 96 px wide and moves left by 30 px when a check mark is needed. For a
    // row 400 px wide starting at x 0, the card spans 2 to 398, so the column starts at 290, or at
    // 260 with the mark. Text begins at 60, which leaves it 222 or 192 px after the 8 px gap.
    const QRectF right(card.right() - 12 - checkWidth - rightWidth, card.top() + 8, rightWidth, card.height() - 16);
    const qreal textLeft = left + 34 + 12;
    const qreal textWidth = right.left() - 8 - textLeft;
    // Both columns use the same three line heights, so the title, network and status on the left
    // line up with the price, balance and source on the right.
    const qreal lineH = (card.height() - 16) / 3;
    const qreal top = card.top() + 8;

    const QFont titleFont = ZarnKitStyle::textFont(14, 700);
    const QFont smallFont = ZarnKitStyle::textFont(12);
    const QFont tinyFont = ZarnKitStyle::textFont(11);
    const QColor light(0xE6, 0xF1, 0xFF);
    const QColor grey = ZarnKitStyle::color(ZarnKitStyle::kGreyBlue);

    const QString title = coin->name + QStringLiteral(" (") + coin->symbol + QLatin1Char(')');
    QString tag;
    // The same condition makes selectCoin() ask for a network, so the pill marks the coins that
    // open the sheet.
    if (coin->networks.size() > 1)
        tag = zarnTrn(QString::fromUtf8("{0} Ağ"), coin->networks.size());
    const QFontMetricsF tagMetrics(tinyFont);
    const qreal tagWidth = tag.isEmpty() ? 0 : tagMetrics.horizontalAdvance(tag) + 12;
    // The title takes its natural width, with 2 px to spare against rounding, but leaves room for
    // the pill. With 192 px of text width and a 40 px pill, the title gets at most 146, and the
    // pill follows 6 px later and ends exactly at 192.
    const qreal titleWidth = qMin(QFontMetricsF(titleFont).horizontalAdvance(title) + 2, textWidth - tagWidth - 6);
    drawText(p, QRectF(textLeft, top, titleWidth, lineH), title, titleFont, light);
    if (!tag.isEmpty()) {
        const QRectF tagRect(textLeft + titleWidth + 6, top + (lineH - 18) / 2, tagWidth, 18);
        QPainterPath pill;
        pill.addRoundedRect(tagRect, 9, 9);
        p.fillPath(pill, ZarnKitStyle::color(ZarnKitStyle::kCyan, 40));
        drawText(p, tagRect, tag, tinyFont, ZarnKitStyle::color(ZarnKitStyle::kCyan), Qt::AlignCenter);
    }
    // The catalogue keeps its Turkish status, source and network names; shown translated.
    drawText(p, QRectF(textLeft, top + lineH, textWidth, lineH),
             zarnTrf(QString::fromUtf8("Ağ: {0}"), {zarnTr(coin->selectedNetwork)}), smallFont, grey);
    const QColor statusColour = coin->tradeableOnTestnet ? ZarnKitStyle::color(ZarnKitStyle::kCyan) : QColor(0xFB, 0xBF, 0x24);
    drawText(p, QRectF(textLeft, top + 2 * lineH, textWidth, lineH), zarnTr(ZarnCoinPickerController::statusLine(*coin)),
             smallFont, statusColour);

    const Qt::Alignment rightAlign = Qt::AlignRight | Qt::AlignVCenter;
    // The price keeps to its column: a smaller font before any eliding.
    const QString price = coin->priceLabel();
    QFont priceFont = ZarnKitStyle::textFont(12, 700);
    // A price that fits at size 12 and weight 700 skips the loop. Otherwise the first pass only
    // lowers the weight to 600, and later passes shrink by half a step as long as the text is
    // wider than the column. The last size tried is 9.5, after which drawText() elides.
    for (qreal px = 12; px > 9 && QFontMetricsF(priceFont).horizontalAdvance(price) > rightWidth; px -= 0.5)
        priceFont = ZarnKitStyle::textFont(px, 600);
    drawText(p, QRectF(right.left(), top, rightWidth, lineH), price, priceFont, light, rightAlign);
    // Balances are looked up by symbol, not by coin id; a symbol without an entry shows as 0.00.
    const QString balance = QString::number(m_balances.value(coin->symbol, 0), 'f', 2);
    drawText(p, QRectF(right.left(), top + lineH, rightWidth, lineH), zarnTrf(QStringLiteral("Bakiye: {0}"), {balance}),
             smallFont, grey, rightAlign);
    drawText(p, QRectF(right.left(), top + 2 * lineH, rightWidth, lineH), zarnTr(coin->source), tinyFont, grey, rightAlign);

    if (multi) {
        const bool selected = m_controller.isSelected(coin->id);
        // Sits in the strip that checkWidth kept free. In the 400 px example the price column ends
        // at 356 and the mark runs from 362 to 386.
        const QRectF mark(card.right() - 12 - 24, card.center().y() - 12, 24, 24);
        ZarnKitIcons::paint(p, mark, selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                            selected ? ZarnKitStyle::color(ZarnKitStyle::kCyan) : grey, 22,
                            option.direction == Qt::RightToLeft);
    }
    p.restore();
}

// Uses the public catalogue as the source; the constructor below does the work and accepts any
// source.
ZarnUniversalCoinCatalogPage::ZarnUniversalCoinCatalogPage(ZarnCatalogMode mode, QSet<QString> heldSymbols,
                                                           ZarnBalanceMap balances, bool multiSelect, QWidget *parent)
    : ZarnUniversalCoinCatalogPage(mode, std::move(heldSymbols), std::move(balances), multiSelect,
                                   ZarnCoinPickerSource::withPublicCatalog(), parent)
{
}

ZarnUniversalCoinCatalogPage::ZarnUniversalCoinCatalogPage(ZarnCatalogMode mode, QSet<QString> heldSymbols,
                                                           ZarnBalanceMap balances, bool multiSelect,
                                                           ZarnCoinPickerSource source, QWidget *parent)
    : QWidget(parent),
      m_controller(new ZarnCoinPickerController(mode, std::move(heldSymbols), multiSelect, std::move(source), this)),
      m_model(new ZarnCoinPickerModel(this)), m_balances(std::move(balances))
{
    setObjectName(QStringLiteral("coin-picker-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Universal Coin Catalog"));
    page_style::applyDarkBackground(this);
    m_model->follow(m_controller);
    // One slot serves all three signals because refreshState() reads everything from the
    // controller and replaces a button only when what it shows has changed.
    connect(m_controller, &ZarnCoinPickerController::stateChanged, this, &ZarnUniversalCoinCatalogPage::refreshState);
    connect(m_controller, &ZarnCoinPickerController::visibleReset, this, &ZarnUniversalCoinCatalogPage::refreshState);
    connect(m_controller, &ZarnCoinPickerController::visibleAppended, this, &ZarnUniversalCoinCatalogPage::refreshState);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, [this] {
        if (m_search)
            m_search->setPlaceholderText(zarnTr(QStringLiteral("Coin adı, sembol veya sözleşme adresi ara...")));
        if (m_refresh)
            m_refresh->setToolTip(zarnTr(QStringLiteral("Kataloğu güncelle")));
        // Forgetting what the buttons show makes refreshState() create them again in the new
        // language. No selection count equals -1, and for the load-more button -1 also stands for
        // "no button", so nothing is created when there are no more pages.
        m_loadMoreShownAs = -1;
        m_confirmShownFor = -1;
        refreshState();
        // The rows translate their texts while painting, so a repaint is enough for them.
        if (m_list)
            m_list->viewport()->update();
    });
    build();
    // Started after build(), because refreshState() does nothing until the widgets exist.
    startPageLoad(false);
}

// The controller is a child object, deleted by the base class destructor after this body has run,
// so it can still be called here.
ZarnUniversalCoinCatalogPage::~ZarnUniversalCoinCatalogPage()
{
    // Answers that arrive after the page is gone change nothing.
    m_controller->dispose();
}

// Runs once. The closing refreshState() fills the info line, gives the refresh button its action
// and creates the footer buttons, which is why those are left blank or absent here.
void ZarnUniversalCoinCatalogPage::build()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    auto *content = new QWidget;
    content->setMaximumWidth(820);
    outer->addWidget(content, 1);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    // Back answers the opener with no coin.
    auto *bar = new ZarnAppBar(this, ZarnCoinPickerController::title(m_controller->mode()));
    bar->setOnBack([this] { leave(); });
    m_refresh = new ZarnGlassButton(QString(), QStringLiteral("refresh"), {}, 40);
    m_refresh->setObjectName(QStringLiteral("coin-picker-refresh-button"));
    m_refresh->setToolTip(zarnTr(QStringLiteral("Kataloğu güncelle")));
    m_refresh->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addTrailing(m_refresh);
    col->addWidget(bar);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("coin-picker-search-field"));
    m_search->setPlaceholderText(zarnTr(QStringLiteral("Coin adı, sembol veya sözleşme adresi ara...")));
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                           " border-radius: 12px; padding: 10px; font-size: 14px; }"));
    // Each edit starts a task that nobody waits for here, so typing is not held up by the search.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        zarnStartDetached(m_controller->setSearchText(t), QStringLiteral("coinPicker.search"));
    });
    col->addWidget(m_search);

    m_info = text(QString(), 12, QStringLiteral("coin-picker-info"), "#8FA3BF");
    ZarnGlassCard::Options cardOptions;
    cardOptions.inner = {14, 10, 14, 10};
    cardOptions.outer = {0, 0, 0, 0};
    cardOptions.wave = false;
    col->addWidget(new ZarnGlassCard(m_info, cardOptions));

    m_listStack = new QStackedWidget;
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("coin-picker-list"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ZarnCoinPickerRowDelegate(*m_model, *m_controller, m_balances, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection is off because the chosen coins live in the controller, and the
    // delegate draws their marks from there.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { selectRow(index.row()); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ZarnUniversalCoinCatalogPage::onScroll);
    auto *empty = text(zarnTr(QStringLiteral("Arama kriterinize uygun coin bulunamadı.")), 14,
                       QStringLiteral("coin-picker-empty"), "#8FA3BF");
    empty->setAlignment(Qt::AlignCenter);
    // The order matters: refreshState() switches by index, 0 for the list and 1 for the empty
    // notice.
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(empty);
    col->addWidget(m_listStack, 1);

    m_footer = new QVBoxLayout;
    m_footer->setSpacing(8);
    col->addLayout(m_footer);
    refreshState();
}

// With reset set to true, as from the refresh button, the catalogue is loaded anew; the first
// load, the load-more button and scrolling pass false to get the next page.
void ZarnUniversalCoinCatalogPage::startPageLoad(bool reset)
{
    zarnStartDetached(m_controller->loadNextPage(reset), QStringLiteral("coinPicker.page"));
}

void ZarnUniversalCoinCatalogPage::refreshState()
{
    // Signals can arrive before build() has created the widgets; m_info stands for all of them
    // here.
    if (!m_info)
        return;
    const ZarnCoinPickerController &c = *m_controller;
    m_info->setText(infoSentence(int(c.visible().size())));
    m_listStack->setCurrentIndex(c.showsEmptyNotice() ? 1 : 0);
    // While a page is loading the button gets an empty callback, so tapping it cannot start a
    // second load.
    if (m_refresh)
        m_refresh->setOnTap(c.pageLoading() ? ZarnKitButton::Callback() : [this] { startPageLoad(true); });

    // Kit buttons keep their label, so a changed label means a new button.
    const int loadMoreState = c.hasMore() ? (c.pageLoading() ? 1 : 0) : -1;
    // The state is 1 while a page loads, 0 when more can be fetched and -1 when there is no more.
    // A load that leaves more to fetch goes from 0 to 1 and back to 0, replacing the button twice;
    // one that reaches the end goes to -1 and only removes it.
    if (loadMoreState != m_loadMoreShownAs) {
        m_loadMoreShownAs = loadMoreState;
        if (m_loadMore) {
            // This can run as a result of a tap on the same button, so it is hidden now and
            // deleted later, not in the middle of its own handler. Without its name, a lookup
            // finds only the replacement.
            m_loadMore->setObjectName(QString());
            m_loadMore->hide();
            m_loadMore->deleteLater();
        }
        if (loadMoreState >= 0) {
            const bool loading = loadMoreState == 1;
            m_loadMore = new ZarnGlassButton(loading ? QStringLiteral("Yükleniyor...") : QStringLiteral("Daha Fazla Coin Yükle"),
                                             QString(), loading ? ZarnKitButton::Callback() : [this] { startPageLoad(false); });
            m_loadMore->setObjectName(QStringLiteral("coin-picker-load-more-button"));
            // Goes in at the front while the confirm button is appended, so their order holds
            // whichever of the two was replaced last.
            m_footer->insertWidget(0, m_loadMore);
        }
    }
    if (c.multiSelect()) {
        const int count = c.selectedCount();
        if (count != m_confirmShownFor) {
            m_confirmShownFor = count;
            if (m_confirm) {
                m_confirm->setObjectName(QString());
                m_confirm->hide();
                m_confirm->deleteLater();
            }
            // With nothing selected the button has no action and its label asks for a coin, so an
            // empty selection cannot be confirmed.
            if (count == 0) {
                m_confirm = new ZarnGlowButton(QString::fromUtf8("Eklemek için coin seçin"));
            } else {
                // The label's template "Seçilenleri Ekle ({0})" is in the bundle.
                const QString label = QString::fromUtf8("Seçilenleri Ekle (") + QString::number(count) + QLatin1Char(')');
                // The selection is read at the moment of the tap, not captured when the button is
                // made.
                m_confirm = new ZarnGlowButton(label, QString(), [this] { finish(m_controller->selected()); });
            }
            m_confirm->setObjectName(QStringLiteral("coin-picker-confirm-button"));
            m_footer->addWidget(m_confirm);
        }
        // The check marks are read from the controller while painting, so the rows are repainted
        // even when the count stays the same.
        if (m_list)
            m_list->viewport()->update();
    }
}

// Hands the controller the distance left to the end and lets it decide. With a maximum of 1000 and
// a value of 850, it is asked about 150 px.
void ZarnUniversalCoinCatalogPage::onScroll()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    if (m_controller->shouldLoadOnScroll(bar->maximum() - bar->value()))
        startPageLoad(false);
}

void ZarnUniversalCoinCatalogPage::selectRow(int row)
{
    const ZarnUniversalCoin *coin = m_model->coinAt(row);
    if (!coin || m_finished)
        return;
    zarnStartDetached(selectCoin(*coin), QStringLiteral("coinPicker.select"));
}

// The coin is taken by value because the function can be suspended while the network sheet is
// open, and the list it came from may change meanwhile. With multiple selection, tapping a coin
// that is already chosen removes it without asking for a network.
QCoro::Task<void> ZarnUniversalCoinCatalogPage::selectCoin(ZarnUniversalCoin coin)
{
    const bool multi = m_controller->multiSelect();
    if (multi && m_controller->isSelected(coin.id)) {
        m_controller->toggleSelected(coin);
        co_return;
    }
    if (coin.networks.size() > 1) {
        // The page may be destroyed during the wait. After resuming, members may be touched only
        // if self is still set; a page that has already reported its result, or a dismissed sheet,
        // also ends here with no change.
        QPointer<ZarnUniversalCoinCatalogPage> self(this);
        auto asking = pickNetwork(coin);
        const std::optional<QString> network = co_await std::move(asking);
        if (!self || self->m_finished || !network)
            co_return;
        const ZarnUniversalCoin copy = ZarnCoinPickerController::withNetwork(coin, *network);
        if (multi)
            m_controller->toggleSelected(copy);
        else
            finish({copy});
        co_return;
    }
    if (multi)
        m_controller->toggleSelected(coin);
    else
        finish({coin});
}

// Shows one row per network and waits for the sheet to close. Gives the tapped row's network, or
// nothing when the sheet was dismissed.
QCoro::Task<std::optional<QString>> ZarnUniversalCoinCatalogPage::pickNetwork(ZarnUniversalCoin coin)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("coin-picker-network-sheet"));
    auto *sheetCol = new QVBoxLayout(sheet);
    sheetCol->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    sheetCol->addWidget(scroll);
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setSpacing(10);
    scroll->setWidget(body);
    col->addWidget(text(zarnTrf(QString::fromUtf8("{0} ({1}) · Blockchain Ağı Seç"), {coin.name, coin.symbol}), 17,
                        QStringLiteral("coin-picker-network-heading")));
    col->addWidget(text(zarnTr(QString::fromUtf8("Aynı coin farklı blockchain ağlarında bulunabilir. Desteklenmeyen harici ağlarda gerçek işlem yürütülmez.")),
                        12, {}, "#8FA3BF"));

    // Shared between the row handlers and this coroutine, so the value stays valid whichever of
    // them is gone first.
    auto chosen = std::make_shared<std::optional<QString>>();
    QPointer<QWidget> guard(sheet);
    for (int i = 0; i < coin.networks.size(); ++i) {
        const QString network = coin.networks[i];
        // Decides only the wording and colour of the subtitle; a row for an external network can
        // still be chosen.
        const bool tradeable = ZarnUniversalCoinCatalogService::isNetworkTradeableOnTestnet(coin.symbol, network);
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("coin-picker-network-row-%1").arg(i));
        row->setAccessibleName(zarnTr(network));
        row->setMinimumHeight(58);
        row->setStyleSheet(QStringLiteral("QPushButton { background: #0B1626; border: 1px solid #2A4670; border-radius: 12px; }"
                                          " QPushButton:hover { background: #15294A; }"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 6, 10, 6);
        auto *badge = new ZarnIconBadge(QStringLiteral("hub"), 36);
        // Lets presses on the badge go through to the button it lies on; the labels below get the
        // same setting.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(badge);
        auto *texts = new QVBoxLayout;
        QLabel *name = text(zarnTr(network), 14, QStringLiteral("coin-picker-network-name"));
        name->setWordWrap(false);
        QLabel *subtitle = text(tradeable ? zarnTr(QString::fromUtf8("ZARN Testnet işlem destekli"))
                                          : zarnTr(QString::fromUtf8("Harici ağ · Katalog görünümü (Al/Sat kapalı)")),
                                12, QStringLiteral("coin-picker-network-subtitle"), tradeable ? "#22D3EE" : "#FBBF24");
        for (QLabel *l : {name, subtitle}) {
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(l);
        }
        rowLayout->addLayout(texts, 1);
        // The choice is stored before accept(), because closing the dialog is what lets the
        // waiting coroutine go on and read it. The dialog is found through the sheet's window, as
        // the sheet is created before the dialog that holds it.
        connect(row, &QPushButton::clicked, row, [chosen, guard, network] {
            *chosen = network;
            if (guard)
                if (auto *dialog = qobject_cast<QDialog *>(guard->window()))
                    dialog->accept();
        });
        col->addWidget(row);
    }
    col->addStretch(1);
    // The sheet may take up to 78 percent of the window's height, but its limit does not go below
    // 200 px. For a window 800 px high the limit is 624, and the scroll area asks for its
    // content's height up to 584. For one 200 px high, the two values are 200 and 160.
    const int limit = int(window()->height() * 0.78);
    sheet->setMaximumHeight(qMax(200, limit));
    scroll->setMinimumHeight(qMin(body->sizeHint().height(), qMax(160, limit - 40)));

    auto shown = ZarnBottomSheet::showModal(this, sheet);
    const int result = co_await std::move(shown);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    std::optional<QString> out = *chosen;
    co_return out;
}

// The flag is set before the signal goes out, because a receiver may close the page at once, and
// closeEvent() would then come back here and report a second, empty result.
void ZarnUniversalCoinCatalogPage::finish(std::vector<ZarnUniversalCoin> coins)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(std::move(coins));
}

void ZarnUniversalCoinCatalogPage::leave() { finish({}); }

// Closing the page counts as going back. After a coin has been reported, leave() has no further
// effect.
void ZarnUniversalCoinCatalogPage::closeEvent(QCloseEvent *event)
{
    leave();
    QWidget::closeEvent(event);
}

} // namespace zarn
