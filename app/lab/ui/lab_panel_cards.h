#pragma once

#include "lab/ui/lab_card.h"

namespace zarn {

class ZarnPhysicalTestnetPanelController;

// The cards of the lab page below the status card, top to bottom. Each reads the
// controller at every rebuild and calls its actions.
namespace lab_cards {

ZarnLabCard *balanceHistoryCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *receiveCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *sendPreviewCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *syntheticTxCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *orderJournalCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *allowanceCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *multichainCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *contractClientCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *desktopPairingCard(ZarnPhysicalTestnetPanelController *c);
ZarnLabCard *externalBlockersCard();

} // namespace lab_cards

} // namespace zarn
