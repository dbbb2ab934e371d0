/*
 * Hosts the child in a layout without margins and starts a detached ledger check at construction
 * and on each change to the resumed state, so the child never waits for a check.
 */
#include "shell/ui/ledger_gate.h"

#include "frame/tasks/async_errors.h"
#include "platform/app_lifecycle.h"
#include "platform/platform.h"

#include <QVBoxLayout>

namespace zarn {
namespace {

// Nothing to verify in this build; it completes at once.
QCoro::Task<void> ledgerCheck() { co_return; }

} // namespace

ZarnDebugKw1LedgerGate::ZarnDebugKw1LedgerGate(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("ledger-gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the child to the layout makes this gate its parent, and so its owner. A null child
    // leaves the gate empty.
    if (child)
        layout->addWidget(child);
    connect(&Platform::lifecycle(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState s) {
        if (s == AppLifecycleState::Resumed)
            startLedgerCheck();
    });
    startLedgerCheck();
}

void ZarnDebugKw1LedgerGate::startLedgerCheck()
{
    // Counts checks started, not checks finished.
    ++m_checks;
    zarnStartDetached(ledgerCheck(), QStringLiteral("ledger check"));
}

} // namespace zarn
