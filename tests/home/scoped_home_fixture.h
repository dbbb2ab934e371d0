#pragma once

// A home as the program shows it after sign-in: on the navigator inside the signed-in
// vault's scope, with a vault, a biometric gate and the account security service of its
// own, the keyboard rules installed and the window active.
#include "home/home_test_support.h"

#include <QDialog>

#include "engine/message_channel.h"
#include "fakes/scripted_local_auth.h"
#include "frame/kit/keyboard.h"
#include "frame/ui/navigator.h"
#include "signin/account_security_service.h"
#include "signin/ui/vault_session_scope.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"
#include "wallet/vault_test_support.h"

#include <QApplication>
#include <QSize>
#include <QTest>

namespace zarn::test {

class ScopedHomeFixture : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        auth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
        auth.install(messenger);
        ZarnKeyboardRules::install();
        // The dApp sandbox opens only inside the scope.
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
    }
    // The home on the given tab, shown at the given size, its records loaded.
    ZarnHome *openScopedHome(int tab, QSize size)
    {
        ZarnHomeServices s = services();
        s.vaultService = vaultService;
        s.biometricGate = biometricGate;
        s.accountSecurity = accountSecurity;
        auto *h = new ZarnHome(confirmer(), locker(), tab, std::move(s));
        track(*h);
        navigator->push(h);
        scope->resize(size);
        scope->show();
        QApplication::setActiveWindow(scope.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        EXPECT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
        settle(h->state());
        return h;
    }

    engine::BinaryMessenger messenger;
    ScriptedLocalAuth auth;
    std::shared_ptr<VaultBiometricGate> biometricGate = std::make_shared<VaultBiometricGate>(&messenger, [] { return true; });
    std::shared_ptr<VaultService> vaultService = std::make_shared<VaultService>(SecureKeyValueStore{}, fastDerivation());
    std::shared_ptr<ZarnAccountSecurityService> accountSecurity = std::make_shared<ZarnAccountSecurityService>();
    ZarnObservableValue<bool> unlocked{true};
    std::unique_ptr<VaultSessionScope> scope;
    ZarnNavigator *navigator = nullptr;
};

} // namespace zarn::test
