#pragma once

#include "records/permission_page_controller.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zarn {

class ZarnKitButton;
class ZarnVaultLockedPageFrame;

// The permission centre: a local rehearsal of dApp grants with a simulation and the
// encrypted security log. Shows only a locked notice while the vault is locked.
class DemoPermissionPage : public QWidget {
    Q_OBJECT
public:
    explicit DemoPermissionPage(ZarnObservableValue<bool> &vaultUnlocked, SecureKeyValueStore store = {},
                                std::shared_ptr<Clock> clock = nullptr, QWidget *parent = nullptr);
    ~DemoPermissionPage() override;

    DemoPermissionPageState *state() const { return m_state; }

private:
    void render();

    DemoPermissionPageState *m_state;
    std::unique_ptr<ZarnVaultLockedPageFrame> m_frame;
    QCheckBox *m_explicit = nullptr;
    ZarnKitButton *m_approve = nullptr;
    ZarnKitButton *m_revokeAll = nullptr;
    QVBoxLayout *m_grants = nullptr;
    QVBoxLayout *m_events = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_logStatus = nullptr;
};

} // namespace zarn
