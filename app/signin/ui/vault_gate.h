#pragma once

#include "frame/ui/gate_callbacks.h"
#include "frame/ui/navigator.h"

#include <QWidget>

namespace zarn {

// Placeholder of the vault gate: shows the unlocked view at once. The builder is
// called with the gate's confirm and lock callbacks each time the unlocked view is
// shown.
class VaultGate final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(ZarnConfirm confirm, ZarnOnLock onLock)>;

    explicit VaultGate(Builder builder, QWidget *parent = nullptr);

    static ZarnNavigationKey &navigationKey();

    int builds() const { return m_builds; }

private:
    void showUnlocked();

    Builder m_builder;
    QWidget *m_unlocked = nullptr;
    int m_builds = 0;
};

} // namespace zarn
