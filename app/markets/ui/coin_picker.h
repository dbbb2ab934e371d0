#pragma once

#include "markets/coin_catalog_mode.h"
#include "markets/universal_coin_catalog_service.h"
#include "frame/seams/balance_map.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnNavigator;

// What a screen asks of the coin picker.
struct ZarnCoinPickerRequest {
    ZarnCatalogMode mode = ZarnCatalogMode::selectForSwap;
    QSet<QString> heldSymbols; // upper-case tickers the caller already has
    ZarnBalanceMap balances;   // shown per row; a snapshot
    bool multiSelect = false;
};

// Opens the picker as a page on the navigation stack (the vault gate's, unless one is
// given; a window of its own without any; above the sheet or dialog on top, when one
// is open) and resumes once it has left the stack or its window:
// the chosen coins in their order, empty when the user went back or the page was
// closed from outside.
QCoro::Task<std::vector<ZarnUniversalCoin>> zarnPickCoins(ZarnCoinPickerRequest request,
                                                          ZarnNavigator *navigator = nullptr);
// Single choice: the coin, or nothing.
QCoro::Task<std::optional<ZarnUniversalCoin>> zarnPickCoin(ZarnCatalogMode mode, QSet<QString> heldSymbols,
                                                           ZarnBalanceMap balances = {},
                                                           ZarnNavigator *navigator = nullptr);

// Tests of the screens that open the picker: answers in place of the page (an empty
// function restores the page).
using ZarnCoinPickerStandIn = std::function<QCoro::Task<std::vector<ZarnUniversalCoin>>(ZarnCoinPickerRequest request)>;
void setZarnCoinPickerStandIn(ZarnCoinPickerStandIn standIn);

} // namespace zarn
