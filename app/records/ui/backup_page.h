/*
 * Declares the backup page, which is both the widget on screen and, through a private base, the
 * dialog provider its state calls.
 */
#pragma once

#include "records/backup_page_controller.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace zarn {

class ZarnGlassButton;
class ZarnGlassCard;
class ZarnGlowButton;

// The encrypted backup screen over the home's two lists.
class DemoBackupPage : public QWidget, private DemoBackupDialogs {
    Q_OBJECT
public:
    DemoBackupPage(const std::vector<DemoActivity> &activities, const std::vector<DemoContact> &contacts,
                   DemoBackupPageState::RestoreCallback restore, engine::BinaryMessenger *messenger = nullptr,
                   SecureKeyValueStore store = {}, QWidget *parent = nullptr);

    DemoBackupPageState *state() const { return m_state; }

private:
    // Private here, yet callable through a DemoBackupDialogs reference, which is how the state
    // reaches them.
    QCoro::Task<std::optional<QString>> passwordDialog(bool newPassword, Verify verify) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override;
    void render();

    // Child object of the page, so Qt's parent ownership deletes it; the widget pointers below are
    // likewise non-owning and stay null until the constructor body sets them.
    DemoBackupPageState *m_state;
    QLabel *m_counts = nullptr;
    ZarnGlowButton *m_create = nullptr;
    ZarnGlassButton *m_restore = nullptr;
    QProgressBar *m_progress = nullptr;
    ZarnGlassCard *m_messageCard = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace zarn
