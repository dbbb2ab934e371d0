/*
 * Declares a widget that displays a participation controller's state and forwards the user's input
 * to it. The constructor builds the widgets and fills the pointers below; from then on the
 * controller's changed signal drives render(), which writes state into them.
 */
#pragma once

#include "mining/participation_hub_controller.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zarn {

class ZarnGlassButton;
class ZarnGlowButton;
class ZarnSegmentedTabs;

// The participation tab: node status, rewards and parity, the device guard's energy
// line, mode choice, the PoW and PoS cards and the history.
class ZarnParticipationHubView : public QWidget {
    Q_OBJECT
public:
    explicit ZarnParticipationHubView(ZarnParticipationHubController::Params params, QWidget *parent = nullptr);

    // The view keeps ownership; the pointer is valid only as long as the view.
    ZarnParticipationHubController *controller() const { return m_controller; }

private:
    void render();
    void run(QCoro::Task<void> task, const char *what);

    // Has no default value because the constructor's initialiser list sets it before any widget is
    // built.
    ZarnParticipationHubController *m_controller;
    QLabel *m_dot = nullptr;
    QLabel *m_status = nullptr;
    ZarnGlassButton *m_refresh = nullptr;
    QLabel *m_powRow = nullptr;
    QLabel *m_posRow = nullptr;
    QLabel *m_parityRow = nullptr;
    QLabel *m_energy = nullptr;
    QLabel *m_telemetryNote = nullptr;
    ZarnSegmentedTabs *m_modes = nullptr;
    ZarnSegmentedTabs *m_segments = nullptr;
    // Held as plain QWidget because render() only shows or hides the cards.
    QWidget *m_posCard = nullptr;
    QWidget *m_powCard = nullptr;
    QLabel *m_staked = nullptr;
    QLabel *m_locked = nullptr;
    QLabel *m_posReward = nullptr;
    QLineEdit *m_stakeInput = nullptr;
    ZarnGlowButton *m_posStart = nullptr;
    ZarnGlassButton *m_posStop = nullptr;
    QLabel *m_powState = nullptr;
    QLabel *m_hashrate = nullptr;
    QLabel *m_powReward = nullptr;
    ZarnGlowButton *m_powStart = nullptr;
    ZarnGlassButton *m_powStop = nullptr;
    QVBoxLayout *m_historyLines = nullptr;
};

} // namespace zarn
