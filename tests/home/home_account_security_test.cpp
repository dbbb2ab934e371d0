/*
 * Clicks through the home's settings tab and checks that its entries open the account security
 * centre on the expected tab for the active account, then that the centre's own rows lead on to
 * further pages, the vault and the lock. The navigator's depth ties the steps together: 1 is the
 * home, 2 the centre above it, 3 a page opened from the centre. The tests wait for the depth
 * before they read the top page, because a click alone does not prove that the push has happened.
 */
#include "home/scoped_home_fixture.h"

#include "frame/kit/glass_row.h"
#include "frame/l10n/zarn_tr.h"
#include "records/ui/secure_vault_page.h"
#include "signin/account_security_controller.h"
#include "signin/ui/account_security_page.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace zarn::test {
namespace {

class HomeAccountSecurityTest : public ScopedHomeFixture {
protected:
    // The home showing the settings tab, with the centre's services the test holds.
    ZarnHome *openHome() { return openScopedHome(5, QSize(1000, 900)); }
    // A null widget fails the test, but the ASSERT returns from this helper alone. The caller runs
    // on, so it needs its own check of what the tap should have opened.
    void tap(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Gives null when depth 2 is not reached or the top page is of another type, so callers assert
    // on the result. The wait for the controller's load comes before the return because the
    // account and tab are read straight after.
    ZarnAccountSecurityPage *centre()
    {
        if (!waitUntil([&] { return navigator->depth() == 2; }))
            return nullptr;
        auto *page = qobject_cast<ZarnAccountSecurityPage *>(navigator->top());
        if (page)
            waitUntil([&] { return !page->controller()->loading(); });
        return page;
    }
};

TEST_F(HomeAccountSecurityTest, EachSettingsEntryOpensTheCentreOnItsTabForTheAccount)
{
    ZarnHome *h = openHome();
    struct Case {
        const char *row;
        int tab;
    };
    for (const Case &c : {Case{"settings-account-info-card", 0}, Case{"settings-security-center-row", 1},
                          Case{"settings-biometric-row", 1}, Case{"settings-devices-history-row", 2}}) {
        SCOPED_TRACE(c.row);
        QWidget *entry = h->findChild<QWidget *>(QString::fromLatin1(c.row));
        // The account card's tap area is the identity line's parent.
        if (c.tab == 0)
            entry = h->findChild<QWidget *>(QStringLiteral("settings-account-id"))->parentWidget();
        tap(entry);
        ZarnAccountSecurityPage *page = centre();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->objectName(), QStringLiteral("account-security-page"));
        EXPECT_EQ(page->controller()->accountId(), QStringLiteral("acc_1"));
        EXPECT_EQ(page->controller()->tabIndex(), c.tab);
        // The centre writes the account id as the settings do, not the raw one.
        if (c.tab == 0) {
            auto *shown = page->findChild<QLabel *>(QStringLiteral("profile-account-id-text"));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->text(), h->findChild<QLabel *>(QStringLiteral("settings-account-id"))->text());
            EXPECT_EQ(shown->text(), zarnTrf(QStringLiteral("Hesap kimliği: {0}"), {h->state().activeAccountId()}));
        }
        // Back to depth 1 before the next entry: centre() waits for depth 2, and with the old page
        // still up it would be satisfied at once and return the previous case's centre.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    }
    settle(h->state());
}

TEST_F(HomeAccountSecurityTest, TheCentresRowsStackOnTheHomesNavigatorAndReachTheVaultAndTheLock)
{
    ZarnHome *h = openHome();
    tap(h->findChild<QWidget *>(QStringLiteral("settings-security-center-row")));
    ZarnAccountSecurityPage *page = centre();
    ASSERT_NE(page, nullptr);

    // The test-network lab row pushes its page above the centre.
    tap(page->findChild<ZarnGlassRow *>(QStringLiteral("security-physical-testnet-row")));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 3; }));
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("physical-testnet-panel-page"));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    settle(h->state());

    // The vault row goes through the home's custody vault entry (which asks first).
    confirms.clear();
    tap(page->findChild<ZarnGlassRow *>(QStringLiteral("security-open-vault-row")));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 3; }));
    ASSERT_FALSE(confirms.isEmpty());
    EXPECT_TRUE(confirms.last().startsWith(QStringLiteral("Güvenli Kasa Girişi|")));
    auto *vaultPage = qobject_cast<ZarnSecureVaultPage *>(navigator->top());
    ASSERT_NE(vaultPage, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !vaultPage->state()->syncing(); }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));

    // Switching the account closes the centre and locks through the home's lock.
    tap(page->findChild<QPushButton *>(QStringLiteral("account-tab-0")));
    QCoreApplication::processEvents();
    // Counted from here, so locks taken earlier do not matter and the switch must add exactly one.
    const int before = locks;
    auto *switchAccount = page->findChild<QWidget *>(QStringLiteral("account-switch-button"));
    ASSERT_NE(switchAccount, nullptr);
    tap(switchAccount);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    EXPECT_EQ(locks, before + 1);
    settle(h->state());
}

} // namespace
} // namespace zarn::test
