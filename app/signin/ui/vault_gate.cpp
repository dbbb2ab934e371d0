#include "signin/ui/vault_gate.h"

#include "signin/ui/vault_session_scope.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

namespace zarn {

VaultGate::VaultGate(Builder builder, QWidget *parent) : QWidget(parent), m_builder(std::move(builder))
{
    setObjectName(QStringLiteral("vault-gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scope = new VaultSessionScope(&m_unlockedFlag, this);
    layout->addWidget(m_scope);
    showUnlocked();
}

ZarnNavigationKey &VaultGate::navigationKey()
{
    static ZarnNavigationKey key;
    return key;
}

void VaultGate::closeProtectedRoutes()
{
    ZarnNavigator *nav = navigationKey().navigator();
    if (!nav)
        return;
    nav->popToFirst();
    // Dialogs the home or its pages opened are windows of their own, not routes.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
    }
}

void VaultGate::showUnlocked()
{
    if (!m_builder)
        return;
    // Without the approval dialog nothing can be approved: fail closed.
    ZarnConfirm confirm = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
    ZarnOnLock onLock = [] { closeProtectedRoutes(); };
    QWidget *view = m_builder(std::move(confirm), std::move(onLock));
    if (!view)
        return;
    m_scope->setContent(view);
    m_unlocked = view;
    ++m_builds;
}

} // namespace zarn
