/*
 * Hands out four process-wide observable values, each allocated by the first call to its accessor
 * and shared by reference with later callers. The function-local statics are initialised once,
 * even when threads race to the first call. Account id and name begin with the header's constants;
 * the other two are default-constructed.
 */
#include "signin/vault_gate_notifiers.h"

namespace zarn {

// Never destroyed: readers may outlive any order of static destruction.
ZarnObservableValue<QString> &VaultGateNotifiers::activeAccountIdNotifier()
{
    static auto *value = new ZarnObservableValue<QString>(QString::fromLatin1(kInitialAccountId));
    return *value;
}

ZarnObservableValue<QString> &VaultGateNotifiers::activeAccountNameNotifier()
{
    static auto *value = new ZarnObservableValue<QString>(QString::fromUtf8(kInitialAccountName));
    return *value;
}

ZarnObservableValue<std::optional<ZarnV23LoginResult>> &VaultGateNotifiers::activeProfileSessionNotifier()
{
    static auto *value = new ZarnObservableValue<std::optional<ZarnV23LoginResult>>();
    return *value;
}

ZarnObservableValue<std::optional<ZarnCrossDeviceAccountRecord>> &VaultGateNotifiers::syncedAccountStateNotifier()
{
    static auto *value = new ZarnObservableValue<std::optional<ZarnCrossDeviceAccountRecord>>();
    return *value;
}

} // namespace zarn
