/*
 * Builds the two modal dialogs of the gate: one asks for approval of a single operation by
 * password, running session or biometrics, the other takes the authenticator code after sign-in.
 * The static ask() coroutines open a dialog, wait for QDialog::finished, read the answer and then
 * schedule the deletion. An answer is stored in a member before done() is called, because ask()
 * reads it after that signal. Asynchronous checks raise a running flag while they wait, and
 * afterwards make sure that the dialog still exists and is visible before they touch it.
 */
#include "signin/ui/gate_dialogs.h"

#include "accounts/ui/password_entry.h"
#include "accounts/ui/totp_authenticator_page.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/layout_tools.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {
namespace {

// Word wrap makes the label's height depend on its width; fitToWindow() relies on that when it
// measures the details.
QLabel *bodyText(const QString &text, QWidget *parent, int weight = 400)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(ZarnKitStyle::textFont(14, weight));
    return l;
}

} // namespace

// ---------------------------------------------------------------- approval

ZarnApprovalDialog::ZarnApprovalDialog(ZarnApprovalDialogRequest request, QWidget *parent) : QDialog(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("vault-approval-dialog"));
    setModal(true);
    setWindowTitle(zarnTr(QStringLiteral("İşlem onayı")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    // What is approved scrolls when it is taller than the window; the answers stay in sight.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vault-approval-scroll"));
    // The body follows the width of the viewport, so its texts wrap there and no horizontal bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Kept as a member because fitToWindow() asks this widget, not the scroll area around it, how
    // tall the texts are at a given width.
    m_body = new QWidget(scroll);
    m_body->setAutoFillBackground(false);
    auto *details = new QVBoxLayout(m_body);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    auto *title = bodyText(zarnTr(QStringLiteral("İşlem onayı")), m_body, 800);
    title->setFont(ZarnKitStyle::textFont(18, 800));
    details->addWidget(title);
    // Title and message go to the translation as one string: "A" and "B" are looked up together as
    // "A", a line break and "B".
    auto *what = bodyText(zarnTr(m_request.title + QLatin1Char('\n') + m_request.message), m_body, 600);
    what->setObjectName(QStringLiteral("vault-approval-message"));
    details->addWidget(what);
    auto *network = bodyText(zarnTr(QStringLiteral("Test ağı: gerçek para kullanılmaz.")), m_body);
    network->setObjectName(QStringLiteral("vault-approval-network-note"));
    details->addWidget(network);
    // With a session running no password field is created and m_password stays null; accept() and
    // the choice of focus below test for that.
    if (m_request.sessionActive) {
        details->addWidget(bodyText(zarnTr(QStringLiteral("Aktif oturum: şifre tekrar istenmez. İşlem başına ZARN TRUST / TOTP güvenlik onayı "
                                                          "geçerlidir (SMS/e-posta kullanılmaz).")),
                                    m_body));
    } else {
        details->addWidget(bodyText(zarnTr(QStringLiteral("30 dakikalık oturum sona erdi. Onay için kasa şifresini girin.")), m_body));
        m_password = new PasswordEntry({zarnTr(QStringLiteral("Kasa şifresi")), QString(), true, false, [this] { accept(false); }}, m_body);
        m_password->setObjectName(QStringLiteral("vault-approval-password"));
        details->addWidget(m_password);
    }
    details->addStretch(1);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto *cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [this] { reject(); }, 44, this);
    cancel->setObjectName(QStringLiteral("vault-approval-cancel"));
    actions->addWidget(cancel);
    if (m_request.biometricOffered) {
        // Offered but not enabled still shows the button, with an empty callback, so a tap starts
        // no check.
        m_biometricButton = new ZarnGlassButton(QStringLiteral("Biyometri ile onayla"), QStringLiteral("fingerprint"),
                                                m_request.biometricEnabled ? ZarnKitButton::Callback([this] {
                                                    zarnStartDetached(biometric(), QStringLiteral("approval biometrics"));
                                                })
                                                                           : ZarnKitButton::Callback(),
                                                44, this);
        m_biometricButton->setObjectName(QStringLiteral("vault-approval-biometric"));
        actions->addWidget(m_biometricButton);
    }
    auto *confirm = new ZarnGlowButton(QStringLiteral("Onayla"), {}, [this] { accept(false); }, 44, this);
    confirm->setObjectName(QStringLiteral("vault-approval-confirm"));
    actions->addWidget(confirm);
    // The buttons have to remain the last item of the column: fitToWindow() takes their height
    // from there.
    column->addLayout(actions);
    // Also the lower limit in fitToWindow(): a parent window narrower than 452 pixels still gets a
    // dialog 420 wide.
    setMinimumWidth(420);
    // Enter confirms (from the password field too), Escape refuses; the keyboard starts
    // where the user answers.
    zarnSetDefaultButton(confirm);
    if (m_password)
        m_password->lineEdit()->setFocus();
    else
        confirm->setFocus();
}

void ZarnApprovalDialog::showEvent(QShowEvent *event)
{
    // Done at showing and not in the constructor, because the size depends on how large the parent
    // window is at that moment.
    fitToWindow();
    QDialog::showEvent(event);
}

void ZarnApprovalDialog::fitToWindow()
{
    // Sized from the texts wrapped at the width the dialog really gets (a window's own
    // first guess cut the last lines of a long transfer), and never taller than the
    // window it asks for: the details scroll then.
    ensurePolished();
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    // A parent window 500 wide gives 468, one 1000 wide gives the preferred 560, and so does
    // having no parent.
    const int width = over ? qBound(minimumWidth(), over->width() - 32, kPreferredWidth) : kPreferredWidth;
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    const int actions = layout()->itemAt(layout()->count() - 1)->sizeHint().height();
    // Adds the column up from top to bottom: margin, body at the inner width, the one gap,
    // buttons, margin. A 560 wide dialog with margins of 22 measures its body at 516.
    const int wanted = m.top() + m_body->heightForWidth(inner) + layout()->spacing() + actions + m.bottom();
    const int room = over ? over->height() - 32 : wanted;
    // If 700 is wanted and the window is 600 high, the dialog gets 568 and the details scroll. The
    // layout's minimum height has the last word, even when the window leaves less room than that.
    resize(width, qMax(qMin(wanted, room), minimumSizeHint().height()));
}

void ZarnApprovalDialog::keyPressEvent(QKeyEvent *event)
{
    // A click beside it does not dismiss it; Escape is "Vazgeç" (a refusal), except
    // while a biometric check it started runs: its answer decides.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (!m_biometricRunning)
            reject();
        // Returning here keeps the key from QDialog, whose own Escape handling would reject even
        // while the check runs.
        return;
    }
    QDialog::keyPressEvent(event);
}

void ZarnApprovalDialog::accept(bool biometric)
{
    // The result is complete before done(), which emits finished. The password is whatever the
    // field holds, for a biometric answer too, and a null string when there is no field.
    m_result.accepted = true;
    m_result.biometric = biometric;
    m_result.password = m_password ? m_password->text() : QString();
    done(QDialog::Accepted);
}

QCoro::Task<void> ZarnApprovalDialog::biometric()
{
    // A second tap during a running check is ignored, as is a request that came without a check to
    // run. A check that fails leaves the dialog open with the flag cleared, so the user can try
    // again or answer another way.
    if (m_biometricRunning || !m_request.approveWithBiometrics)
        co_return;
    // Lives in the coroutine's own frame, so it can still be asked after the dialog has been
    // destroyed.
    QPointer<ZarnApprovalDialog> self(this);
    m_biometricRunning = true;
    auto step = m_request.approveWithBiometrics();
    const bool verified = co_await std::move(step);
    // The other buttons keep working during the check, so the dialog may be closed or gone by now.
    // The pointer is tested first, since isVisible() and the members below need a living dialog.
    if (!self || !isVisible())
        co_return;
    m_biometricRunning = false;
    if (verified)
        accept(true);
}

QCoro::Task<ZarnApprovalDialogResult> ZarnApprovalDialog::ask(ZarnApprovalDialogRequest request, QWidget *parent,
                                                              QPointer<ZarnApprovalDialog> *shown)
{
    QPointer<ZarnApprovalDialog> dialog = new ZarnApprovalDialog(std::move(request), parent);
    // The result is read after closing, so closing must not delete the dialog; that is done by
    // hand below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Handed out before open(), so the caller can reach the dialog for as long as it is shown.
    if (shown)
        *shown = dialog;
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await std::move(finished);
    ZarnApprovalDialogResult out;
    // A dialog destroyed during the wait has no answer left to read, and the default result is
    // returned.
    if (dialog) {
        out = dialog->result();
        // Deferred, because finished is emitted from the dialog's own done(), which may still be
        // running here.
        dialog->deleteLater();
    }
    co_return out;
}

// ---------------------------------------------------------------- authenticator

ZarnPostLoginTotpDialog::ZarnPostLoginTotpDialog(VaultGateController *controller, QString accountId, QString displayName, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_accountId(std::move(accountId))
{
    setObjectName(QStringLiteral("post-login-totp-dialog"));
    setModal(true);
    setWindowTitle(zarnTr(QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP) Kodu")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(ZarnKitIcons::glyph(QStringLiteral("verified_user")), this);
    icon->setFont(ZarnKitIcons::font(24));
    icon->setStyleSheet(QStringLiteral("color: #22D3EE;"));
    titleRow->addWidget(icon);
    titleRow->addWidget(bodyText(zarnTr(QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP) Kodu")), this, 800), 1);
    column->addLayout(titleRow);
    auto *body = bodyText(zarnTrf(QStringLiteral("{0} hesabı için kullanıcı adı ve şifre doğrulandı. Devam etmek için kimlik doğrulama "
                                                 "uygulamanızdaki (TOTP) 6 haneli kodu girin."),
                                  {displayName}),
                          this);
    // The fixed width settles where this text wraps before zarnFitDialogToText() measures the
    // dialog.
    body->setFixedWidth(340);
    column->addWidget(body);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("post-login-totp-input"));
    m_input->setPlaceholderText(zarnTr(QStringLiteral("6 haneli doğrulama kodu")));
    // The hint only steers an input method and filters nothing typed on a keyboard, so the
    // formatter is attached as well.
    m_input->setInputMethodHints(Qt::ImhDigitsOnly);
    ZarnTotpSixDigitInputFormatter::attach(m_input);
    // Enter reaches keyPressEvent below once; answering returnPressed too counted a
    // quickly refused code twice.
    column->addWidget(m_input);
    m_error = bodyText(QString(), this);
    m_error->setObjectName(QStringLiteral("post-login-totp-error"));
    m_error->setStyleSheet(QStringLiteral("color: #FCA5A5;"));
    m_error->hide();
    column->addWidget(m_error);
    auto *actions = new QHBoxLayout;
    m_cancel = new QPushButton(ZarnLocale::instance().text(QStringLiteral("cancel"), QStringLiteral("Vazgeç")), this);
    m_cancel->setObjectName(QStringLiteral("post-login-totp-cancel-btn"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("post-login-totp-confirm-btn"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] { zarnStartDetached(submit(), QStringLiteral("authenticator code")); });
    actions->addStretch(1);
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    column->addLayout(actions);
    // Also gives the confirm button its first text, so it has to run before the dialog is fitted
    // to its texts.
    setVerifying(false);
    m_input->setFocus();
    zarnFitDialogToText(this);
}

void ZarnPostLoginTotpDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is "Vazgeç", except while the code is being checked: its answer decides.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (!m_verifying)
            reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        zarnStartDetached(submit(), QStringLiteral("authenticator code"));
        // Not passed on to QDialog, which would click the default button for the same key press
        // and start submit() again.
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sets the flag and both buttons together so that they agree. The flag is what stops Enter and
// Escape, which do not go through the buttons.
void ZarnPostLoginTotpDialog::setVerifying(bool on)
{
    m_verifying = on;
    m_cancel->setEnabled(!on);
    m_confirm->setEnabled(!on);
    m_confirm->setText(on ? ZarnLocale::instance().text(QStringLiteral("loading"), QStringLiteral("Doğrulanıyor…"))
                          : ZarnLocale::instance().text(QStringLiteral("verify"), QStringLiteral("Doğrula ve Giriş Yap")));
}

QCoro::Task<void> ZarnPostLoginTotpDialog::submit()
{
    if (m_verifying || !m_controller)
        co_return;
    QPointer<ZarnPostLoginTotpDialog> self(this);
    // Raised before the first wait, so a second Enter that arrives during the check ends at the
    // test above.
    setVerifying(true);
    m_error->hide();
    auto check = m_controller->submitTotpCode(m_accountId, m_input->text());
    const auto outcome = co_await std::move(check);
    // If the dialog was closed or destroyed during the check, its outcome is dropped, even an
    // accepted code.
    if (!self || !isVisible())
        co_return;
    if (outcome.code) {
        // What is kept is the code the controller hands back, not the text of the field.
        m_code = outcome.code;
        done(QDialog::Accepted);
        co_return;
    }
    // Refused: the buttons work again and the typed digits stay in the field, to be corrected.
    setVerifying(false);
    m_error->setText(zarnTr(outcome.error));
    m_error->show();
}

QCoro::Task<std::optional<QString>> ZarnPostLoginTotpDialog::ask(VaultGateController *controller, QString accountId, QString displayName,
                                                                 QWidget *parent)
{
    QPointer<ZarnPostLoginTotpDialog> dialog = new ZarnPostLoginTotpDialog(controller, std::move(accountId), std::move(displayName), parent);
    dialog->open();
    dialog->activateWindow();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await std::move(finished);
    // Stays empty when the user refused or the dialog was destroyed; only an accepted code fills
    // it.
    std::optional<QString> out;
    if (dialog) {
        out = dialog->code();
        dialog->deleteLater();
    }
    co_return out;
}

} // namespace zarn
