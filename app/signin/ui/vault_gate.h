#pragma once

#include "frame/seams/gate_callbacks.h"
#include "frame/ui/navigator.h"
#include "signin/clock_timer.h"
#include "signin/vault_gate_controller.h"
#include "signin/vault_gate_notifiers.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace zarn {

class VaultSessionScope;
class ZarnLockedScaffold;
class ZarnApprovalDialog;

// Stands between the root view and the home: the locked screens until the wallet is
// unlocked, then the home made by the builder, handed the gate's approval (`confirm`)
// and lock (`onLock`). Owns the lock timers through its controller.
class VaultGate final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(ZarnConfirm confirm, ZarnOnLock onLock)>;

    explicit VaultGate(Builder builder, QWidget *parent = nullptr);
    VaultGate(Builder builder, VaultGateServices services, QWidget *parent = nullptr);
    ~VaultGate() override;

    static ZarnNavigationKey &navigationKey();
    // The account values the gate publishes (see VaultGateNotifiers).
    static ZarnObservableValue<QString> &activeAccountIdNotifier() { return VaultGateNotifiers::activeAccountIdNotifier(); }
    static ZarnObservableValue<QString> &activeAccountNameNotifier() { return VaultGateNotifiers::activeAccountNameNotifier(); }
    static ZarnObservableValue<std::optional<ZarnV23LoginResult>> &activeProfileSessionNotifier()
    {
        return VaultGateNotifiers::activeProfileSessionNotifier();
    }
    static ZarnObservableValue<std::optional<ZarnCrossDeviceAccountRecord>> &syncedAccountStateNotifier()
    {
        return VaultGateNotifiers::syncedAccountStateNotifier();
    }
    // Back to the first route of the navigation stack, open dialogs closed; nothing
    // before the stack exists.
    static void closeProtectedRoutes();

    VaultGateController *controller() const { return m_controller; }
    // How many homes were built.
    int builds() const { return m_builds; }
    QWidget *home() const { return m_home; }
    ZarnLockedScaffold *lockedView() const;
    ZarnApprovalDialog *approvalDialog() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setUp();
    void rebuild();
    void showNotice(const QString &message);
    QCoro::Task<bool> confirm(QString title, QString message);

    Builder m_builder;
    VaultGateController *m_controller = nullptr;
    VaultSessionScope *m_scope = nullptr;
    QPointer<QWidget> m_home;
    QPointer<ZarnLockedScaffold> m_locked;
    QPointer<ZarnApprovalDialog> m_approval;
    QLabel *m_notice = nullptr;
    ZarnClockTimer m_noticeTimer;
    QString m_homeKey;
    int m_builds = 0;
};

} // namespace zarn
