// Every page the home, its settings rows and the account security centre push can be
// left: it has the kit's app bar, and both its back button and Escape take the user
// back to where it was opened. Fifteen of them had no way out but the idle lock.
// Walked in English, German and Arabic: no page shows a text that reads Turkish.
#include "home/home_test_support.h"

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

class PageExits : public HomeFixture, public testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        useMergedBundles(QString::fromLatin1(GetParam()));
        auth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
        auth.install(messenger);
        ZarnKeyboardRules::install();
        // As in the program: the stack inside the signed-in vault's scope (the dApp
        // sandbox opens only there).
        scope = std::make_unique<VaultSessionScope>(&unlocked);
        navigator = new ZarnNavigator;
        scope->setContent(navigator);
        // Pages that open through the process-wide stack find this one.
        ZarnNavigationKey::shared().attach(navigator);
    }
    void TearDown() override
    {
        // The home and its pages go before the servers and clients.
        scope.reset();
        navigator = nullptr;
        HomeFixture::TearDown();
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
        ZarnHomeServices s = services();
        s.vaultService = vaultService;
        s.biometricGate = biometricGate;
        s.accountSecurity = accountSecurity;
        auto *h = new ZarnHome(confirmer(), locker(), tab, std::move(s));
        track(*h);
        navigator->push(h);
        scope->resize(1000, 900);
        scope->show();
        QApplication::setActiveWindow(scope.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        EXPECT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
        settle(h->state());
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

    engine::BinaryMessenger messenger;
    ScriptedLocalAuth auth;
    std::shared_ptr<VaultBiometricGate> biometricGate = std::make_shared<VaultBiometricGate>(&messenger, [] { return true; });
    std::shared_ptr<VaultService> vaultService = std::make_shared<VaultService>(SecureKeyValueStore{}, fastDerivation());
    std::shared_ptr<ZarnAccountSecurityService> accountSecurity = std::make_shared<ZarnAccountSecurityService>();
    ZarnObservableValue<bool> unlocked{true};
    std::unique_ptr<VaultSessionScope> scope;
    ZarnNavigator *navigator = nullptr;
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

} // namespace
} // namespace zarn::test
