#pragma once

#include "wallet/vault/vault_account_meta.h"

#include <QWidget>

#include <functional>

namespace zarn {

class VaultGateController;

// What the vault gate hands its registration screen.
struct ZarnRegisterScreenContext {
    VaultGateController *controller = nullptr; // the gate's state; parent of objects kept per gate
    bool biometricAvailable = false;
    std::function<void()> onBack;
    // The wizard created the account; `fingerprint` when the user chose biometric sign-in.
    std::function<void(VaultAccountMeta account, bool fingerprint)> onComplete;
};

using ZarnRegisterScreenFactory = std::function<QWidget *(const ZarnRegisterScreenContext &context)>;

// The registration wizard on the gate's onboarding controller, unless a factory was
// installed (tests); without a controller a stand-in with a back button. The gate
// names the screen "reg-flow-<epoch>".
void setZarnRegisterScreenFactory(ZarnRegisterScreenFactory factory);
QWidget *makeZarnRegisterScreen(const ZarnRegisterScreenContext &context);

} // namespace zarn
