#include "signin/ui/vault_gate.h"

#include <QVBoxLayout>

namespace zarn {

VaultGate::VaultGate(Builder builder, QWidget *parent) : QWidget(parent), m_builder(std::move(builder))
{
    setObjectName(QStringLiteral("vault-gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showUnlocked();
}

ZarnNavigationKey &VaultGate::navigationKey()
{
    static ZarnNavigationKey key;
    return key;
}

void VaultGate::showUnlocked()
{
    if (!m_builder)
        return;
    // Without the approval dialog nothing can be approved: fail closed.
    ZarnConfirm confirm = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
    ZarnOnLock onLock = [] {
        if (auto *nav = navigationKey().navigator())
            nav->popToFirst();
    };
    QWidget *view = m_builder(std::move(confirm), std::move(onLock));
    if (!view)
        return;
    if (m_unlocked)
        m_unlocked->deleteLater();
    m_unlocked = view;
    layout()->addWidget(view);
    ++m_builds;
}

} // namespace zarn
