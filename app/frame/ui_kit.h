#pragma once

// The shared views of every screen. Labels are Turkish source texts; the views
// translate them through the language service and follow its changes.
#include "frame/glass_card.h"
#include "frame/glass_row.h"
#include "frame/icon_badge.h"
#include "frame/kit_buttons.h"
#include "frame/kit_style.h"
#include "frame/segmented_tabs.h"
#include "frame/testnet_pill.h"
