#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zarn {

class ZarnHome;
class ZarnSwapController;

// Tab 3 of the home: give and receive cards, the direction button, the summary with
// the confirm button and, in professional mode, the advanced options. Built once per
// page and again on a language change; refresh() rewrites the texts so typing keeps
// the field's focus.
class ZarnSwapTab final : public QWidget {
    Q_OBJECT
public:
    ZarnSwapTab(ZarnHome &home, ZarnSwapController &swap, QWidget *parent = nullptr);

    void refresh();

private:
    void build();
    QWidget *buildGiveCard();
    QWidget *buildReceiveCard();
    QWidget *buildSummaryCard();
    QWidget *buildAdvanced();
    void openBridge();

    ZarnHome &m_home;
    ZarnSwapController &m_swap;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_balance = nullptr;
    QPushButton *m_fromSelector = nullptr;
    QPushButton *m_toSelector = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_estimateHeading = nullptr;
    QLabel *m_estimateBox = nullptr;
    QLabel *m_route = nullptr;
    QWidget *m_advancedBody = nullptr;
    QLabel *m_advancedChevron = nullptr;
    QLabel *m_impact = nullptr;
    QLabel *m_minimum = nullptr;
    QLabel *m_advRoute = nullptr;
    QLabel *m_network = nullptr;
    QLabel *m_slippageLabel = nullptr;
    QList<QPushButton *> m_chips;
    QPushButton *m_customChip = nullptr;
    QLineEdit *m_customField = nullptr;
    QLabel *m_customError = nullptr;
    QLabel *m_highRisk = nullptr;
    QLabel *m_lowRisk = nullptr;
    QLabel *m_pairClosed = nullptr;
    QLabel *m_catalogueClosed = nullptr;
};

} // namespace zarn
