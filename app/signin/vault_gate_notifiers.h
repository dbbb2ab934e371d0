#pragma once

#include "accounts/relay/cross_device_account_record.h"
#include "accounts/session/unified_wallet_auth_engine.h"
#include "signin/observable_value.h"

#include <QString>

#include <optional>

namespace zarn {

// What the rest of the application may know about the signed-in account. Created on
// first use and kept for the whole process; the vault gate is their only writer,
// everyone else reads.
class VaultGateNotifiers {
public:
    static constexpr const char *kInitialAccountId = "default";
    static constexpr const char *kInitialAccountName = "Ana Hesap";

    // The id and user name of the account last unlocked; a lock keeps them.
    static ZarnObservableValue<QString> &activeAccountIdNotifier();
    static ZarnObservableValue<QString> &activeAccountNameNotifier();
    // Only ever cleared.
    static ZarnObservableValue<std::optional<ZarnV23LoginResult>> &activeProfileSessionNotifier();
    // The relay's record after a relay-only sign-in, until the next lock.
    static ZarnObservableValue<std::optional<ZarnCrossDeviceAccountRecord>> &syncedAccountStateNotifier();
};

} // namespace zarn
