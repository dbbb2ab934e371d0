/*
 * Shows the pools as searchable cards and opens bottom sheets to add liquidity, remove it or
 * create a pool. Each sheet asks the controller for a fresh quote whenever an input changes, and
 * its confirm button starts a coroutine that closes the sheet if the step succeeds. A controller
 * change rebuilds the cards alone, and a language change rebuilds the whole view, with the search
 * text and chosen tab kept in members. Pools are named by their index in the controller's list.
 * Since coroutines can outlast widgets, they hold guarded pointers and check them after waiting.
 */
#include "markets/ui/liquidity_pools_view.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "wallet/ui/coin_logo.h"
#include "wallet/ui/page_style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Sets both the size of a coin tile's logo and, with an added margin, the room that the tile's
// text leaves for it.
constexpr int kTileLogoSize = 32;

// Writes a dot and no thousands separators whatever the language, so fixed(1234.5, 2) gives
// 1234.50. With 0 decimals it rounds: 12.7 becomes 13. The cards' reserves use the language-aware
// helpers instead.
QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Plain text keeps markup characters in a symbol or pool id visible as they are. The label has no
// parent until a layout or card takes it.
QLabel *text(const QString &t, int px = 14, const QString &name = {})
{
    QLabel *l = pageText(t, px);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A value given here counts as unmodified in Qt's terms. The create sheet depends on that to tell
// its own suggestion from an amount the user typed.
QLineEdit *amountField(const QString &name, const QString &value)
{
    auto *f = new QLineEdit(value);
    f->setObjectName(name);
    // Chooses the keyboard only; the text reaches the controller unchecked by the field.
    f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                    " border-radius: 10px; padding: 8px; font-size: 15px; }"));
    return f;
}

QPushButton *actionButton(const QString &label, const QString &name)
{
    auto *b = new QPushButton(label);
    b->setObjectName(name);
    b->setMinimumHeight(46);
    // The disabled colours matter for the create sheet, whose confirm button is switched off while
    // the chosen pair is closed.
    b->setStyleSheet(QStringLiteral("QPushButton { background: #22D3EE; color: #04121F; border: none; border-radius: 12px;"
                                    " font-weight: 700; font-size: 15px; }"
                                    " QPushButton:disabled { background: #24405F; color: #7E93AD; }"));
    return b;
}

// Finds the dialog through the content's top-level window. Content that does not stand in a
// QDialog is left alone.
void closeSheet(QWidget *content)
{
    if (auto *dialog = qobject_cast<QDialog *>(content->window()))
        dialog->accept();
}

// Escape leaves the sheet open while its step runs: the step's end closes it or says
// why not.
struct SheetHeld {
    // Looks up the sheet that surrounds the content. When there is none the pointer is null, and
    // both the hold and the release are skipped.
    explicit SheetHeld(QWidget *content) : sheet(ZarnBottomSheet::around(content))
    {
        if (sheet)
            sheet->hold();
    }
    // Runs however the coroutine that owns this object ends, so a failed step also gives the sheet
    // back to the user.
    ~SheetHeld()
    {
        if (sheet)
            sheet->release();
    }
    // A guarded pointer, because the sheet can be destroyed while the step is still waiting; the
    // destructor then finds null.
    QPointer<ZarnBottomSheet> sheet;
};

// The parameters are taken by value because the coroutine is suspended after the click handler has
// returned; references to its temporaries would dangle. The two QPointers turn null if their
// objects are destroyed meanwhile.
QCoro::Task<void> addThenClose(QPointer<ZarnLiquidityPoolsController> c, QPointer<QWidget> sheet, int index,
                               QString amount, double ratio)
{
    if (!c)
        co_return;
    // Declared before the step starts and kept to the end of the coroutine, so the hold covers the
    // whole wait and the closing of the sheet.
    const SheetHeld held(sheet);
    auto task = c->addLiquidity(index, amount, ratio);
    const bool done = co_await std::move(task);
    // A step that did not succeed leaves the sheet open with its input, so the user can change it
    // and try again. The sheet is checked again because it may have gone during the wait.
    if (done && sheet)
        closeSheet(sheet);
}

// Works as addThenClose does, but takes a percentage from 10 to 100, not a fraction: the slider at
// 3 arrives as 30.0.
QCoro::Task<void> removeThenClose(QPointer<ZarnLiquidityPoolsController> c, QPointer<QWidget> sheet, int index,
                                  double percentage)
{
    if (!c)
        co_return;
    const SheetHeld held(sheet);
    auto task = c->removeLiquidity(index, percentage);
    const bool done = co_await std::move(task);
    // The sheet stays open when the removal did not go through, with the slider where the user
    // left it.
    if (done && sheet)
        closeSheet(sheet);
}

// The coins are copies, so picking another coin in the sheet while the pool is being created does
// not alter the request under way.
QCoro::Task<void> createThenClose(QPointer<ZarnLiquidityPoolsController> c, QPointer<QWidget> sheet,
                                  ZarnUniversalCoin first, ZarnUniversalCoin second, QString a, QString b)
{
    if (!c)
        co_return;
    const SheetHeld held(sheet);
    auto task = c->createPool(first, second, a, b);
    const bool done = co_await std::move(task);
    if (done && sheet)
        closeSheet(sheet);
}

// Which of the sheet's two coins a tile replaces, and the sheet's state that a pick changes.
struct CreateSheetState {
    // Shared by the sheet's handlers, which read the coins when they run and so see the latest
    // pick.
    ZarnUniversalCoin first;
    ZarnUniversalCoin second;
    // Taken once when the sheet opens and given to the picker on each pick.
    QStringList held;
    std::function<void()> refresh;
    // A coin was picked for that side: its field follows, unless the user typed there.
    std::function<void(bool first)> picked;
};

// Waits for the user to choose a coin, stores it on the chosen side and updates the sheet. The
// shared pointer keeps the state alive during the wait, even if the sheet and its connections go.
QCoro::Task<void> pickInto(ZarnLiquidityPoolsView::PickCoin pick, ZarnCatalogMode mode, QStringList held,
                           QPointer<QWidget> sheet, std::shared_ptr<CreateSheetState> state, bool first)
{
    // With no picker set, a click on a tile does nothing.
    if (!pick)
        co_return;
    auto task = pick(mode, held);
    const std::optional<ZarnUniversalCoin> coin = co_await std::move(task);
    // No coin means that nothing was picked, and the old one stays. The sheet must still exist,
    // because picked and refresh write to its widgets through plain pointers.
    if (!coin || !sheet)
        co_return;
    (first ? state->first : state->second) = *coin;
    // Comes before refresh so that the quote is worked out from the newly suggested amount. The
    // refresh below is still needed when the field keeps its text, since no textChanged is sent
    // then.
    if (state->picked)
        state->picked(first);
    state->refresh();
}

} // namespace

ZarnLiquidityPoolsView::ZarnLiquidityPoolsView(ZarnBalanceMap &balances, ZarnLiquidityPoolRecords &records,
                                               Confirm confirm, Notify notify, Activity onActivity, QWidget *parent)
    : QWidget(parent),
      m_controller(new ZarnLiquidityPoolsController(balances, records, std::move(confirm), std::move(notify),
                                                    std::move(onActivity), this))
{
    setObjectName(QStringLiteral("liquidity-pools-view"));
    setAccessibleName(QStringLiteral("ZARN Zarn Liquidity Pools View"));
    page_style::applyDarkBackground(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A change rebuilds just the cards, so the search field keeps its focus and cursor while pools
    // are updated.
    connect(m_controller, &ZarnLiquidityPoolsController::changed, this, &ZarnLiquidityPoolsView::rebuildList);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnLiquidityPoolsView::build);
    build();
}

// Replaces the whole content in the layout that the constructor installed. It runs once at
// construction and again on each language change.
void ZarnLiquidityPoolsView::build()
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    while (QLayoutItem *item = outer->takeAt(0)) {
        // Deletion waits for the event loop, so a widget whose signal is still being handled is
        // not destroyed under it.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // No scroll area of its own: the page it stands on scrolls it (one scroll area per page).
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("liquidity-pools-content"));
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    outer->addWidget(content);

    auto *headerBox = new QWidget;
    auto *header = new QVBoxLayout(headerBox);
    header->addWidget(text(zarnTr(QStringLiteral("Likidite Havuzları")), 20));
    header->addWidget(text(zarnTr(QStringLiteral("Sabit takas komisyonu %0,08 · LP ekleme: 0 · LP çıkarma: 0 · Minimum LP kilidi: 1000 · Değiştirme yetkisi yok.")), 12));
    QLabel *warning = text(zarnTr(QStringLiteral("Likidite Riski & Geçici Kayıp (Impermanent Loss) Uyarısı: Havuz varlık fiyatları değiştikçe geçici kayıp oluşabilir; sabit/garantili getiri veya APR/APY taahhüdü yoktur. Bireysel LP payı mülkiyeti yalnızca cüzdan sahibine aittir.")),
                           12, QStringLiteral("lp-impermanent-loss-warning-banner"));
    warning->setStyleSheet(QStringLiteral("color: #FBBF24; background: rgba(251,191,36,0.10); border-radius: 10px; padding: 8px;"));
    header->addWidget(warning);
    auto *create = new ZarnGlowButton(QStringLiteral("Havuz Oluştur"), {}, [this] { openCreatePoolSheet(); });
    create->setObjectName(QStringLiteral("create-liquidity-pool-button"));
    header->addWidget(create);
    auto *headerCard = new ZarnGlassCard(headerBox);
    headerCard->setObjectName(QStringLiteral("liquidity-pools-header"));
    page->addWidget(headerCard);

    // Starts from the remembered search, so a language change keeps the filter. The signal is
    // connected afterwards, so this first text triggers no rebuild.
    auto *search = new QLineEdit(m_search);
    search->setObjectName(QStringLiteral("pool-search-field"));
    search->setPlaceholderText(zarnTr(QStringLiteral("Havuz ara (örn. ZARN, USDT, BTC)...")));
    search->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                         " border-radius: 12px; padding: 10px; }"));
    connect(search, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_search = t;
        rebuildList();
    });
    page->addWidget(search);

    QStringList segments;
    segments << QStringLiteral("Mevcut Havuzlar") << QStringLiteral("Havuzlarım");
    // The callback needs the tabs, but it has to be written before they exist. It therefore
    // captures a shared cell that is filled right after construction, and the guarded pointer in
    // it becomes null when the tabs are deleted.
    auto cell = std::make_shared<QPointer<ZarnSegmentedTabs>>();
    auto *tabs = new ZarnSegmentedTabs(segments, m_showMyPools ? 1 : 0, [this, cell](int i) {
        // Index 1 is the user's own pools and index 0 the full list, matching the order of the
        // segments above.
        m_showMyPools = i == 1;
        if (*cell)
            (*cell)->setSelectedIndex(i);
        rebuildList();
    });
    *cell = tabs;
    tabs->setObjectName(QStringLiteral("pool-segment-tabs"));
    page->addWidget(tabs);

    auto *cards = new QWidget;
    cards->setObjectName(QStringLiteral("pool-cards"));
    // From here rebuildList writes to the new layout; the previous one goes with the old content.
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    page->addWidget(cards);
    page->addStretch(1);
    rebuildList();
}

// Discards the cards and makes them again from the controller's pools, using the current search
// and tab. It runs on a controller change, a keystroke in the search, a tab switch and at the end
// of build.
void ZarnLiquidityPoolsView::rebuildList()
{
    // Nothing to fill before the first build has made the card layout.
    if (!m_cards)
        return;
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Gives indices into the controller's full pool list, not positions among the cards. If the
    // filter leaves just the third pool, it holds 2, and that card's buttons open pool 2.
    const auto shown = m_controller->visiblePools(m_search, m_showMyPools);
    if (shown.empty()) {
        auto *card = new ZarnGlassCard(text(zarnTr(QStringLiteral("Seçili filtrede havuz bulunamadı. Mevcut havuzlara likidite ekleyebilir veya yeni havuz oluşturabilirsiniz.")), 13));
        card->setObjectName(QStringLiteral("pool-empty-card"));
        m_cards->addWidget(card);
        return;
    }
    for (int index : shown) {
        // The reference serves this one pass of the loop. The buttons below capture the index
        // instead, because a reference into the list could be stale by the time they are pressed.
        const ZarnUserPoolRecord &r = m_controller->pools()[size_t(index)];
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        auto *top = new QHBoxLayout;
        top->addWidget(new CoinLogo(r.tokenA, 32));
        top->addWidget(new CoinLogo(r.tokenB, 32));
        top->addWidget(text(r.tokenA + QStringLiteral(" / ") + r.tokenB, 16, QStringLiteral("pool-card-pair")), 1);
        col->addLayout(top);
        col->addWidget(text(zarnTrf(QStringLiteral("Toplam likidite: {0} LP"), {fixed(r.totalLiquidity, 0)}), 12,
                            QStringLiteral("pool-card-total")));
        col->addWidget(text(zarnTr(QStringLiteral("Havuz Rezervleri")), 12));
        // Amounts and the share as the active language writes them, each coin with its own places.
        col->addWidget(text(zarnCoinAmount(r.reserveA, r.tokenA) + QStringLiteral(" · ") + zarnCoinAmount(r.reserveB, r.tokenB), 13,
                            QStringLiteral("pool-card-reserves")));
        col->addWidget(text(zarnTrf(QStringLiteral("Havuzdaki payım: {0}"), {zarnPercent(ZarnLiquidityPoolsController::sharePercent(r), 2)}),
                            13, QStringLiteral("pool-card-share")));
        col->addWidget(text(zarnTr(QStringLiteral("Komisyon: %0,08")), 12));
        auto *buttons = new QHBoxLayout;
        auto *add = new ZarnGlowButton(QStringLiteral("Likidite Ekle"), {}, [this, index] { openAddLiquiditySheet(index); }, 44);
        // The pool id in the object name tells apart the buttons of different cards, and stays the
        // same when filtering moves a card.
        add->setObjectName(QStringLiteral("pool-add-liquidity-button-") + r.poolId);
        auto *remove = new ZarnGlassButton(QStringLiteral("Likidite Çıkar"), {}, [this, index] { openRemoveLiquiditySheet(index); }, 44);
        remove->setObjectName(QStringLiteral("pool-remove-liquidity-button-") + r.poolId);
        remove->alignBarWith(*add); // level with the glowing button beside it
        buttons->addWidget(add);
        buttons->addWidget(remove);
        col->addLayout(buttons);
        auto *card = new ZarnGlassCard(box);
        card->setObjectName(QStringLiteral("pool-card-") + r.poolId);
        m_cards->addWidget(card);
    }
}

// Stays suspended while the sheet is up. The open methods start it detached and return at once, so
// the view goes on handling events.
QCoro::Task<void> ZarnLiquidityPoolsView::showSheet(QWidget *content)
{
    auto shown = ZarnBottomSheet::showModal(this, content);
    co_await std::move(shown);
}

// Builds the sheet around one pool and shows it. The index is used again for each quote and for
// the step itself, so it must go on naming the same pool while the sheet is open.
void ZarnLiquidityPoolsView::openAddLiquiditySheet(int index)
{
    // A copy, because the sheet's labels use the symbols long after this method has returned,
    // while the controller's list may change.
    const ZarnUserPoolRecord r = m_controller->pools()[size_t(index)];
    // Read once and passed both to the quote and to the step, so the amount added for the second
    // coin follows the ratio the user was shown.
    const double ratio = m_controller->addRatio(index);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("add-liquidity-sheet"));
    auto *col = new QVBoxLayout(sheet);
    col->addWidget(text(r.tokenA + QStringLiteral(" / ") + r.tokenB + QStringLiteral(" · ") + zarnTr(QStringLiteral("Likidite Ekle")), 18));
    QLabel *available = text({}, 12, QStringLiteral("add-liquidity-available"));
    col->addWidget(available);
    col->addWidget(text(zarnTrf(QStringLiteral("Eklenecek {0} miktarı"), {r.tokenA}), 12));
    QLineEdit *field = amountField(QStringLiteral("add-liquidity-amount-field"), QStringLiteral("50"));
    col->addWidget(field);
    QLabel *matching = text({}, 13, QStringLiteral("add-liquidity-matching"));
    col->addWidget(matching);
    col->addWidget(text(zarnTr(QStringLiteral("LP ekleme ücreti: 0 · Getiri oranı garanti edilmez.")), 12));
    QPushButton *confirm = actionButton(zarnTr(QStringLiteral("Likidite Ekle")), QStringLiteral("add-liquidity-confirm-button"));
    col->addWidget(confirm);

    QPointer<ZarnLiquidityPoolsController> controller = m_controller;
    // Captures the widgets as plain pointers. That holds because the sheet owns them and is also
    // the context of the connection, which ends with it; the controller is not the sheet's, so it
    // is guarded.
    auto refresh = [controller, index, ratio, r, available, matching, field] {
        if (!controller)
            return;
        const auto q = controller->quoteAdd(index, field->text(), ratio);
        available->setText(zarnTrf(QStringLiteral("Kullanılabilir: {0} {1} · {2} {3}"),
                                   {fixed(q.balanceA, 2), r.tokenA, fixed(q.balanceB, 4), r.tokenB}));
        // {0} stands twice in the template and {1} between them, so a quote of 12.5 USDT fills in
        // USDT, 12.5000 and USDT again.
        matching->setText(zarnTrf(QStringLiteral("Eşleşen {0}: {1} {0}"), {r.tokenB, fixed(q.amountB, 4)}));
    };
    connect(field, &QLineEdit::textChanged, sheet, refresh);
    // Connecting does not emit the signal, so the starting amount is quoted by hand once.
    refresh();
    QPointer<QWidget> guard = sheet;
    // The amount is read at the click and copied into the coroutine; typing afterwards does not
    // change the running step.
    connect(confirm, &QPushButton::clicked, sheet, [controller, guard, index, ratio, field] {
        zarnStartDetached(addThenClose(controller, guard, index, field->text(), ratio), QStringLiteral("pools.add"));
    });
    m_addSheet = sheet;
    zarnStartDetached(showSheet(sheet), QStringLiteral("pools.addSheet"));
}

// Builds the removal sheet for one pool. Without a share it holds only a title and a note, so
// there is no slider and nothing to confirm.
void ZarnLiquidityPoolsView::openRemoveLiquiditySheet(int index)
{
    const ZarnUserPoolRecord r = m_controller->pools()[size_t(index)];
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("remove-liquidity-sheet"));
    auto *col = new QVBoxLayout(sheet);
    col->addWidget(text(r.tokenA + QStringLiteral(" / ") + r.tokenB + QStringLiteral(" · ") + zarnTr(QStringLiteral("Likidite Çıkar")), 18));
    // Written as a negation so that a value that is not a number also counts as having no share,
    // along with zero and negatives.
    if (!(r.userLp > 0)) {
        col->addWidget(text(zarnTr(QStringLiteral("Bu havuzda henüz likidite payınız bulunmuyor.")), 13, QStringLiteral("remove-liquidity-empty")));
    } else {
        QLabel *percent = text({}, 13, QStringLiteral("remove-liquidity-percentage"));
        col->addWidget(percent);
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("remove-liquidity-slider"));
        // The lower end of 1 means that a removal of 0 % cannot be chosen.
        slider->setRange(1, 10); // tenths: 10 % to 100 %
        slider->setPageStep(1);
        // Starts at half the share: 5 steps are 50 %. The signal is connected further down, so
        // this sends no quote.
        slider->setValue(5);
        col->addWidget(slider);
        QLabel *out = text({}, 13, QStringLiteral("remove-liquidity-return"));
        col->addWidget(out);
        col->addWidget(text(zarnTr(QStringLiteral("LP çıkarma ücreti: 0")), 12));
        QPushButton *confirm = actionButton(zarnTr(QStringLiteral("Likidite Çıkar")), QStringLiteral("remove-liquidity-confirm-button"));
        col->addWidget(confirm);
        QPointer<ZarnLiquidityPoolsController> controller = m_controller;
        auto refresh = [controller, index, r, slider, percent, out] {
            if (!controller)
                return;
            // Steps become percent here and again in the confirm handler. The two must change
            // together, or the user would confirm another share than the one quoted.
            const double pct = slider->value() * 10.0;
            const auto q = controller->quoteRemove(index, pct);
            // The first % is literal and the braces are replaced, so step 5 reads %50 after the
            // caption.
            percent->setText(zarnTrf(QStringLiteral("Çıkarılacak oran: %{0}"), {fixed(pct, 0)}));
            out->setText(zarnTrf(QStringLiteral("Geri alınacak: {0} {1} + {2} {3}"), {fixed(q.outA, 2), r.tokenA, fixed(q.outB, 4), r.tokenB}));
        };
        connect(slider, &QSlider::valueChanged, sheet, refresh);
        refresh();
        QPointer<QWidget> guard = sheet;
        connect(confirm, &QPushButton::clicked, sheet, [controller, guard, index, slider] {
            zarnStartDetached(removeThenClose(controller, guard, index, slider->value() * 10.0), QStringLiteral("pools.remove"));
        });
    }
    m_removeSheet = sheet;
    zarnStartDetached(showSheet(sheet), QStringLiteral("pools.removeSheet"));
}

// Builds the sheet in which two coins and their starting amounts are chosen. The handlers share
// one state object: a pick changes its coins, picked adjusts the amount field, and refresh
// rewrites the tiles, hints, warning and confirm button from a new quote.
void ZarnLiquidityPoolsView::openCreatePoolSheet()
{
    auto state = std::make_shared<CreateSheetState>();
    state->first = ZarnLiquidityPoolsController::defaultCoin(QStringLiteral("ZARN"));
    state->second = ZarnLiquidityPoolsController::defaultCoin(QStringLiteral("USDT"));
    state->held = m_controller->heldSymbols();
    // Never more than the wallet holds.
    m_initialA = m_controller->suggestedCreateAmount(state->first.symbol);
    m_initialB = m_controller->suggestedCreateAmount(state->second.symbol);

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("pool-create-sheet"));
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    sheetLayout->addWidget(scroll);
    auto *body = new QWidget;
    page_style::applyDarkBackground(body);
    auto *col = new QVBoxLayout(body);
    scroll->setWidget(body);
    const QWidget *host = window();
    // The sheet may take 88 % of the window's height, and the scroll area asks for 560 px or 40 px
    // less than that, whichever is smaller. A window 700 high gives a limit of 616 and a minimum
    // of 560; one 600 high gives 528 and 488.
    scroll->setMinimumHeight(qMin(560, int(host->height() * 0.88) - 40));
    sheet->setMaximumHeight(int(host->height() * 0.88));

    col->addWidget(text(zarnTr(QStringLiteral("Yeni Likidite Havuzu Oluştur")), 18));
    col->addWidget(text(zarnTrf(QStringLiteral("Ortak varlık kataloğundaki tüm coinleri seçebilirsiniz. İlk havuzda en az 1000 LP kilitlenir; LP "
                                               "ekleme ve çıkarma ücreti 0, sabit takas komisyonu {0}."),
                                {zarnPercent(0.08, 2)}),
                        12));

    auto tile = [](const QString &key) {
        auto *b = new QPushButton;
        b->setObjectName(key);
        // The coin's logo stands in the room left of the text.
        b->setStyleSheet(QStringLiteral("QPushButton { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                        " border-radius: 12px; padding: 10px 10px 10px %1px; text-align: left; font-size: 13px; }")
                             .arg(kTileLogoSize + 22));
        auto *row = new QHBoxLayout(b);
        // The 12 px margin and the 32 px logo end at 44. The text's left padding is 32 + 22 = 54,
        // which leaves 10 px between them.
        row->setContentsMargins(12, 0, 0, 0);
        row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return b;
    };
    // The tile's logo follows its coin; a logo of the same coin stays (its picture may be on its way).
    const auto showTileLogo = [](QPushButton *tileButton, const QString &symbol) {
        // The logo is found again by a name made from its tile's, so the tiles keep no separate
        // pointers to their logos.
        const QString name = tileButton->objectName() + QStringLiteral("-logo");
        auto *logo = tileButton->findChild<CoinLogo *>(name, Qt::FindDirectChildrenOnly);
        if (logo && logo->ticker() == symbol)
            return;
        // Deleted at once and not later, so the old logo leaves the row before the new one is
        // added. On the first call there is none, and deleting null does nothing.
        delete logo;
        logo = new CoinLogo(symbol, kTileLogoSize, tileButton);
        logo->setObjectName(name);
        // Clicks on the logo go through to the button beneath, so the whole tile opens the picker.
        logo->setAttribute(Qt::WA_TransparentForMouseEvents);
        tileButton->layout()->addWidget(logo);
    };
    QPushButton *firstTile = tile(QStringLiteral("pool-first-coin-selector"));
    QPushButton *secondTile = tile(QStringLiteral("pool-second-coin-selector"));
    col->addWidget(firstTile);
    col->addWidget(secondTile);
    QLabel *warning = text({}, 12, QStringLiteral("pool-eligibility-warning"));
    warning->setStyleSheet(QStringLiteral("color: #FBBF24; background: rgba(251,191,36,0.10); border-radius: 10px; padding: 8px;"));
    col->addWidget(warning);
    QLabel *labelA = text({}, 12);
    QLineEdit *fieldA = amountField(QStringLiteral("pool-amount-a-field"), m_initialA);
    QLabel *hintA = text({}, 11, QStringLiteral("pool-amount-a-hint"));
    QLabel *labelB = text({}, 12);
    QLineEdit *fieldB = amountField(QStringLiteral("pool-amount-b-field"), m_initialB);
    QLabel *hintB = text({}, 11, QStringLiteral("pool-amount-b-hint"));
    for (QWidget *w : {static_cast<QWidget *>(labelA), static_cast<QWidget *>(fieldA), static_cast<QWidget *>(hintA),
                       static_cast<QWidget *>(labelB), static_cast<QWidget *>(fieldB), static_cast<QWidget *>(hintB)})
        col->addWidget(w);
    auto *infoBox = new QWidget;
    auto *info = new QVBoxLayout(infoBox);
    QLabel *ratio = text({}, 13, QStringLiteral("pool-ratio-text"));
    QLabel *share = text({}, 13, QStringLiteral("pool-estimated-share"));
    info->addWidget(ratio);
    info->addWidget(share);
    info->addWidget(text(zarnTr(QStringLiteral("LP Ekleme Ücreti: %0 · LP Çıkarma Ücreti: %0 · Sabit Takas Komisyonu: %0,08")), 12));
    col->addWidget(new ZarnGlassCard(infoBox));
    // Has no text yet; refresh writes one that depends on whether the pair is open.
    QPushButton *confirm = actionButton({}, QStringLiteral("pool-create-confirm-button"));
    col->addWidget(confirm);

    QPointer<ZarnLiquidityPoolsController> controller = m_controller;
    QPointer<ZarnLiquidityPoolsView> self = this;
    // The function is stored inside the state it uses. A shared pointer captured here would make
    // the state own itself and never be freed, so it holds a weak one and locks it on each call.
    state->refresh = [self, controller, state = std::weak_ptr<CreateSheetState>(state), firstTile, secondTile, showTileLogo, warning,
                      labelA, fieldA, hintA, labelB, fieldB, hintB, ratio, share, confirm] {
        const auto st = state.lock();
        if (!controller || !self || !st)
            return;
        // Keeps the members in step with the fields as the user types.
        self->m_initialA = fieldA->text();
        self->m_initialB = fieldB->text();
        const auto q = controller->quoteCreate(st->first, st->second, fieldA->text(), fieldB->text());
        // Line by line; a network name the catalogue keeps in Turkish is translated.
        const auto tileText = [](const QString &label, const ZarnUniversalCoin &c, double balance) {
            // Four lines joined by line breaks: the caption, symbol with name, network with
            // balance, and asset id with the arrow. The name and id are shown as the catalogue
            // gives them.
            return QStringList{zarnTr(label), c.symbol + QStringLiteral(" · ") + c.name,
                               zarnTrf(QStringLiteral("{0} · Bakiye: {1}"), {zarnTr(c.selectedNetwork), zarnCoinNumber(balance, c.symbol)}),
                               QStringLiteral("ID: ") + c.canonicalAssetId() + QStringLiteral("   ▾")}
                .join(QLatin1Char('\n'));
        };
        firstTile->setText(tileText(QStringLiteral("Birinci Coin"), st->first, q.balanceA));
        secondTile->setText(tileText(QStringLiteral("İkinci Coin"), st->second, q.balanceB));
        showTileLogo(firstTile, st->first.symbol);
        showTileLogo(secondTile, st->second.symbol);
        // The warning appears just when the quote says that the pair is closed, the same condition
        // that disables the confirm button below.
        warning->setVisible(q.closed);
        // The eligibility rule keeps its message in Turkish.
        warning->setText(q.exists ? zarnTrf(QStringLiteral("Bu varlık çifti ({0}) için zaten aktif bir havuz mevcut."), {q.pairId})
                                  : zarnTr(q.warning));
        labelA->setText(zarnTrf(QStringLiteral("{0} miktarı"), {st->first.symbol}));
        labelB->setText(zarnTrf(QStringLiteral("{0} miktarı"), {st->second.symbol}));
        hintA->setText(zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), {zarnCoinNumber(q.balanceA, st->first.symbol), st->first.symbol}));
        hintB->setText(zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), {zarnCoinNumber(q.balanceB, st->second.symbol), st->second.symbol}));
        // A valid ratio is shown as it stands. Otherwise the field carries a message in its place,
        // and that goes through translation.
        ratio->setText(zarnTrf(QStringLiteral("Başlangıç Fiyat Oranı: {0}"), {q.ratioValid ? q.ratioText : zarnTr(q.ratioText)}));
        share->setText(zarnTrf(QStringLiteral("Minimum Likidite Kilidi: 1000 LP · Tahmini LP Payınız: {0} LP"), {fixed(q.estimatedShare, 2)}));
        // Re-evaluated on each pick and edit, so the button comes back as soon as the user chooses
        // an open pair.
        confirm->setEnabled(!q.closed);
        confirm->setText(q.closed ? zarnTr(QStringLiteral("Bu Çift İçin Havuz Kapalı")) : zarnTr(QStringLiteral("Havuz Oluştur")));
    };
    // Holds the state weakly for the same reason as refresh, since it is stored in the state too.
    state->picked = [controller, state = std::weak_ptr<CreateSheetState>(state), fieldA, fieldB](bool first) {
        const auto st = state.lock();
        if (!controller || !st)
            return;
        QLineEdit *field = first ? fieldA : fieldB;
        // isModified turns true when the user edits the field, and setText puts it back to false.
        // A suggested amount therefore keeps following later picks, while a typed one is left
        // alone.
        if (!field->isModified())
            field->setText(controller->suggestedCreateAmount(first ? st->first.symbol : st->second.symbol));
    };
    // setText emits this signal as well, so an amount suggested by picked is quoted without a
    // further call.
    connect(fieldA, &QLineEdit::textChanged, sheet, [state] { state->refresh(); });
    connect(fieldB, &QLineEdit::textChanged, sheet, [state] { state->refresh(); });
    QPointer<QWidget> guard = sheet;
    // Copied as the sheet opens, so the handlers do not reach back into the view for it.
    const PickCoin pick = m_pickCoin;
    connect(firstTile, &QPushButton::clicked, sheet, [pick, state, guard] {
        zarnStartDetached(pickInto(pick, ZarnCatalogMode::selectForPoolFirst, state->held, guard, state, true),
                          QStringLiteral("pools.pickFirst"));
    });
    // The false sends the pick to the second coin. The picker is also told which side it is
    // choosing for.
    connect(secondTile, &QPushButton::clicked, sheet, [pick, state, guard] {
        zarnStartDetached(pickInto(pick, ZarnCatalogMode::selectForPoolSecond, state->held, guard, state, false),
                          QStringLiteral("pools.pickSecond"));
    });
    // Coins and amounts are read at the click, so the request matches what the sheet shows at that
    // moment.
    connect(confirm, &QPushButton::clicked, sheet, [controller, guard, state, fieldA, fieldB] {
        zarnStartDetached(createThenClose(controller, guard, state->first, state->second, fieldA->text(), fieldB->text()),
                          QStringLiteral("pools.create"));
    });
    // The sheet's connections hold the state; it goes when the sheet does.
    state->refresh();
    m_createSheet = sheet;
    // Shown last, once the first refresh has filled the tiles and labels, so the sheet does not
    // appear with blank fields.
    zarnStartDetached(showSheet(sheet), QStringLiteral("pools.createSheet"));
}

} // namespace zarn
