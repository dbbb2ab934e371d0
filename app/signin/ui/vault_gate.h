#pragma once

#include "frame/ui/gate_callbacks.h"
#include "frame/ui/navigator.h"
#include "signin/vault_gate_notifiers.h"

#include <QWidget>

namespace zarn {

class VaultSessionScope;

// Placeholder of the vault gate: shows the unlocked view at once. The builder is
// called with the gate's confirm and lock callbacks each time the unlocked view is
// shown.
class VaultGate final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(ZarnConfirm confirm, ZarnOnLock onLock)>;

    explicit VaultGate(Builder builder, QWidget *parent = nullptr);

    static ZarnNavigationKey &navigationKey();
    // The account values the gate publishes (see VaultGateNotifiers).
    static ZarnObservableValue<QString> &activeAccountIdNotifier() { return VaultGateNotifiers::activeAccountIdNotifier(); }
    static ZarnObservableValue<QString> &activeAccountNameNotifier() { return VaultGateNotifiers::activeAccountNameNotifier(); }
    static ZarnObservableValue<std::optional<ZarnV23LoginResult>> &activeProfileSessionNotifier()
    {
        return VaultGateNotifiers::activeProfileSessionNotifier();
    }
    static ZarnObservableValue<std::optional<ZarnCrossDeviceAccountRecord>> &syncedAccountStateNotifier()
    {
        return VaultGateNotifiers::syncedAccountStateNotifier();
    }
    // Back to the first route of the navigation stack, open dialogs closed; nothing
    // before the stack exists.
    static void closeProtectedRoutes();

    int builds() const { return m_builds; }

private:
    void showUnlocked();

    Builder m_builder;
    ZarnObservableValue<bool> m_unlockedFlag{true};
    VaultSessionScope *m_scope = nullptr;
    QWidget *m_unlocked = nullptr;
    int m_builds = 0;
};

} // namespace zarn
