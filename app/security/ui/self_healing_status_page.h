/*
 * Declares a page that owns its controller and repaints through refresh() whenever that controller
 * reports a change.
 */
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QFrame;

namespace zarn {

class ZarnAiSecurityGuardianClient;
class ZarnKitButton;
class ZarnSelfHealingStatusController;

// The read-only guardian's state and one guarded repair of the derived cache.
class ZarnSelfHealingStatusPage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnSelfHealingStatusPage(QString accountId, QWidget *parent = nullptr,
                                       ZarnAiSecurityGuardianClient *guardian = nullptr);

    ZarnSelfHealingStatusController *controller() const { return m_controller; }

private:
    void refresh();

    // A child of the page, set in the constructor's initialiser list; the widget pointers below
    // are filled in the constructor body, before the first refresh().
    ZarnSelfHealingStatusController *m_controller;
    QLabel *m_badge = nullptr;
    QLabel *m_offline = nullptr;
    ZarnKitButton *m_run = nullptr;
    QFrame *m_resultBox = nullptr;
    QLabel *m_resultMessage = nullptr;
    QLabel *m_resultIntegrity = nullptr;
};

} // namespace zarn
