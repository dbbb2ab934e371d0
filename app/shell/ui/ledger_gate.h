#pragma once

#include <QWidget>

namespace zarn {

// Pass-through gate above the vault gate: shows its child unchanged and runs its
// ledger check at creation and every time the application is resumed.
class ZarnDebugKw1LedgerGate final : public QWidget {
    Q_OBJECT
public:
    explicit ZarnDebugKw1LedgerGate(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    int ledgerChecks() const { return m_checks; }

private:
    void startLedgerCheck();

    QWidget *m_child;
    int m_checks = 0;
};

} // namespace zarn
