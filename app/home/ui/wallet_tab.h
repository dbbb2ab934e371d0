#pragma once

#include "markets/demo_asset.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zarn {

class ZarnHome;
class ZarnWalletController;

// Tab 0 of the home: the summary card with the chain status, the stale-balance
// banner, quick actions, the coin list with search and filter, the expert panels and
// the recent lines; a coin's card opens its action sheet. The search row and the
// stale banner are built once (typing keeps its focus, the banner stays one live
// region); the rest is rebuilt from the home on every update.
class ZarnWalletTab final : public QWidget {
    Q_OBJECT
public:
    ZarnWalletTab(ZarnHome &home, ZarnWalletController &wallet, QWidget *parent = nullptr);
    ~ZarnWalletTab() override;

    void refresh();
    // Shows the coin's sheet and completes when it closed; nothing for a coin without a
    // demo asset.
    QCoro::Task<void> openCoinActionsSheet(QString symbol, QString title, std::optional<DemoAsset> asset = std::nullopt);

    // How often the stale banner was announced to assistive technology.
    int staleAnnouncements() const { return m_staleAnnouncements; }

    // Pushes the receive page for the home's selected coin.
    static void openReceive(ZarnHome &home);

private:
    QWidget *buildSummary();
    QWidget *buildActions();
    QWidget *buildList();
    QWidget *buildCoinCard(const struct ZarnWalletCoinCard &card);
    QWidget *buildNetworkPanel();
    QWidget *buildGovernancePanel();
    QWidget *buildRecent();
    void updateStaleBanner();
    void replace(QPointer<QWidget> &slot, QWidget *fresh, int index);

    ZarnHome &m_home;
    ZarnWalletController &m_wallet;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_summary;
    QLabel *m_stale = nullptr;
    QPointer<QWidget> m_actions;
    QWidget *m_searchRow = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_filter = nullptr;
    QPointer<QWidget> m_list;
    int m_localeListener = 0;
    int m_staleAnnouncements = 0;
};

} // namespace zarn
