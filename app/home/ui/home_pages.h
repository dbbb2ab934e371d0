#pragma once

#include "frame/seams/screen_slot.h"
#include "mining/mining_qr_connect_controller.h"
#include "mining/participation_hub_controller.h"
#include "records/address_book_page_controller.h"
#include "records/backup_page_controller.h"
#include "records/secure_vault_page_controller.h"
#include "signin/observable_value.h"

#include <QString>

#include <optional>

#include <vector>

class QWidget;

namespace zarn {

class ZarnCrossDeviceAccountClient;

// The participation tab's view and its controller, which the home keeps current.
struct ZarnParticipationHubScreen {
    QWidget *view = nullptr;
    ZarnParticipationHubController *controller = nullptr;
};

// The screens of records and mining the home shows: later subsystems, which the home
// does not include. The shell defines them (shell/ui/screen_wiring.cpp).
struct ZarnHomePages {
    ZarnScreenSlot<QWidget *(ZarnSecureVaultInputs, ZarnSecureVaultServices)> secureVault;
    ZarnScreenSlot<QWidget *(QString accountId, QString username, ZarnCrossDeviceAccountClient *relay)> websiteLogin;
    ZarnScreenSlot<QWidget *(const std::vector<DemoContact> &, DemoAddressBookPageState::ContactCallback add,
                             DemoAddressBookPageState::ContactCallback remove)>
        addressBook;
    ZarnScreenSlot<QWidget *(const std::vector<DemoActivity> &, QString ownAddress)> history;
    ZarnScreenSlot<QWidget *(const std::vector<DemoActivity> &, const std::vector<DemoContact> &,
                             DemoBackupPageState::RestoreCallback restore)>
        backups;
    ZarnScreenSlot<QWidget *(ZarnObservableValue<bool> &vaultUnlocked)> dappSandbox;
    ZarnScreenSlot<QWidget *(QString walletAddress, std::optional<double> confirmedRewards, double pendingRewards,
                             ZarnMiningQrConnectController::Notify notify)>
        miningQrConnect;
    ZarnScreenSlot<ZarnParticipationHubScreen(ZarnParticipationHubController::Params)> participationHub;

    // Defined by the shell.
    static const ZarnHomePages &shared();
};

} // namespace zarn
