#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarn {

// A question with "Vazgeç" ("records-confirm-cancel") and one confirming button
// ("records-confirm-ok"); the dialog's objectName is "records-confirm-dialog".
// Title and label are Turkish sources, the text is shown as given.
QCoro::Task<bool> recordsConfirm(QWidget *parent, QString title, QString text, QString confirmLabel);

// The backup password dialog ("backup-password-dialog").
class DemoBackupPasswordDialog : public QDialog {
    Q_OBJECT
public:
    using Verify = std::function<QCoro::Task<bool>(QString)>;
    DemoBackupPasswordDialog(bool newPassword, Verify verify, QWidget *parent);

    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, bool newPassword, Verify verify);

    QString password() const;
    QString errorText() const;
    bool verifying() const { return m_verifying; }

private:
    QCoro::Task<void> proceed();
    void setError(const QString &translated);

    bool m_newPassword;
    Verify m_verify;
    bool m_verifying = false;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_repeat = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace zarn
