#pragma once

// The shared views of every screen. Labels are Turkish source texts; the views
// translate them through the language service and follow its changes.
#include "frame/kit/busy_indicator.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/segmented_tabs.h"
#include "frame/kit/testnet_pill.h"
