/*
 * Drives the liquidity pools view through its real widgets: tests click buttons found by object
 * name, enter amounts, then read back labels, balances and pool records. The fixture gives the
 * view its balances and records together with callbacks that log questions, notices and
 * activities, so an action can be followed from click to wallet. Sheets open and close through the
 * event loop, which is why flush() runs between an action and the look at its result. A test that
 * needs an existing share writes it into the records and calls changed() on the controller before
 * it opens a sheet.
 */
#include "markets/ui/liquidity_pools_view.h"

#include "frame/kit/keyboard.h"
#include "frame/kit/segmented_tabs.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "support/async.h"
#include "wallet/ui/coin_logo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include "frame/l10n/locale.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"

namespace zarn::test {
namespace {

// Decodes as UTF-8 because the expected texts contain Turkish letters and the middle dot, which a
// Latin-1 conversion would garble.
QString s(const char *text) { return QString::fromUtf8(text); }

class LiquidityPoolsViewTest : public ::testing::Test {
protected:
    // The view gets the window as its parent, so the window owns it and the tests need no cleanup.
    // The window is shown here because the visibility checks later on depend on it.
    void SetUp() override
    {
        window.resize(480, 960);
        // The question is logged before the answer is given, so a declined action leaves a title
        // too. The answer is read through this at the moment of the call, so a test can change it
        // between two clicks. Nothing is awaited inside, so the reply is ready as soon as the view
        // asks.
        auto confirm = [this](QString title, QString message) -> QCoro::Task<bool> {
            titles << title;
            messages << message;
            co_return answer;
        };
        view = new ZarnLiquidityPoolsView(
            balances, records, confirm, [this](QString m) { notices << m; },
            [this](QString k, QString, QString, QString, double) { activities << k; }, &window);
        view->resize(window.size());
        window.show();
        flush();
    }
    // Handles pending events first and deferred deletions second. processEvents() alone does not
    // carry out a deleteLater() posted outside a running event loop, so a closed sheet could
    // otherwise still be found as a child of the view.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Records a failure when the name is missing but still returns null, since an ASSERT cannot be
    // used in a function that returns a value. Callers that use the result directly rely on the
    // widget being there; use findChild() where absence is the expected outcome.
    template <typename T = QWidget>
    T *find(QObject *root, const QString &name)
    {
        T *w = root->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Lists the pool cards in the order of the widget tree, and includes the empty card, so a
    // search without a hit would show up by name instead of as an empty list.
    QStringList cardIds()
    {
        QStringList out;
        for (auto *w : view->findChildren<QWidget *>()) {
            // The prefix goes as far as ZARN to leave out labels inside a card, such as
            // pool-card-share and pool-card-reserves, which also begin with pool-card.
            if (w->objectName().startsWith(s("pool-card-ZARN")) || w->objectName() == s("pool-empty-card"))
                out << w->objectName();
        }
        return out;
    }
    // The screenshot is only for looking at; whether the file could be written has no effect on
    // the test.
    void save(QWidget *w, const char *file) { w->grab().save(QString::fromLatin1(file)); }

    // The view works on this map and on the records below, not on private copies: tests read the
    // effect of a click from them and put new values into them.
    ZarnBalanceMap balances{{s("ZARN"), 1000.0}, {s("USDT"), 1000.0}};
    ZarnLiquidityPoolRecords records;
    QStringList titles, messages, notices, activities;
    bool answer = true;
    // Declared after the balances, records and logs, so it is destroyed before them and takes the
    // view along while the things the view uses still exist.
    QWidget window;
    ZarnLiquidityPoolsView *view = nullptr;
};

// Follows one pool through search, a declined add, an accepted add, the tab filter and a rebuilt
// view. The steps build on each other: the tab and the new view are checked against the share that
// the accepted add created.
TEST_F(LiquidityPoolsViewTest, SearchSegmentsAndAddingLiquidity)
{
    ASSERT_NE(find(view, s("liquidity-pools-header")), nullptr);
    ASSERT_NE(find(view, s("lp-impermanent-loss-warning-banner")), nullptr);
    save(&window, "/tmp/liquidity_pools_view.png");
    auto *search = find<QLineEdit>(view, s("pool-search-field"));
    EXPECT_EQ(search->placeholderText(), zarnTr(s("Havuz ara (örn. ZARN, USDT, BTC)...")));
    // Lower case on purpose of the check: the match with ZARN-BTC must not depend on case.
    search->setText(s("btc"));
    flush();
    EXPECT_EQ(cardIds(), QStringList{s("pool-card-ZARN-BTC")});
    // The search has to be emptied again, since the ZARN-USDT card needed next was filtered out by
    // it.
    search->setText(QString());
    flush();

    // Declined: no change, no activity, the sheet stays.
    answer = false;
    find<QAbstractButton>(view, s("pool-add-liquidity-button-ZARN-USDT"))->click();
    flush();
    // The pointer is kept for the second try below, which is valid only because a declined
    // question leaves the same sheet open.
    QWidget *sheet = view->addSheet();
    ASSERT_NE(sheet, nullptr);
    save(sheet->window(), "/tmp/liquidity_add_sheet.png");
    find<QAbstractButton>(sheet, s("add-liquidity-confirm-button"))->click();
    flush();
    EXPECT_EQ(titles, QStringList{s("Likidite Ekle · ZARN-USDT")});
    EXPECT_TRUE(activities.isEmpty());
    EXPECT_DOUBLE_EQ(balances.value(s("ZARN")), 1000);
    ASSERT_TRUE(view->addSheet());
    EXPECT_TRUE(sheet->window()->isVisible());

    answer = true;
    // Same sheet, same prefilled amount, now with a yes. The amount was not touched, so this also
    // fixes the default at 50: the wallet goes from 1000 to 950 and the share ends at 50 LP.
    find<QAbstractButton>(sheet, s("add-liquidity-confirm-button"))->click();
    flush();
    EXPECT_FALSE(view->addSheet()) << "the sheet closes after adding";
    EXPECT_EQ(activities, QStringList{s("Likidite Ekle")});
    EXPECT_DOUBLE_EQ(balances.value(s("ZARN")), 950);
    auto *usdtCard = find(view, s("pool-card-ZARN-USDT"));
    ASSERT_NE(usdtCard, nullptr);
    // The share and the reserves as the language writes them, each coin with its own places.
    const auto &pool = view->controller()->pools()[0];
    EXPECT_EQ(find<QLabel>(usdtCard, s("pool-card-share"))->text(),
              zarnTrf(s("Havuzdaki payım: {0}"), {zarnPercent(ZarnLiquidityPoolsController::sharePercent(pool), 2)}));
    EXPECT_EQ(find<QLabel>(usdtCard, s("pool-card-reserves"))->text(),
              zarnCoinAmount(pool.reserveA, pool.tokenA) + s(" · ") + zarnCoinAmount(pool.reserveB, pool.tokenB));

    auto *tabs = find<ZarnSegmentedTabs>(view, s("pool-segment-tabs"));
    // The tabs are one widget without child buttons to click, so the click goes to the middle of
    // the second segment. It keeps only pools with a share, here the one that was just added to.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->segmentRect(1).center().toPoint());
    flush();
    EXPECT_EQ(cardIds(), QStringList{s("pool-card-ZARN-USDT")});

    // A new view over the same records still lists the share.
    delete view;
    view = new ZarnLiquidityPoolsView(balances, records, {}, {}, {}, &window);
    flush();
    // The 50 LP can only come from the records, as the new view has seen no click.
    EXPECT_DOUBLE_EQ(view->controller()->pools()[0].userLp, 50);
}

// Opens the same sheet twice, first for a pool without a share and then with 50 LP, and takes the
// whole share out the second time.
TEST_F(LiquidityPoolsViewTest, RemoveSheetWithoutAndWithAShare)
{
    find<QAbstractButton>(view, s("pool-remove-liquidity-button-ZARN-USDT"))->click();
    flush();
    ASSERT_TRUE(view->removeSheet());
    EXPECT_NE(view->removeSheet()->findChild<QLabel *>(s("remove-liquidity-empty")), nullptr);
    // Uses findChild() directly because find() would report the missing slider as a failure, and
    // missing is what is wanted here.
    EXPECT_EQ(view->removeSheet()->findChild<QSlider *>(), nullptr);
    // The sheet is the content of a dialog, so closing goes through its window. The flush after it
    // clears the old sheet away before the next one is asked for.
    qobject_cast<QDialog *>(view->removeSheet()->window())->reject();
    flush();

    records.pools()[0].userLp = 50;
    // The total is 1'000'000 plus the 50 LP of the share, so the two figures agree.
    records.pools()[0].totalLiquidity = 1'000'050;
    // The records were written directly, without passing through the controller, so the view has
    // to be told before its button is used.
    view->controller()->changed();
    flush();
    find<QAbstractButton>(view, s("pool-remove-liquidity-button-ZARN-USDT"))->click();
    flush();
    QWidget *sheet = view->removeSheet();
    ASSERT_TRUE(sheet);
    auto *slider = find<QSlider>(sheet, s("remove-liquidity-slider"));
    // The sheet starts at half of the share; the wheel test below shows that this is slider
    // position 5.
    EXPECT_EQ(find<QLabel>(sheet, s("remove-liquidity-percentage"))->text(), zarnTrf(s("Çıkarılacak oran: %{0}"), {s("50")}));
    // The slider counts in tenths, from 1 for 10 % to 10 for 100 %. Setting 0 is held at the lower
    // end of the range, so a removal of nothing cannot be chosen.
    slider->setValue(0);
    EXPECT_EQ(slider->value(), 1) << "never below 10 %";
    // Position 10 is 100 %, so 50 LP minus 50 LP leaves exactly 0 below.
    slider->setValue(10);
    find<QAbstractButton>(sheet, s("remove-liquidity-confirm-button"))->click();
    flush();
    EXPECT_FALSE(view->removeSheet());
    EXPECT_DOUBLE_EQ(records.pools()[0].userLp, 0);
    // One entry only: dismissing the empty sheet earlier reported nothing.
    EXPECT_EQ(activities, QStringList{s("Likidite Çıkar")});
}

// Starts from the default pair, which already has a pool, switches the second coin to ETH and
// creates the new pool. It also checks which amounts the sheet fills in itself and which it leaves
// to the user.
TEST_F(LiquidityPoolsViewTest, PoolCreationSheet)
{
    // Starts from the USDT coin so that its remaining fields, such as networks and tradeability,
    // hold usable values; only the identity is replaced.
    ZarnUniversalCoin eth = ZarnLiquidityPoolsController::defaultCoin(s("USDT"));
    eth.id = s("core:eth");
    eth.symbol = s("ETH");
    eth.name = s("Ether");
    std::vector<ZarnCatalogMode> modes;
    // Stands in for the coin catalogue and notes which side asked. It refers to local variables,
    // so the picker may be used only while this test body runs.
    view->setCoinPicker([&](ZarnCatalogMode mode, QStringList held) -> QCoro::Task<std::optional<ZarnUniversalCoin>> {
        modes.push_back(mode);
        EXPECT_TRUE(held.contains(s("BTC")));
        // Stays empty for the first coin, which is how the picker reports that the user went back
        // without choosing.
        std::optional<ZarnUniversalCoin> out;
        if (mode == ZarnCatalogMode::selectForPoolSecond)
            out = eth;
        co_return out;
    });
    find<QAbstractButton>(view, s("create-liquidity-pool-button"))->click();
    flush();
    QWidget *sheet = view->createSheet();
    ASSERT_TRUE(sheet);
    auto *warning = find<QLabel>(sheet, s("pool-eligibility-warning"));
    auto *confirm = find<QAbstractButton>(sheet, s("pool-create-confirm-button"));
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), zarnTrf(s("Bu varlık çifti ({0}) için zaten aktif bir havuz mevcut."), {s("ZARN-USDT")}));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(confirm->text(), zarnTr(s("Bu Çift İçin Havuz Kapalı")));
    // Never more than the wallet holds: all of its 1000 on each side.
    EXPECT_EQ(find<QLineEdit>(sheet, s("pool-amount-a-field"))->text(), s("1000"));
    EXPECT_EQ(find<QLineEdit>(sheet, s("pool-amount-b-field"))->text(), s("1000"));
    // 1000 USDT against 1000 ZARN gives 1, written with six decimals.
    EXPECT_EQ(find<QLabel>(sheet, s("pool-ratio-text"))->text(), zarnTrf(s("Başlangıç Fiyat Oranı: {0}"), {s("1 ZARN = 1.000000 USDT")}));
    // The estimate is zero for a pair that is already taken, although both amounts are filled in.
    // The leading space matters: without it a value such as 10.00 LP would match as well.
    EXPECT_TRUE(find<QLabel>(sheet, s("pool-estimated-share"))->text().contains(s(" 0.00 LP")));
    save(sheet->window(), "/tmp/liquidity_create_sheet.png");

    find<QAbstractButton>(sheet, s("pool-first-coin-selector"))->click(); // back: nothing changes
    find<QAbstractButton>(sheet, s("pool-second-coin-selector"))->click();
    flush();
    // Both clicks must have reached the picker before its modes are indexed. The first returned
    // nothing, and the tile check further down confirms that ZARN is still the first coin.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0], ZarnCatalogMode::selectForPoolFirst);
    EXPECT_EQ(modes[1], ZarnCatalogMode::selectForPoolSecond);
    EXPECT_TRUE(find<QAbstractButton>(sheet, s("pool-second-coin-selector"))->text().contains(s("ETH · Ether")));
    // No ETH held: nothing filled in for it; what the user types stays through a pick.
    auto *amountB = find<QLineEdit>(sheet, s("pool-amount-b-field"));
    EXPECT_EQ(amountB->text(), QString());
    amountB->clear();
    // Typed as key presses because QLineEdit emits textEdited only for user editing, not for
    // setText().
    QTest::keyClicks(amountB, s("1500"));
    // Picks ETH a second time, which would be the moment for the sheet to overwrite the 1500 with
    // its own suggestion.
    find<QAbstractButton>(sheet, s("pool-second-coin-selector"))->click();
    flush();
    EXPECT_EQ(amountB->text(), s("1500"));
    // Each tile carries its coin's logo at 32 px, following the pick.
    for (const auto &[tileKey, ticker] : {std::pair{"pool-first-coin-selector", "ZARN"}, std::pair{"pool-second-coin-selector", "ETH"}}) {
        SCOPED_TRACE(tileKey);
        const auto logos = find<QAbstractButton>(sheet, s(tileKey))->findChildren<CoinLogo *>();
        // Exactly one logo: a pick that added the new logo without removing the old one would give
        // two.
        ASSERT_EQ(logos.size(), 1);
        EXPECT_EQ(logos[0]->ticker(), s(ticker));
        EXPECT_EQ(logos[0]->sizeHint(), QSize(32, 32));
    }
    // ZARN-ETH has no pool yet, so the warning goes away and the button opens up, even though no
    // ETH is held.
    EXPECT_FALSE(warning->isVisible());
    ASSERT_TRUE(confirm->isEnabled());
    EXPECT_EQ(confirm->text(), zarnTr(s("Havuz Oluştur")));

    confirm->click();
    flush();
    EXPECT_FALSE(view->createSheet());
    EXPECT_EQ(titles, QStringList{s("Havuz Oluştur · Testnet")});
    EXPECT_NE(view->findChild<QWidget *>(s("pool-card-ZARN-ETH")), nullptr);
    {
        // Its two actions stand level: the plain button takes the glowing one's height.
        auto *add = view->findChild<QWidget *>(s("pool-add-liquidity-button-ZARN-ETH"));
        auto *remove = view->findChild<QWidget *>(s("pool-remove-liquidity-button-ZARN-ETH"));
        ASSERT_TRUE(add && remove);
        EXPECT_EQ(add->height(), remove->height());
    }
    // Creating a pool moves no money in the wallet: ZARN keeps its 1000 and ETH does not even get
    // an entry, despite the 1500 typed for it.
    EXPECT_DOUBLE_EQ(balances.value(s("ZARN")), 1000);
    EXPECT_FALSE(balances.contains(s("ETH")));
    save(&window, "/tmp/liquidity_pools_after_create.png");
}

// The wheel over the share slider moved the percentage to take out while the user
// scrolled past it: the slider takes the wheel only once it has the focus.
TEST_F(LiquidityPoolsViewTest, TheShareSliderTakesTheWheelOnlyWhenFocused)
{
    // Put in force before the sheet opens, because a plain QSlider reacts to the wheel whether it
    // has the focus or not.
    ZarnKeyboardRules::install();
    records.pools()[0].userLp = 50;
    records.pools()[0].totalLiquidity = 1'000'050;
    view->controller()->changed();
    flush();
    find<QAbstractButton>(view, s("pool-remove-liquidity-button-ZARN-USDT"))->click();
    flush();
    QWidget *sheet = view->removeSheet();
    ASSERT_TRUE(sheet);
    auto *slider = find<QSlider>(sheet, s("remove-liquidity-slider"));
    auto *percent = find<QLabel>(sheet, s("remove-liquidity-percentage"));
    const QString shown = percent->text();
    // Sends one upward notch of an ordinary mouse wheel to the middle of the slider; 120 is Qt's
    // angle value for one such step.
    auto wheel = [slider] {
        const QPointF at = QRectF(slider->rect()).center();
        QWheelEvent e(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Marks the event as coming from the window system. It then has to go through notify()
        // directly, since sendEvent() would clear that mark again.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(slider, &e);
        flush();
    };
    // Gives the focus to another widget first, so the slider certainly does not have it for the
    // first notch.
    find(sheet, s("remove-liquidity-confirm-button"))->setFocus(Qt::MouseFocusReason);
    wheel();
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(percent->text(), shown);
    slider->setFocus(Qt::MouseFocusReason);
    wheel();
    // Checks only that the value moved, because the distance per notch depends on the scroll lines
    // set for the application.
    EXPECT_NE(slider->value(), 5) << "a focused slider takes the wheel";
    qobject_cast<QDialog *>(sheet->window())->reject();
    flush();
}

} // namespace

// The sheets and what adding, removing and creating ask and report read in the user's
// language: balances, ratios and the confirmations were Turkish fragments put together.
TEST_F(LiquidityPoolsViewTest, SheetsQuestionsAndNoticesReadInTheLanguage)
{
    // An object does the resetting because a failed ASSERT leaves the body early, and a call at
    // the end would then be skipped while other tests here compare with Turkish titles.
    const TurkishAgainAfterwards reset;
    ZarnUniversalCoin external = ZarnLiquidityPoolsController::defaultCoin(s("USDT"));
    external.id = s("pepe");
    external.symbol = s("PEPE");
    external.name = s("Pepe");
    // The network name is itself Turkish, so a screen that showed it untranslated would be
    // noticed.
    external.selectedNetwork = s("Harici Ağ");
    external.networks = QStringList{external.selectedNetwork};
    external.tradeableOnTestnet = false;
    ZarnUniversalCoin eth = ZarnLiquidityPoolsController::defaultCoin(s("USDT"));
    eth.id = s("core:eth");
    eth.symbol = s("ETH");
    eth.name = s("Ether");
    // What the picker returns next. It is captured by reference, so assigning to it between two
    // clicks changes the following pick.
    ZarnUniversalCoin second = external;
    view->setCoinPicker([&](ZarnCatalogMode mode, QStringList) -> QCoro::Task<std::optional<ZarnUniversalCoin>> {
        std::optional<ZarnUniversalCoin> out;
        if (mode == ZarnCatalogMode::selectForPoolSecond)
            out = second;
        co_return out;
    });
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        MissedTexts missed;
        missed.ignore(s("Pepe")); // coin names
        missed.ignore(s("Ether"));
        // The view already exists when the language changes, so its texts must follow while it is
        // open, not only when it is built.
        useMergedBundles(QString::fromLatin1(language));
        flush();
        QStringList turkish;
        // Checks the whole window and labels just the findings that are new. With 2 findings
        // before and 5 after, the last 3 get the name of this step, so a failure tells where the
        // text was seen.
        const auto look = [&](QWidget *w, const char *after) {
            flush();
            const qsizetype before = missed.turkish().size();
            missed.checkScreen(w->window());
            for (const QString &finding : missed.turkish().mid(before))
                turkish << s(after) + s(": ") + finding;
        };
        // The counts at the end of the loop are per language, so the logs start empty each round.
        titles.clear();
        messages.clear();
        notices.clear();
        // The adding and removing of the previous round changed the share, so it is set back to
        // the same start.
        records.pools()[0].userLp = 50;
        records.pools()[0].totalLiquidity = 1'000'050;
        view->controller()->changed();
        look(view, "the pools");

        find<QAbstractButton>(view, s("pool-add-liquidity-button-ZARN-USDT"))->click();
        flush();
        ASSERT_TRUE(view->addSheet());
        look(view->addSheet(), "the add sheet");
        // 5000 is more than the wallet's ZARN, so this click brings a notice and no question. The
        // sheet stays open and is used again with 5.
        find<QLineEdit>(view->addSheet(), s("add-liquidity-amount-field"))->setText(s("5000"));
        find<QAbstractButton>(view->addSheet(), s("add-liquidity-confirm-button"))->click();
        flush();
        find<QLineEdit>(view->addSheet(), s("add-liquidity-amount-field"))->setText(s("5"));
        find<QAbstractButton>(view->addSheet(), s("add-liquidity-confirm-button"))->click();
        flush();
        ASSERT_FALSE(view->addSheet());

        find<QAbstractButton>(view, s("pool-remove-liquidity-button-ZARN-USDT"))->click();
        flush();
        ASSERT_TRUE(view->removeSheet());
        look(view->removeSheet(), "the remove sheet");
        find<QAbstractButton>(view->removeSheet(), s("remove-liquidity-confirm-button"))->click();
        flush();

        find<QAbstractButton>(view, s("create-liquidity-pool-button"))->click();
        flush();
        QWidget *sheet = view->createSheet();
        ASSERT_TRUE(sheet);
        look(sheet, "the create sheet, an existing pair");
        second = external;
        find<QAbstractButton>(sheet, s("pool-second-coin-selector"))->click();
        flush();
        look(sheet, "an external coin");
        // Emptied so that the coming click on create is refused for want of an amount, which
        // leaves the sheet open for the final try.
        find<QLineEdit>(sheet, s("pool-amount-a-field"))->setText(QString());
        second = eth;
        find<QAbstractButton>(sheet, s("pool-second-coin-selector"))->click();
        flush();
        look(sheet, "no amount");
        find<QAbstractButton>(sheet, s("pool-create-confirm-button"))->click();
        flush();
        balances.set(s("ETH"), 10); // the sheet fills in no more than the wallet holds
        find<QLineEdit>(sheet, s("pool-amount-a-field"))->setText(s("500"));
        find<QLineEdit>(sheet, s("pool-amount-b-field"))->setText(s("1"));
        find<QAbstractButton>(sheet, s("pool-create-confirm-button"))->click();
        flush();
        ASSERT_FALSE(view->createSheet());

        // Three questions, for the add, the removal and the creation that went through. The two
        // refused clicks ask nothing but still give a notice, which makes five notices for five
        // confirm clicks.
        ASSERT_EQ(titles.size(), 3);
        ASSERT_EQ(notices.size(), 5);
        for (const QStringList *asked : {&titles, &messages, &notices})
            for (const QString &text : *asked)
                EXPECT_FALSE(readsTurkish(text)) << text.toStdString();
        EXPECT_TRUE(turkish.isEmpty()) << turkish.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
        // Takes the new ZARN-ETH pool out again; otherwise the next language would find the pair
        // taken and could not create it.
        std::erase_if(records.pools(), [](const ZarnUserPoolRecord &r) { return r.tokenB == s("ETH"); });
    }
}

} // namespace zarn::test
