#pragma once

#include "frame/seams/screen_slot.h"

#include <QString>

class QWidget;

namespace zarn {

// The screens of later subsystems the account security centre shows; the shell
// defines them (shell/ui/screen_wiring.cpp).
struct ZarnSecurityCentreScreens {
    // The test-network lab: the account and the sender of its synthetic transactions.
    ZarnScreenSlot<QWidget *(QString accountId, QString senderAddress)> testnetLab;

    // Defined by the shell.
    static const ZarnSecurityCentreScreens &shared();
};

} // namespace zarn
