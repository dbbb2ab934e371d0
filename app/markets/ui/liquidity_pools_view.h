#pragma once

#include "markets/coin_catalog_mode.h"
#include "markets/liquidity_pools_controller.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zarn {

class ZarnSegmentedTabs;

// The exchange tab's pools segment: pool cards, adding and removing liquidity, and
// the pool creation sheet. Pools live in the records the home owns, balances in its map.
class ZarnLiquidityPoolsView : public QWidget {
    Q_OBJECT
public:
    using Confirm = ZarnLiquidityPoolsController::Confirm;
    using Notify = ZarnLiquidityPoolsController::Notify;
    using Activity = ZarnLiquidityPoolsController::Activity;
    // Opens the coin picker as a full page; nothing when the user goes back.
    using PickCoin = std::function<QCoro::Task<std::optional<ZarnUniversalCoin>>(ZarnCatalogMode mode, QStringList heldSymbols)>;

    ZarnLiquidityPoolsView(ZarnBalanceMap &balances, ZarnLiquidityPoolRecords &records, Confirm confirm, Notify notify,
                           Activity onActivity, QWidget *parent = nullptr);

    ZarnLiquidityPoolsController *controller() const { return m_controller; }
    void setCoinPicker(PickCoin pick) { m_pickCoin = std::move(pick); }

    // The open sheets' contents (null when none), for the sheets' own widgets.
    QWidget *addSheet() const { return m_addSheet; }
    QWidget *removeSheet() const { return m_removeSheet; }
    QWidget *createSheet() const { return m_createSheet; }

private:
    void build();
    void rebuildList();
    void openAddLiquiditySheet(int index);
    void openRemoveLiquiditySheet(int index);
    void openCreatePoolSheet();
    QCoro::Task<void> showSheet(QWidget *content);

    ZarnLiquidityPoolsController *m_controller;
    PickCoin m_pickCoin;
    QString m_search;
    bool m_showMyPools = false;
    QString m_initialA = QStringLiteral("1000");
    QString m_initialB = QStringLiteral("1000");
    QVBoxLayout *m_cards = nullptr;
    QPointer<QWidget> m_addSheet;
    QPointer<QWidget> m_removeSheet;
    QPointer<QWidget> m_createSheet;
};

} // namespace zarn
