#pragma once

#include <QWidget>

#include <array>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace zarn {

class ZarnSixWalletCreationController;

// Creates a governance wallet on this device from a new 24-word phrase, proves the
// paper backup with three of the words, restores the public side from the words,
// and prepares the common reserve's multi-signature configuration. Its texts are
// fixed Turkish texts.
class ZarnSixWalletCreationPage : public QWidget {
    Q_OBJECT
public:
    explicit ZarnSixWalletCreationPage(QWidget *parent = nullptr);
    ~ZarnSixWalletCreationPage() override;

    ZarnSixWalletCreationController *controller() const { return m_controller; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildWalletSection();
    QWidget *buildReserveSection();
    void refresh();
    void showTransientNotice(const QString &text);
    void clearFields();
    int currentTab() const;

    ZarnSixWalletCreationController *m_controller;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_sections = nullptr;
    // Wallet section, shared by the founder and liquidity tabs.
    QLabel *m_walletHeading = nullptr;
    QWidget *m_chips = nullptr;
    QButtonGroup *m_chipGroup = nullptr;
    QPushButton *m_createButton = nullptr;
    QWidget *m_mnemonicBox = nullptr;
    QGridLayout *m_wordGrid = nullptr;
    std::array<QLineEdit *, 3> m_backupFields{};
    QWidget *m_walletCard = nullptr;
    QLabel *m_cardLabel = nullptr;
    QLabel *m_cardAddress = nullptr;
    QLabel *m_cardPublicKey = nullptr;
    QLabel *m_cardPath = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_walletMessage = nullptr;
    QPlainTextEdit *m_recoverInput = nullptr;
    // Reserve section.
    QComboBox *m_chain = nullptr;
    QLineEdit *m_reserveAddress = nullptr;
    std::array<QLineEdit *, 4> m_founderKeys{};
    QLabel *m_configHash = nullptr;
    QLabel *m_reserveMessage = nullptr;
};

} // namespace zarn
