/*
 * Declares a screen that owns its controller and keeps pointers to the widgets it has to update
 * later. The constructor runs the three tab builders, which set most of these pointers, and
 * refresh then writes the controller's state into the widgets. Qt's parent links own the objects,
 * so the raw pointers need no destructor here.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace zarn {

class Zarn0777UnifiedWalletAuthEngine;
class ZarnAdvancedWalletHubController;
class ZarnLiveMobileProductController;
class ZarnRpcCoalescerAndFreshnessGuard;

// Advanced wallet tools of the test network in three tabs; moves no funds.
class Zarn0791AdvancedWalletHubScreen : public QWidget {
    Q_OBJECT
public:
    // `unused` is accepted for the opener's sake and ignored.
    Zarn0791AdvancedWalletHubScreen(std::shared_ptr<Zarn0777UnifiedWalletAuthEngine> authEngine,
                                    ZarnRpcCoalescerAndFreshnessGuard *coalescer, QStringList unused = {},
                                    QWidget *parent = nullptr);

    ZarnAdvancedWalletHubController *controller() const { return m_controller; }

private:
    QWidget *buildMultichainTab();
    QWidget *buildNftTab();
    QWidget *buildOfflineTab();
    void refresh();
    void rebuildStatusBlock();

    ZarnAdvancedWalletHubController *m_controller;
    QLabel *m_banner = nullptr;
    // In tab order: the position is the index passed to selectTab.
    QList<QPushButton *> m_tabChips;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_accountLine = nullptr;
    QComboBox *m_kinds = nullptr;
    QLineEdit *m_recipient = nullptr;
    QLabel *m_poisoning = nullptr;
    QLabel *m_spam = nullptr;
    QLabel *m_allowance = nullptr;
    QLineEdit *m_psbt = nullptr;
    QVBoxLayout *m_statusHolder = nullptr;
    // Null until the third tab is first shown; replaced, with its controller, at each return to
    // it.
    QWidget *m_statusBlock = nullptr;
    ZarnLiveMobileProductController *m_statusController = nullptr;
};

} // namespace zarn
