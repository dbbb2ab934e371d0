/*
 * Asks the user a yes-or-no question or for a backup password, and hands the answer back through a
 * coroutine. Both entry points open a modal dialog without blocking, suspend until it reports
 * finished, then read the result and schedule the dialog for deletion. The password dialog judges
 * the entry itself in proceed() and stays open with an error when it is refused, so the caller
 * sees only the final outcome.
 */
#include "records/ui/records_dialogs.h"

#include "frame/kit/keyboard.h"
#include "frame/kit/layout_tools.h"
#include "frame/l10n/zarn_tr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {

namespace {

// Word wrap lets a long translation grow downwards instead of widening the dialog.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The strings are taken by value because a coroutine keeps its parameters across the suspension,
// while a reference could dangle. Only the confirming button yields true; cancelling or pressing
// Escape rejects the dialog and yields false.
QCoro::Task<bool> recordsConfirm(QWidget *parent, QString title, QString text, QString confirmLabel)
{
    // Guarded, because the parent owns the dialog and may delete it while the coroutine is
    // suspended.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("records-confirm-dialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(zarnTr(title));
    auto *column = new QVBoxLayout(dialog);
    auto *heading = wrapped(zarnTr(title), dialog);
    heading->setObjectName(QStringLiteral("records-confirm-title"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(heading);
    auto *body = wrapped(text, dialog);
    body->setObjectName(QStringLiteral("records-confirm-text"));
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(zarnTr(QStringLiteral("Vazgeç")), dialog);
    cancel->setObjectName(QStringLiteral("records-confirm-cancel"));
    auto *ok = new QPushButton(zarnTr(confirmLabel), dialog);
    ok->setObjectName(QStringLiteral("records-confirm-ok"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    dialog->open();
    // open() returns immediately, and the wait is set up in the same run of code, before the user
    // can answer.
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    // The coroutine may resume from within the dialog's own finished signal, so the deletion is
    // left to the event loop.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// With newPassword the dialog has a second field and a length rule; without it m_repeat stays null
// and any non-empty entry goes on. An empty verify function skips the asynchronous check.
DemoBackupPasswordDialog::DemoBackupPasswordDialog(bool newPassword, Verify verify, QWidget *parent)
    : QDialog(parent), m_newPassword(newPassword), m_verify(std::move(verify))
{
    setObjectName(QStringLiteral("backup-password-dialog"));
    setModal(true);
    const QString title = newPassword ? QStringLiteral("Yeni yedek parolası") : QStringLiteral("Yedek parolasını gir");
    setWindowTitle(zarnTr(title));
    auto *column = new QVBoxLayout(this);
    auto *heading = wrapped(zarnTr(title), this);
    heading->setObjectName(QStringLiteral("backup-password-title"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(heading);
    column->addWidget(wrapped(zarnTr(QStringLiteral("Yedek parolası kasa parolasından ayrıdır. Unutulursa yedek çözülemez. 24 kelimelik kurtarma ifadesini buraya yazmayın.")), this));

    auto *row = new QHBoxLayout;
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("backup-password-field"));
    m_password->setPlaceholderText(zarnTr(QStringLiteral("Yedek parolası")));
    m_password->setEchoMode(QLineEdit::Password);
    row->addWidget(m_password, 1);
    auto *eye = new QPushButton(QStringLiteral("👁"), this);
    eye->setObjectName(QStringLiteral("backup-password-eye"));
    eye->setCheckable(true);
    // Off the Tab order: Tab goes from the password to its repeat, never to the eye.
    eye->setFocusPolicy(Qt::NoFocus);
    row->addWidget(eye);
    column->addLayout(row);
    if (newPassword) {
        m_repeat = new QLineEdit(this);
        m_repeat->setObjectName(QStringLiteral("backup-password-repeat"));
        m_repeat->setPlaceholderText(zarnTr(QStringLiteral("Yedek parolasını tekrar gir")));
        m_repeat->setEchoMode(QLineEdit::Password);
        column->addWidget(m_repeat);
    }
    // One switch shows or hides both fields together.
    connect(eye, &QPushButton::toggled, this, [this](bool shown) {
        const auto mode = shown ? QLineEdit::Normal : QLineEdit::Password;
        m_password->setEchoMode(mode);
        // The repeat field exists only when a new password is chosen.
        if (m_repeat)
            m_repeat->setEchoMode(mode);
    });
    m_error = wrapped(QString(), this);
    m_error->setObjectName(QStringLiteral("backup-password-error"));
    m_error->setStyleSheet(QStringLiteral("color: #F87171;"));
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(zarnTr(QStringLiteral("Vazgeç")), this);
    cancel->setObjectName(QStringLiteral("backup-password-cancel"));
    m_continue = new QPushButton(zarnTr(QStringLiteral("Devam")), this);
    m_continue->setObjectName(QStringLiteral("backup-password-continue"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The task returned by proceed() is dropped on purpose: a QCoro task starts at once and runs
    // on without its handle.
    connect(m_continue, &QPushButton::clicked, this, [this] { proceed(); });
    // Enter in either field is "Devam"; the eye never answers it.
    zarnSetDefaultButton(m_continue);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_continue);
    column->addLayout(buttons);
    m_password->setFocus();
    zarnFitDialogToText(this);
}

QString DemoBackupPasswordDialog::password() const
{
    return m_password->text();
}

// An empty result means no error is set. The text is returned even while the dialog is off screen,
// when isVisible() is false for the label.
QString DemoBackupPasswordDialog::errorText() const
{
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

// Expects text that is already translated. An empty string clears the message and hides its label,
// so no gap remains in the layout.
void DemoBackupPasswordDialog::setError(const QString &translated)
{
    m_error->setText(translated);
    m_error->setVisible(!translated.isEmpty());
}

// Runs on Enter or the continue button. It refuses an entry that breaks the rules, awaits the
// verify function if there is one, and ends in accept(), which emits the finished signal ask()
// waits for.
QCoro::Task<void> DemoBackupPasswordDialog::proceed()
{
    // Keeps a second trigger from starting another check while one is pending.
    if (m_verifying)
        co_return;
    const QString entered = m_password->text();
    // For a new password, 11 characters fail even if repeated correctly, and 12 pass only with an
    // identical repeat. For an existing one, a single character is enough to go on.
    const bool acceptable = m_newPassword ? entered.size() >= 12 && m_repeat && entered == m_repeat->text() : !entered.isEmpty();
    if (!acceptable) {
        setError(m_newPassword ? zarnTr(QStringLiteral("En az 12 karakter girin; tekrar alanı eşleşmeli."))
                               : zarnTr(QStringLiteral("Yedek parolasını girin.")));
        co_return;
    }
    if (m_verify) {
        // The dialog can be destroyed during the await, so members may be touched afterwards only
        // if this pointer is still set.
        QPointer<DemoBackupPasswordDialog> self(this);
        m_verifying = true;
        setError(QString());
        m_continue->setText(zarnTr(QStringLiteral("Parola doğrulanıyor…")));
        m_continue->setEnabled(false);
        auto check = m_verify(entered);
        const bool ok = co_await std::move(check);
        // A dialog cancelled during the check is hidden but may still exist. Leaving here keeps a
        // late success from accepting a dialog that was already answered.
        if (!self || !isVisible())
            co_return;
        // Restored before the result is judged, so the user can try again after a refusal.
        m_verifying = false;
        m_continue->setText(zarnTr(QStringLiteral("Devam")));
        m_continue->setEnabled(true);
        if (!ok) {
            setError(zarnTr(QStringLiteral("Parola yanlış veya yedek bozuk. Geri yükleme yapılmadı.")));
            co_return;
        }
    }
    accept();
}

// Gives the password on acceptance and no value on cancel or when the dialog is gone. The field is
// read while the dialog still exists, before its deletion is scheduled.
QCoro::Task<std::optional<QString>> DemoBackupPasswordDialog::ask(QWidget *parent, bool newPassword, Verify verify)
{
    QPointer<DemoBackupPasswordDialog> dialog = new DemoBackupPasswordDialog(newPassword, std::move(verify), parent);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    std::optional<QString> out;
    if (dialog) {
        if (result == QDialog::Accepted)
            out = dialog->password();
        dialog->deleteLater();
    }
    co_return out;
}

} // namespace zarn
