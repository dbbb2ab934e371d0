/*
 * Declares a page whose controller holds the scenario state, while the page itself keeps only
 * widgets and a weak pointer to the confirmation dialog.
 */
#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QDialog;
class QLabel;
class QVBoxLayout;

namespace zarn {

class ZarnKitButton;
class ZarnTokenRiskController;

// Explains token risks on six made-up scenarios; touches no chain and no store.
class TokenRiskPage : public QWidget {
    Q_OBJECT
public:
    explicit TokenRiskPage(QWidget *parent = nullptr);

    ZarnTokenRiskController *controller() const { return m_controller; }
    // Null before the first request and again once a closed dialog has been deleted, so callers
    // must check it.
    QDialog *revokeDialog() const { return m_dialog; }

private:
    void refresh();
    void askRevoke();

    ZarnTokenRiskController *m_controller;
    QComboBox *m_scenario = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_router = nullptr;
    QVBoxLayout *m_warnings = nullptr;
    QLabel *m_allowance = nullptr;
    ZarnKitButton *m_revoke = nullptr;
    QPointer<QDialog> m_dialog;
};

} // namespace zarn
