// Where the keyboard is after a page of the home closes: on the control that opened it
// (or its rebuilt namesake), never on a scroll bar, a scroll area or a hidden control.
// The vault page left it on the wallet's scroll bar.
#include "home/scoped_home_fixture.h"

#include <QDialog>

#include "engine/message_channel.h"
#include "fakes/scripted_local_auth.h"
#include "frame/kit/app_bar.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/ui/navigator.h"
#include "signin/account_security_service.h"
#include "signin/ui/vault_session_scope.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"
#include "wallet/vault_test_support.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zarn::test {
namespace {

// Opens the home at one fixed window size and turns the focused widget into text for failure
// messages.
class FocusAfterClose : public ScopedHomeFixture {
protected:
    ZarnHome *openHome(int tab) { return openScopedHome(tab, QSize(1000, 700)); }
    static std::string named(const QWidget *w)
    {
        // Nothing may hold the focus at all, so a null widget is given a printable name too.
        return w ? (w->objectName().toStdString() + " (" + w->metaObject()->className() + ")") : std::string("none");
    }
};

// Each case opens a page with a real mouse click, closes it with its back button and then looks at
// the focus. ASSERT guards the steps that later lines depend on and ends the whole test; EXPECT
// records a failure and lets the next case run.
TEST_F(FocusAfterClose, APageOfTheHomeGivesTheFocusBackToItsOpener)
{
    struct Case {
        int tab;
        const char *opener;
        const char *page;
    };
    // The vault page appears twice because it has an opener on each of two tabs, and the focus
    // must return to the one that was used.
    const std::vector<Case> cases = {
        {0, "wallet-vault-button", "secure-vault-page"},
        {0, "wallet-history-action", "history-page"},
        {5, "settings-secure-vault-row", "secure-vault-page"},
        {5, "settings-backup-row", "backup-page"},
    };
    ZarnHome *h = openHome(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opener);
        h->state().go(c.tab);
        // The control may not exist right after the tab change. It is looked up afresh once the
        // home has settled, since a rebuild could have replaced the one found while waiting.
        ASSERT_TRUE(waitUntil([&] { return h->findChild<QWidget *>(QString::fromLatin1(c.opener)) != nullptr; }));
        settle(h->state());
        QWidget *opener = h->findChild<QWidget *>(QString::fromLatin1(c.opener));
        QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
        // Depth 1 is the home alone, so 2 means exactly one page lies on top.
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
        // A QPointer turns null when its widget is destroyed, which lets the wait below tell a
        // page that is really gone from one that has only left the stack.
        QPointer<QWidget> page = navigator->top();
        EXPECT_EQ(page->objectName(), QString::fromLatin1(c.page));
        settle(h->state());
        QWidget *back = ZarnAppBar::of(page)->backButton();
        QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1 && page.isNull(); }));
        settle(h->state());
        QWidget *focus = QApplication::focusWidget();
        // Compared by name and not with the opener pointer, as the control may have been rebuilt
        // while the page was open.
        EXPECT_TRUE(focus && focus->objectName() == QString::fromLatin1(c.opener) && focus->isVisible() && focus->isEnabled())
            << named(focus);
        EXPECT_EQ(qobject_cast<QScrollBar *>(focus), nullptr);
        EXPECT_EQ(qobject_cast<QScrollArea *>(focus), nullptr);
    }

    // The live test node panel, two pages up (the security centre, then its row).
    h->state().go(5);
    ASSERT_TRUE(waitUntil([&] { return h->findChild<QWidget *>(QStringLiteral("settings-security-center-row")) != nullptr; }));
    settle(h->state());
    QWidget *centreRow = h->findChild<QWidget *>(QStringLiteral("settings-security-center-row"));
    QTest::mouseClick(centreRow, Qt::LeftButton, {}, centreRow->rect().center());
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    // A plain pointer is enough here: the centre stays on the stack beneath the panel and is used
    // again after the panel closes.
    QWidget *centre = navigator->top();
    ASSERT_TRUE(waitUntil([&] { return centre->findChild<QWidget *>(QStringLiteral("security-physical-testnet-row")) != nullptr; }));
    QWidget *panelRow = centre->findChild<QWidget *>(QStringLiteral("security-physical-testnet-row"));
    QTest::mouseClick(panelRow, Qt::LeftButton, {}, panelRow->rect().center());
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 3; }));
    QPointer<QWidget> panel = navigator->top();
    EXPECT_EQ(panel->objectName(), QStringLiteral("physical-testnet-panel-page"));
    QWidget *back = ZarnAppBar::of(panel)->backButton();
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    // Closing the panel must uncover the centre at depth 2, not fall back to the home.
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2 && panel.isNull(); }));
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && focus->objectName() == QStringLiteral("security-physical-testnet-row") && focus->isVisible()) << named(focus);
    // Escape, sent to the centre, has to close it as well and leave the home alone on the stack.
    QTest::keyClick(centre, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    settle(h->state());
}

} // namespace
} // namespace zarn::test
