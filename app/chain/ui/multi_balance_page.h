/*
 * Declares a hub page, which keeps no members, and a query page that holds its controller and the
 * widgets render() updates. Only widgets that change after construction are members; headings and
 * notes are left to the layout.
 */
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace zarn {

class MultiBalanceController;
class ZarnGlassCard;
class ZarnGlowButton;

// Hub of the three public balance screens.
class UnifiedBalancePage : public QWidget {
    Q_OBJECT
public:
    explicit UnifiedBalancePage(QWidget *parent = nullptr);
};

// Native coin and USDT of one public address on one network.
class MultiBalancePage : public QWidget {
    Q_OBJECT
public:
    explicit MultiBalancePage(QWidget *parent = nullptr);
    MultiBalanceController *controller() const { return m_controller; }

private:
    // Plain pointers to widgets that belong to the Qt parent tree. The struct deletes nothing, and
    // its copies refer to the same widgets.
    struct Card {
        ZarnGlassCard *card = nullptr;
        QLabel *title = nullptr;
        QLabel *subtitle = nullptr;
        QLabel *value = nullptr;
    };
    Card makeCard(const QString &objectName);
    void render();

    MultiBalanceController *m_controller;
    QComboBox *m_network = nullptr;
    QLineEdit *m_address = nullptr;
    // Shares its place with m_querying: render() shows this one when idle and the other while
    // loading.
    ZarnGlowButton *m_query = nullptr;
    ZarnGlowButton *m_querying = nullptr;
    QProgressBar *m_progress = nullptr;
    Card m_nativeCard;
    Card m_usdtCard;
};

} // namespace zarn
