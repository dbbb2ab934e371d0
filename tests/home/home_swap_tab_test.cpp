/*
 * Drives the swap tab of a whole ZarnHome with mouse and keyboard and checks both the widgets and
 * the swap controller behind them. Widgets are found by object name, so those names are part of
 * what the tests rely on. The controller is fetched with swapControllerFor from the home's state,
 * and some tests set the pair or amount there directly to skip the typing. After an input, flush
 * lets the tab catch up before it is read; results that arrive later are awaited with waitUntil.
 */
#include "frame/ui/navigator.h"
#include "home/home_test_support.h"

#include "frame/kit/glass_row.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "home/swap_controller.h"
#include "markets/ui/cross_chain_bridge_page.h"
#include "markets/ui/coin_picker.h"
#include "frame/l10n/locale.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// Opens the tab and reaches its widgets by name. The helpers that return a value use EXPECT,
// because a fatal gtest assertion can only stand in a function returning void.
class HomeSwapTabTest : public HomeFixture {
protected:
    ZarnHome &openSwap(bool professional)
    {
        ZarnHome &h = makeHome(3);
        // Waits until the records are loaded and no pull is running, so that neither changes
        // balances or rebuilds the tab in the middle of a test.
        EXPECT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
        if (professional)
            h.state().setEasyMode(false);
        flush();
        return h;
    }
    // Looks below home and records a failure when nothing matches. To check that a widget is
    // absent, call findChild directly instead.
    template<typename T = QWidget>
    T *find(const QString &name)
    {
        T *w = home->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const QString &name) { return find<QLabel>(name)->text(); }
    // The ASSERT leaves only this helper, not the calling test, so a test that needs the effect of
    // the click checks it afterwards.
    void click(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }
};

TEST_F(HomeSwapTabTest, EasyModeShowsTheFormAndTheSummaryOnly)
{
    ZarnHome &h = openSwap(false);
    EXPECT_NE(find(QStringLiteral("swap-summary-fee-card")), nullptr);
    EXPECT_NE(find(QStringLiteral("swap-confirm-button")), nullptr);
    // Asked through findChild, because find would count the expected null as a failure.
    EXPECT_EQ(h.findChild<QWidget *>(QStringLiteral("swap-advanced-toggle")), nullptr);
    EXPECT_EQ(text(QStringLiteral("swap-route-chip")), QStringLiteral("Rota: ZARN → USDT"));

    auto *amount = find<QLineEdit>(QStringLiteral("swap-amount-field"));
    QTest::keyClicks(amount, QStringLiteral("100"));
    flush();
    const auto quotes = swapControllerFor(h.state()).dexQuotes();
    // The heading shows the first of the three quotes, with four decimals.
    ASSERT_EQ(quotes.size(), 3u);
    EXPECT_EQ(text(QStringLiteral("swap-estimate-heading")),
              zarnTrf(QStringLiteral("Tahmini: {0} {1}"), {zarnNumber(quotes.front().expectedOut, 4), QStringLiteral("USDT")}));

    // A picture for looking at; whether it could be written is not checked.
    h.grab().save(QDir::tempPath() + QStringLiteral("/home_swap_easy.png"));
}

TEST_F(HomeSwapTabTest, AdvancedOptionsFollowSlippageAndPair)
{
    ZarnHome &h = openSwap(true);
    ZarnSwapController &swap = swapControllerFor(h.state());
    // The value widget already exists while the card is closed, only hidden, so visibility is what
    // tells the two apart.
    EXPECT_FALSE(find(QStringLiteral("swap-adv-commission-value"))->isVisible());
    click(QStringLiteral("swap-advanced-toggle"));
    ASSERT_TRUE(swap.advancedOpen());
    EXPECT_TRUE(find(QStringLiteral("swap-adv-commission-value"))->isVisible());
    EXPECT_EQ(text(QStringLiteral("swap-adv-network-fee-value")), QStringLiteral("Doğrulanmış ağ maliyeti verisi yok"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("slippage-chip-1.0"))->isChecked());

    click(QStringLiteral("slippage-chip-0.1"));
    EXPECT_DOUBLE_EQ(swap.slippagePercent(), 0.1);
    EXPECT_EQ(text(QStringLiteral("swap-slippage-label")), zarnTrf(QStringLiteral("Fiyat kayması toleransı: {0}"), {zarnPercent(0.1, 1)}));

    click(QStringLiteral("slippage-chip-custom"));
    auto *field = find<QLineEdit>(QStringLiteral("slippage-custom-field"));
    ASSERT_TRUE(field->isVisible());
    // keyClicks adds to the text already there, so the field is emptied before each new value.
    field->clear();
    // Typed with a comma as decimal sign; 0.04 lies just under the minimum of 0.05.
    QTest::keyClicks(field, QStringLiteral("0,04"));
    flush();
    EXPECT_EQ(text(QStringLiteral("slippage-custom-error")), QStringLiteral("En az %0,05 girilebilir."));
    field->clear();
    // 3 % is accepted but high: only the high-risk warning may show, not the low-risk one.
    QTest::keyClicks(field, QStringLiteral("3"));
    flush();
    EXPECT_TRUE(find(QStringLiteral("slippage-high-risk-warning"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("slippage-low-risk-warning"))->isVisible());

    // The from side is still ZARN, which trades only against BTC and USDT, so choosing ETH closes
    // the pair.
    swap.setToAssetId(QStringLiteral("eip155:1/native"));
    flush();
    EXPECT_TRUE(find(QStringLiteral("swap-pair-closed-warning"))->isVisible());
    h.grab().save(QDir::tempPath() + QStringLiteral("/home_swap_pro.png"));

}

// The header of the advanced card was a native push button box in the middle of the
// kit's cards: it is the kit's row, opened and closed from the keyboard as well, its
// chevron pointing the way it goes.
TEST_F(HomeSwapTabTest, TheAdvancedHeaderIsTheKitsRow)
{
    ZarnHome &h = openSwap(true);
    ZarnSwapController &swap = swapControllerFor(h.state());
    // The cast gives null for any other kind of widget, so this line is what ties the header to
    // the kit's row.
    auto *toggle = qobject_cast<ZarnGlassRow *>(find(QStringLiteral("swap-advanced-toggle")));
    ASSERT_NE(toggle, nullptr) << "the kit's row";
    EXPECT_EQ(toggle->displayedTitle(), zarnTr(QStringLiteral("Gelişmiş Takas Seçenekleri")));
    EXPECT_EQ(toggle->displayedSubtitle(), zarnTr(QStringLiteral("Fiyat etkisi, kayma toleransı, rota ve köprü")));
    // This pointer is read again after both key presses, so the label has to be updated in place
    // and not replaced.
    auto *chevron = find<QLabel>(QStringLiteral("swap-advanced-chevron"));
    ASSERT_NE(chevron, nullptr);
    // The closed glyph is remembered rather than spelled out, so the check also works without the
    // icon font.
    const QString closed = chevron->text();
    toggle->setFocus(Qt::TabFocusReason);
    // Return opens the card here and Space closes it below; both keys have to work on the focused
    // row.
    QTest::keyClick(toggle, Qt::Key_Return);
    flush();
    EXPECT_TRUE(swap.advancedOpen());
    EXPECT_TRUE(find(QStringLiteral("swap-adv-commission-value"))->isVisible());
    EXPECT_NE(chevron->text(), closed);
    if (ZarnKitIcons::available())
        EXPECT_EQ(chevron->text(), ZarnKitIcons::glyph(QStringLiteral("expand_less")));
    QTest::keyClick(find(QStringLiteral("swap-advanced-toggle")), Qt::Key_Space);
    flush();
    EXPECT_FALSE(swap.advancedOpen());
    EXPECT_EQ(chevron->text(), closed);
}

TEST_F(HomeSwapTabTest, ConfirmButtonSwapsAndTheFormSurvivesRebuilds)
{
    ZarnHome &h = openSwap(false);
    h.state().balances().set(QStringLiteral("ZARN"), 1000);
    // Read instead of assumed, since this test sets only the ZARN balance.
    const double usdt = h.state().balances().value(QStringLiteral("USDT"));
    ZarnSwapController &swap = swapControllerFor(h.state());
    swap.setAmount(QStringLiteral("100"));
    // The amount went to the controller, not into the field. After the rebuild the field can only
    // show 100 if it is filled from the controller.
    h.state().rebuild();
    flush();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("swap-amount-field"))->text(), QStringLiteral("100"));
    click(QStringLiteral("swap-confirm-button"));
    // The click starts the swap without waiting for it. Comparing with == is fine here, as 1000,
    // 100 and 900 are exact in a double.
    ASSERT_TRUE(waitUntil([&] { return h.state().balances().value(QStringLiteral("ZARN")) == 900; }));
    // 100 ZARN are worth 100 USDT, less the 0.08 % fee of 0.08.
    EXPECT_DOUBLE_EQ(h.state().balances().value(QStringLiteral("USDT")), usdt + 99.92);
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("swap-amount-field"))->text().isEmpty());
    EXPECT_EQ(text(QStringLiteral("swap-from-balance")), zarnTrf(QStringLiteral("Bakiye: {0} {1}"), {zarnNumber(900, 2), QStringLiteral("ZARN")}));
}

TEST_F(HomeSwapTabTest, BridgeButtonOpensTheBridgePageAndKeepsThePair)
{
    ZarnNavigator navigator;
    // Built by hand because the page must sit in a navigator. The lookups below go through h
    // itself, not through find, which searches under home.
    auto *h = new ZarnHome(confirmer(), locker(), 3, services());
    track(*h);
    navigator.push(h);
    navigator.resize(1000, 800);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded() && !h->state().pullRunning(); }));
    h->state().setEasyMode(false);
    flush();
    swapControllerFor(h->state()).setToAssetId(QStringLiteral("bitcoin:native"));
    swapControllerFor(h->state()).setAdvancedOpen(true);
    QWidget *button = h->findChild<QWidget *>(QStringLiteral("swap-open-bridge-button"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Depth 1 is the home page and 2 the bridge on top of it. Both the push and the pop below are
    // awaited rather than expected at once.
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
    auto *bridge = qobject_cast<ZarnCrossChainBridgePage *>(navigator.top());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->objectName(), QStringLiteral("cross-chain-bridge-page"));
    // The bridge page takes nothing from the swap: the chosen pair stays as it was.
    EXPECT_EQ(swapControllerFor(h->state()).fromSymbol(), QStringLiteral("ZARN"));
    EXPECT_EQ(swapControllerFor(h->state()).toSymbol(), QStringLiteral("BTC"));
    navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return navigator.depth() == 1; }));
}

TEST_F(HomeSwapTabTest, TheSidesOpenTheSharedCatalogueInSwapMode)
{
    std::vector<ZarnCoinPickerRequest> asked;
    // Answers in place of the real picker and keeps each request. Only the first one gets a coin;
    // any later one gets an empty list, so a second opening cannot pass unnoticed as another
    // choice.
    setZarnCoinPickerStandIn([&asked](ZarnCoinPickerRequest r) -> QCoro::Task<std::vector<ZarnUniversalCoin>> {
        asked.push_back(r);
        ZarnUniversalCoin pepe;
        pepe.id = QStringLiteral("pepe");
        pepe.symbol = QStringLiteral("PEPE");
        pepe.name = QStringLiteral("Pepe");
        pepe.networks = QStringList{QStringLiteral("Harici Ağ")};
        pepe.selectedNetwork = pepe.networks.front();
        std::vector<ZarnUniversalCoin> out;
        if (asked.size() == 1)
            out.push_back(pepe);
        co_return out;
    });
    ZarnHome &h = openSwap(false);
    click(QStringLiteral("swap-from-selector"));
    // The coin is set only once the picker's task has finished, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return swapControllerFor(h.state()).fromCoin().has_value(); }));
    setZarnCoinPickerStandIn({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, ZarnCatalogMode::selectForSwap);
    EXPECT_FALSE(asked[0].multiSelect);
    EXPECT_TRUE(asked[0].heldSymbols.contains(QStringLiteral("ZARN"))) << "the wallet's coins count as held";
    EXPECT_EQ(swapControllerFor(h.state()).fromCoin()->symbol, QStringLiteral("PEPE"));
}

// Switching the language while on the swap tab left its headings, rows and warnings in
// the old language: the tab builds its texts again and keeps what the user typed and
// where the keyboard was.
TEST_F(HomeSwapTabTest, ALanguageChangeRebuildsTheTabAndKeepsTheForm)
{
    const TurkishAgainAfterwards reset;
    ZarnHome &h = openSwap(true);
    h.resize(1180, 1400);
    h.show();
    QApplication::setActiveWindow(&h);
    // QApplication::focusWidget() reports a widget only while a window of the application is
    // active, so the focus check below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    click(QStringLiteral("swap-advanced-toggle"));
    auto *amount = find<QLineEdit>(QStringLiteral("swap-amount-field"));
    amount->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(amount, QStringLiteral("12"));
    flush();
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        flush();
        flush();
        const QStringList turkish = turkishOnScreen(h.window(), {QStringLiteral("12")});
        EXPECT_TRUE(turkish.isEmpty()) << turkish.join(QLatin1Char('\n')).toStdString();
        // Looked up again, because the rebuild may have replaced the field and left the earlier
        // pointer dangling.
        auto *again = find<QLineEdit>(QStringLiteral("swap-amount-field"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->text(), QStringLiteral("12"));
        EXPECT_EQ(QApplication::focusWidget(), again) << "the keyboard stays in the amount: " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() + " " + QApplication::focusWidget()->metaObject()->className() : std::string("none"));
        EXPECT_TRUE(find(QStringLiteral("swap-adv-commission-value"))->isVisible()) << "the advanced card stays open";
    }
    // The loop ends with German, so that is the language in the picture.
    h.grab().save(QDir::tempPath() + QStringLiteral("/home_swap_de.png"));
}

} // namespace
} // namespace zarn::test
