#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zarn {

class VaultBiometricGate;
class VaultService;
class ZarnAppBar;
class ZarnAccountSecurityController;
class ZarnAccountSecurityService;
struct ZarnChangePasswordInput;

// The account security centre: profile, security centre and devices tabs over one
// controller. Rebuilds its content whenever the controller changes; the texts typed
// into its fields are kept across rebuilds and tab switches.
class ZarnAccountSecurityPage : public QWidget {
    Q_OBJECT
public:
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message)>;

    ZarnAccountSecurityPage(QString accountId, VaultService *vault, VaultBiometricGate *biometricGate,
                            ZarnAccountSecurityService *securityService, Confirm confirm,
                            std::function<void()> openSecureVault, std::function<void()> onLock,
                            int initialTabIndex, QWidget *parent = nullptr);
    ~ZarnAccountSecurityPage() override;

    ZarnAccountSecurityController *controller() const { return m_controller; }
    // The account id as the other screens write it (the home's display form); the page
    // shows and copies this one, the raw id stays the key of the account's records.
    void setShownAccountId(const QString &shown);
    QString shownAccountId() const { return m_shownAccountId.isEmpty() ? m_accountId : m_shownAccountId; }
    // The dialog that is open (password, change password, phrase, e-mail policy, date), if any.
    QDialog *openDialog() const { return m_openDialog; }
    // Formats a local date-time as "yyyy-MM-dd HH:mm".
    static QString formatDate(qint64 usSinceEpoch);

private:
    void rebuild();
    QWidget *buildProfileTab();
    QWidget *buildSecurityTab();
    QWidget *buildBiometricCard();
    QWidget *buildDevicesTab();
    void push(QWidget *page);
    void closeAndLock();
    void showEmailPolicy(const QString &key);
    QCoro::Task<void> pickBirthDate();
    QCoro::Task<std::optional<QString>> promptCurrentPassword(QString title, QString message);
    QCoro::Task<std::optional<ZarnChangePasswordInput>> promptChangePassword();
    QCoro::Task<void> showRecoveryPhrase(QString phrase);
    void onMessage(const QString &text);

    QString m_accountId;
    QString m_shownAccountId;
    ZarnAccountSecurityController *m_controller = nullptr;
    std::function<void()> m_openSecureVault;
    std::function<void()> m_onLock;

    ZarnAppBar *m_appBar = nullptr;
    QWidget *m_tabBar = nullptr;
    QPushButton *m_tabs[3] = {nullptr, nullptr, nullptr};
    QScrollArea *m_scroll = nullptr;
    QWidget *m_status = nullptr; // progress or load error
    QPointer<QDialog> m_openDialog;

    // Field texts survive rebuilds.
    QString m_usernameText, m_firstNameText, m_lastNameText, m_totpCodeText;
    bool m_fieldsFilled = false;
};

} // namespace zarn
