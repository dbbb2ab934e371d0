#pragma once

#include "chain/node/live_testnet_rpc_panel_controller.h"
#include "frame/seams/screen_slot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace zarn {

class ZarnGlassButton;
class ZarnGlowButton;
class ZarnNavigator;

// The card with read-only live data of the own test node for one of three demo
// accounts. It refreshes on creation and on demand and opens the token listing page.
class ZarnLiveTestnetRpcPanel : public QWidget {
    Q_OBJECT
public:
    explicit ZarnLiveTestnetRpcPanel(QString endpoint, ZarnNavigator *navigator = nullptr, QWidget *parent = nullptr,
                                     ZarnLiveTestnetRpcPanelController::Fetcher fetcher = {});
    ~ZarnLiveTestnetRpcPanel() override;

    // The token listing screen (markets, a later subsystem), which the shell defines;
    // the screen hands itself to `close` when it asks to be closed.
    using TokenListingSlot = ZarnScreenSlot<QWidget *(std::function<void(QWidget *page)> close)>;
    static const TokenListingSlot &tokenListingScreen();

    ZarnLiveTestnetRpcPanelController &controller() { return *m_controller; }
    QStringList bodyTexts() const;

private:
    void rebuild();
    void openTokenListing();

    ZarnLiveTestnetRpcPanelController *m_controller;
    QPointer<ZarnNavigator> m_navigator;
    QLabel *m_icon = nullptr;
    ZarnGlowButton *m_refresh = nullptr;
    std::vector<QAbstractButton *> m_chips;
    QVBoxLayout *m_body = nullptr;
};

// The page the account security page opens: the panel alone under its title.
class ZarnLiveTestnetRpcPanelPage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnLiveTestnetRpcPanelPage(ZarnNavigator *navigator = nullptr, QWidget *parent = nullptr,
                                         ZarnLiveTestnetRpcPanelController::Fetcher fetcher = {});
    ZarnLiveTestnetRpcPanel *panel() const { return m_panel; }

private:
    ZarnLiveTestnetRpcPanel *m_panel;
};

} // namespace zarn
