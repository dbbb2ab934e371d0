// Every page the home, its settings rows and the account security centre push can be
// left: it has the kit's app bar, and both its back button and Escape take the user
// back to where it was opened. Fifteen of them had no way out but the idle lock.
// Walked in English, German and Arabic: no page shows a text that reads Turkish.
#include "home/scoped_home_fixture.h"

#include <QDialog> // before the centre's header, which holds a QPointer<QDialog>

#include "engine/message_channel.h"
#include "fakes/scripted_local_auth.h"
#include "frame/l10n/locale.h"
#include "frame/kit/app_bar.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/ui/navigator.h"
#include "signin/account_security_controller.h"
#include "signin/account_security_service.h"
#include "signin/ui/account_security_page.h"
#include "signin/ui/vault_session_scope.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"
#include "wallet/vault_test_support.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zarn::test {
namespace {

enum class Way { escape, backButton };

const char *wayName(Way way) { return way == Way::escape ? "Escape" : "back button"; }

// Where a page is opened: the widget to press, found under the page on top.
struct Opening {
    const char *pressed;
    const char *page; // the object name of the page it opens
};

class PageExits : public ScopedHomeFixture, public testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        ScopedHomeFixture::SetUp();
        useMergedBundles(QString::fromLatin1(GetParam()));
    }
    void TearDown() override
    {
        ScopedHomeFixture::TearDown();
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    }
    // Every window on screen (the page and any dialog it opened) read for Turkish.
    void lookForTurkish()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                for (const QString &finding : turkishOnScreen(top, {accountName, accountId}))
                    if (!turkish.contains(finding))
                        turkish << finding;
    }
    void expectNoTurkish() const
    {
        EXPECT_TRUE(turkish.isEmpty()) << "Turkish on the screen in " << GetParam() << ":\n"
                                       << turkish.join(QLatin1Char('\n')).toStdString();
    }
    ZarnHome *openHome(int tab)
    {
        ZarnHome *h = openScopedHome(tab, QSize(1000, 900));
        lookForTurkish();
        return h;
    }
    static void press(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->click();
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Opens the page from the one on top, checks its bar and leaves it the given way;
    // `inside` runs on the open page first (pages opened from it).
    void openAndLeave(ZarnHome *home, const Opening &o, Way way, const std::function<void(QWidget *)> &inside = {})
    {
        SCOPED_TRACE(std::string(o.pressed) + " -> " + o.page + " by " + wayName(way));
        QWidget *from = navigator->top();
        const int depth = navigator->depth();
        QWidget *pressed = from->findChild<QWidget *>(QString::fromLatin1(o.pressed));
        ASSERT_NE(pressed, nullptr);
        press(pressed);
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == depth + 1; }));
        QPointer<QWidget> page = navigator->top();
        EXPECT_EQ(page->objectName(), QString::fromLatin1(o.page));
        ZarnAppBar *bar = ZarnAppBar::of(page);
        ASSERT_NE(bar, nullptr) << "every pushed page has the kit's app bar";
        ASSERT_TRUE(bar->backButton()->isVisible());
        EXPECT_EQ(bar->backButton()->objectName(), QStringLiteral("page-back"));
        settle(home->state());
        lookForTurkish();
        if (inside)
            inside(page);
        ASSERT_EQ(navigator->top(), page.data());
        ASSERT_FALSE(bar->held()) << bar->heldReason().toStdString();
        if (way == Way::escape)
            QTest::keyClick(page, Qt::Key_Escape);
        else
            QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == depth && page.isNull(); }));
        EXPECT_EQ(navigator->top(), from);
    }
    void walk(ZarnHome *home, const std::vector<Opening> &openings, const std::function<void(QWidget *)> &inside = {})
    {
        for (const Way way : {Way::escape, Way::backButton})
            for (const Opening &o : openings)
                openAndLeave(home, o, way, inside);
    }

    QStringList turkish;
};

TEST_P(PageExits, PagesOfTheHomeTabsAndItsBar)
{
    struct Tab {
        int index;
        std::vector<Opening> openings;
    };
    const std::vector<Tab> tabs = {
        {0,
         {{"wallet-quick-receive", "receive-page"},
          {"open-six-wallet-creation-btn", "six-wallet-creation-page"},
          {"open-mining-qr-connect-btn", "mining-qr-connect-page"},
          {"wallet-history-action", "history-page"},
          {"wallet-vault-button", "secure-vault-page"},
          {"appbar-zarn-trust-approvals-btn", "trust-approvals-page"}}},
        {3, {{"swap-open-bridge-button", "cross-chain-bridge-page"}}},
        {1, {{"market-row-ZARN/USDT", "coin-detail-trading-page"}}},
    };
    ZarnHome *h = openHome(0);
    h->state().setEasyMode(false); // the wallet's governance panel with its two pages
    for (const Tab &tab : tabs) {
        SCOPED_TRACE(tab.index);
        h->state().go(tab.index);
        ASSERT_TRUE(waitUntil([&] {
            return h->findChild<QWidget *>(QString::fromLatin1(tab.openings.front().pressed)) != nullptr;
        }));
        settle(h->state());
        lookForTurkish();
        walk(h, tab.openings);
    }
    settle(h->state());
    expectNoTurkish();
}

TEST_P(PageExits, PagesOfTheSettingsRows)
{
    const std::vector<Opening> openings = {
        {"settings-qr-website-login-row", "qr-website-login-page"},
        {"settings-security-center-row", "account-security-page"},
        {"settings-biometric-row", "account-security-page"},
        {"settings-secure-vault-row", "secure-vault-page"},
        {"settings-zarn-trust-approvals-row", "trust-approvals-page"},
        {"settings-devices-history-row", "account-security-page"},
        {"settings-backup-row", "backup-page"},
        {"settings-network-row", "network-status-page"},
        {"settings-history-row", "history-page"},
        {"settings-tool-contacts", "address-book-page"},
        {"settings-tool-dapp", "dapp-page"},
    };
    ZarnHome *h = openHome(5);
    walk(h, openings);

    // The network page's own pages, one level further.
    const std::vector<Opening> networkPages = {
        {"network-status-transfer", "live-transfer-page"},
        {"network-status-balance", "live-balance-page"},
        {"network-status-usdt", "live-usdt-page"},
        {"network-status-assets", "unified-balance-page"},
        {"network-status-addresses", "multichain-addresses-page"},
    };
    openAndLeave(h, {"settings-network-row", "network-status-page"}, Way::escape, [&](QWidget *) { walk(h, networkPages); });
    openAndLeave(h, {"settings-tool-dapp", "dapp-page"}, Way::backButton,
                 [&](QWidget *) { walk(h, {{"dapp-open-permissions", "permission-page"}}); });
    settle(h->state());
    expectNoTurkish();
}

TEST_P(PageExits, PagesOfTheSecurityCentre)
{
    const std::vector<Opening> rows = {
        {"security-zarn-verification-row", "sv-page"},
        {"security-self-healing-row", "self-healing-status-page"},
        {"security-physical-testnet-row", "physical-testnet-panel-page"},
        {"security-google-authenticator-row", "totp-auth-page"},
        {"security-zarn-ai-row", "mobile-ai-screen"},
        {"security-advanced-wallet-hub-row", "advanced-wallet-hub-screen"},
        {"security-token-risk-row", "token-risk-page"},
        {"security-live-testnet-rpc-row", "live-testnet-rpc-panel-page"},
        {"security-open-vault-row", "secure-vault-page"},
    };
    ZarnHome *h = openHome(5);
    openAndLeave(h, {"settings-security-center-row", "account-security-page"}, Way::escape, [&](QWidget *centre) {
        auto *page = qobject_cast<ZarnAccountSecurityPage *>(centre);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !page->controller()->loading(); }));
        // All three tabs share the one bar.
        for (int tab : {0, 2, 1}) {
            page->controller()->setTabIndex(tab);
            QCoreApplication::processEvents();
            settle(h->state());
            lookForTurkish();
            ASSERT_NE(ZarnAppBar::of(page), nullptr);
            EXPECT_TRUE(ZarnAppBar::of(page)->backButton()->isVisible()) << tab;
        }
        walk(h, rows);
    });
    settle(h->state());
    expectNoTurkish();
}

INSTANTIATE_TEST_SUITE_P(Languages, PageExits, testing::Values("en", "de", "ar"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The focus tests walk the same home in one language.
class PageFocus : public PageExits {};

// After a pushed page or a cancelled dialog the focus went to the shield in the home's
// bar (the next Enter opened the trust approvals): it goes back to the control that
// opened it. Opened from the keyboard, left with Escape.
TEST_P(PageFocus, TheFocusGoesBackToTheControlThatOpenedAPageOrADialog)
{
    struct Case {
        int tab;
        const char *pressed;
        const char *opens; // a pushed page, or a dialog's window
        bool dialog;
    };
    const std::vector<Case> cases = {
        {0, "wallet-quick-receive", "receive-page", false},
        {0, "wallet-history-action", "history-page", false},
        {0, "wallet-vault-button", "secure-vault-page", false},
        {0, "wallet-coin-card-ZARN", "zarn-bottom-sheet", true},
        {5, "settings-backup-row", "backup-page", false},
        {5, "settings-network-row", "network-status-page", false},
        {5, "settings-security-center-row", "account-security-page", false},
        {5, "settings-language-row", "settings-language-picker-dialog", true},
        {5, "settings-delete-account-tile", "settings-delete-account-dialog", true},
    };
    ZarnHome *h = openHome(0);
    const auto openDialog = [](const char *name) -> QDialog * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == QLatin1String(name))
                return d;
        return nullptr;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pressed) + " -> " + c.opens);
        h->state().go(c.tab);
        ASSERT_TRUE(waitUntil([&] { return h->findChild<QWidget *>(QString::fromLatin1(c.pressed)) != nullptr; }));
        settle(h->state());
        QApplication::setActiveWindow(scope.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        QWidget *opener = h->findChild<QWidget *>(QString::fromLatin1(c.pressed));
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(opener->hasFocus());
        const int depth = navigator->depth();
        QTest::keyClick(opener, Qt::Key_Return);
        if (c.dialog) {
            QDialog *d = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (d = openDialog(c.opens)) != nullptr; }));
            QApplication::setActiveWindow(d);
            ASSERT_TRUE(QTest::qWaitForWindowActive(d));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return openDialog(c.opens) == nullptr; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return navigator->depth() == depth + 1; }));
            EXPECT_EQ(navigator->top()->objectName(), QString::fromLatin1(c.opens));
            settle(h->state());
            QTest::keyClick(navigator->top(), Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return navigator->depth() == depth; }));
        }
        settle(h->state());
        // The control the program window gives the focus to when it is active again.
        QWidget *focus = scope->focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(c.pressed));
        EXPECT_NE(focus->objectName(), QStringLiteral("appbar-zarn-trust-approvals-btn"));
    }
    settle(h->state());
}

// Right after sign-in the keyboard started in the app bar (the lock, the shield): it
// starts in the page, on the first thing a user does there, and stays on its control
// when the page is rebuilt.
TEST_P(PageFocus, AfterSignInTheKeyboardStartsInThePage)
{
    struct Case {
        int tab;
        const char *first;
    };
    for (const Case &c : {Case{0, "wallet-quick-send"}, Case{2, "send-recipient-field"}, Case{5, "settings-account-info-tap"}}) {
        SCOPED_TRACE(c.first);
        ZarnHome *h = openHome(c.tab);
        ASSERT_TRUE(waitUntil([&] {
            QWidget *f = QApplication::focusWidget();
            return f && f->objectName() == QLatin1String(c.first);
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
        // The tab is rebuilt from the state on every update (every refresh): the control
        // keeps the keyboard.
        h->state().rebuild();
        settle(h->state());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.first));
        navigator->pop();
        flush();
    }
}

// The wallet's Send switched to the send tab and left the keyboard nowhere (the next
// Tab started at the shield): a page switched by its own control hands the keyboard
// to the new page; a destination of the rail keeps it. On a short window the keyboard
// starts on something the user can see.
TEST_P(PageFocus, ATabSwitchedFromThePageHandsTheKeyboardOn)
{
    ZarnHome *h = openHome(0);
    QApplication::setActiveWindow(scope.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
    const auto focusIs = [](const char *name) {
        return waitUntil([&] {
            QWidget *f = QApplication::focusWidget();
            return f && f->objectName() == QLatin1String(name);
        });
    };
    ASSERT_TRUE(focusIs("wallet-quick-send"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(h->state().tab(), 2);
    EXPECT_TRUE(focusIs("send-recipient-field"))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");

    QWidget *settings = h->findChild<QWidget *>(QStringLiteral("home-rail-dest-5"));
    ASSERT_NE(settings, nullptr);
    settings->setFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Return);
    EXPECT_EQ(h->state().tab(), 5);
    settle(h->state());
    EXPECT_TRUE(settings->hasFocus()) << "the rail keeps it";

    settle(h->state());
}

TEST_P(PageFocus, OnAShortWindowTheKeyboardStartsOnSomethingInSight)
{
    // 800x560: the wallet's Send is below the fold.
    ZarnHome *small = openScopedHome(0, QSize(800, 560));
    auto *scroll = small->findChild<QScrollArea *>(QStringLiteral("home-scroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && small->currentPage()->isAncestorOf(QApplication::focusWidget()); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    QWidget *start = QApplication::focusWidget();
    const QRect at(start->mapTo(scroll->viewport(), QPoint(0, 0)), start->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(at)) << start->objectName().toStdString();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    settle(small->state());
}

INSTANTIATE_TEST_SUITE_P(English, PageFocus, testing::Values("en"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
} // namespace zarn::test
