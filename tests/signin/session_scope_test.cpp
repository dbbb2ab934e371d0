/*
 * Checks what the gate shares with its pages: values that signal a change, the scope a widget
 * finds by going up through its parents, and the closing of pages and dialogs above the first
 * page. No gate is built for this. The navigation key is static, so the test that attaches a
 * navigator to it detaches it before that navigator is destroyed.
 */
#include "frame/ui/navigator.h"
#include "signin/ui/vault_gate.h"
#include "signin/ui/vault_session_scope.h"
#include "signin/vault_gate_notifiers.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zarn;

TEST(VaultObservables, NotifyOnlyOnChange)
{
    ZarnObservableValue<QString> id(QStringLiteral("default"));
    QSignalSpy spy(&id, &ZarnObservableSignal::changed);
    id.set(QStringLiteral("acc_1"));
    id.set(QStringLiteral("acc_1"));
    EXPECT_EQ(spy.count(), 1) << "the same id twice notifies once";
    id.set(QStringLiteral("default"));
    EXPECT_EQ(spy.count(), 2);

    // Payloads without comparison: presence changes count, clearing twice does not.
    ZarnObservableValue<std::optional<ZarnV23LoginResult>> session;
    QSignalSpy sessionSpy(&session, &ZarnObservableSignal::changed);
    session.set(std::nullopt);
    EXPECT_EQ(sessionSpy.count(), 0);
    // Of the four calls to set, two change the presence: empty to filled here, and filled to empty
    // on the next line.
    session.set(ZarnV23LoginResult{});
    session.set(std::nullopt);
    session.set(std::nullopt);
    EXPECT_EQ(sessionSpy.count(), 2);
}

TEST(VaultObservables, TheGateHandsOutTheProcessWideValues)
{
    // Addresses are compared, not contents: with two separate objects of equal value, a listener
    // on one would never hear a change made through the other.
    EXPECT_EQ(&VaultGate::activeAccountIdNotifier(), &VaultGateNotifiers::activeAccountIdNotifier());
    EXPECT_EQ(&VaultGate::activeAccountNameNotifier(), &VaultGateNotifiers::activeAccountNameNotifier());
    EXPECT_EQ(&VaultGate::syncedAccountStateNotifier(), &VaultGateNotifiers::syncedAccountStateNotifier());
    EXPECT_EQ(&VaultGate::activeProfileSessionNotifier(), &VaultGateNotifiers::activeProfileSessionNotifier());
}

TEST(VaultSessionScope, ReadFindsTheNearestScopeOrFails)
{
    ZarnObservableValue<bool> outerFlag(false), innerFlag(true);
    VaultSessionScope outer(&outerFlag);
    auto *page = new QWidget;
    outer.setContent(page);
    auto *deep = new QWidget(page);
    EXPECT_EQ(&VaultSessionScope::read(deep), &outerFlag);

    // The inner scope hangs below the page of the outer one, so both lie above innerChild and the
    // nearer has to win.
    auto *inner = new VaultSessionScope(&innerFlag, page);
    auto *innerChild = new QWidget(inner);
    EXPECT_EQ(&VaultSessionScope::read(innerChild), &innerFlag);

    QWidget orphan;
    try {
        VaultSessionScope::read(&orphan);
        ADD_FAILURE() << "no scope above";
    } catch (const VaultSessionUnavailableError &e) {
        EXPECT_STREQ(e.what(), "Vault session unavailable");
    }
    EXPECT_THROW(VaultSessionScope::read(nullptr), VaultSessionUnavailableError);
}

TEST(VaultSessionScope, CloseProtectedRoutesPopsPagesAndDialogs)
{
    VaultGate::navigationKey().attach(nullptr);
    VaultGate::closeProtectedRoutes(); // before the stack exists: nothing happens

    ZarnNavigator nav;
    VaultGate::navigationKey().attach(&nav);
    auto *first = new QWidget;
    nav.push(first);
    nav.push(new QWidget);
    nav.push(new QWidget);
    nav.show();
    QDialog dialog;
    // open() shows the dialog without a nested event loop, so the test goes on and can have it
    // closed from outside.
    dialog.open();
    ASSERT_TRUE(dialog.isVisible());

    VaultGate::closeProtectedRoutes();
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top(), first);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    VaultGate::navigationKey().attach(nullptr);
}
