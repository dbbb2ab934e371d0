/*
 * Keeps a TOTP enrolment page in step with one controller, and supplies the six-digit filter used
 * by both of its code fields. User input goes to the controller, whose changed signal runs
 * refresh(); that rewrites the chip, buttons, QR card, fields and result lines from its state.
 * Enrolment, code check and recovery are started directly by buttons. Disabling takes a separate
 * path: a dialog asks for a code, a coroutine awaits the controller's answer, and only an accepted
 * dialog leads to applyDisabled().
 */
#include "accounts/ui/totp_authenticator_page.h"

#include "accounts/factors/totp_authenticator_controller.h"
#include "accounts/ui/second_factor_page_kit.h"
#include "frame/kit/keyboard.h"
#include "wallet/ui/qr_code_view.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

constexpr int kQrSide = 180;
constexpr int kMaxContentWidth = kZarnReadableWidth;
constexpr int kCopyNoticeMs = 2000;

using namespace factor_page;

} // namespace

// Keeps the first six ASCII digits in order and drops the rest: "12 34-5678" becomes "123456".
// Digits of other scripts are dropped too, since the test compares with '0' to '9' instead of
// asking whether the character is a digit. Text without digits gives an empty result.
QString ZarnTotpSixDigitInputFormatter::sanitize(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
        if (digits.size() == 6)
            break;
    }
    return digits;
}

// Filters after the fact: the field accepts the edit, then this handler replaces the text with its
// cleaned form. The input hint only suggests a keyboard and restricts nothing. The field is also
// the connection's context, so the handler goes away with it.
void ZarnTotpSixDigitInputFormatter::attach(QLineEdit *field)
{
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString &text) {
        const QString clean = sanitize(text);
        // setText() emits textChanged again and re-enters this handler. That ends after one nested
        // call because cleaning twice changes nothing: "12a" is rewritten to "12", and the nested
        // call finds "12" already clean.
        if (clean != text)
            field->setText(clean);
        field->deselect();
        // The length is read from the field, since the signal's argument may still be the
        // uncleaned text. The cursor goes to the end after every change, including an edit in the
        // middle.
        field->setCursorPosition(static_cast<int>(field->text().size()));
    });
}

// The controller is a child of the page and is destroyed with it. The widgets are created once
// here, except the start button, which rebuildStartButton() makes and replaces.
ZarnTotpAuthenticatorPage::ZarnTotpAuthenticatorPage(QString accountId, QString label, QWidget *parent,
                                                     std::shared_ptr<ZarnTotpAuthenticatorEngine> engine)
    : QWidget(parent),
      m_controller(new ZarnTotpAuthenticatorController(std::move(accountId), std::move(label), std::move(engine), this))
{
    setObjectName(QStringLiteral("totp-auth-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Totp Authenticator Page"));
    QVBoxLayout *column =
        scrollingColumn(this, "Kimlik Doğrulama Uygulaması (TOTP)", kMaxContentWidth);

    // Status.
    QWidget *status = addCard(column, QStringLiteral("totp-auth-status-card"));
    auto *statusLayout = new QVBoxLayout(status);
    auto *statusHead = new QHBoxLayout;
    statusHead->addWidget(new ZarnIconBadge(QStringLiteral("qr_code_2"), 36, {}, status));
    statusHead->addWidget(heading("RFC 6238 ÇEVRİMDIŞI AUTHENTICATOR", status), 1);
    m_chip = new QLabel(status);
    m_chip->setObjectName(QStringLiteral("totp-auth-status-chip"));
    statusHead->addWidget(m_chip);
    statusLayout->addLayout(statusHead);
    statusLayout->addWidget(paragraph(
        tr8("Tüm standart 6 haneli / 30 saniyelik TOTP uygulamalarıyla "
            "çevrimdışı çalışır. SMS bağımlılığı kaldırılmıştır; 100 USD üzeri Kasa işlemlerinde Authenticator kullanılır."),
        status));
    // A layout of its own for the start button lets it be replaced without losing its place above
    // the disable button.
    m_statusButtons = new QVBoxLayout;
    statusLayout->addLayout(m_statusButtons);
    m_disableButton = new ZarnGlassButton(QString::fromUtf8("Devre Dışı Bırak"), QStringLiteral("block"), {}, 46, status);
    m_disableButton->setObjectName(QStringLiteral("totp-auth-disable-button"));
    m_disableButton->setStyleSheet(QStringLiteral("color: #EF4444;"));
    statusLayout->addWidget(m_disableButton);

    // QR and setup key.
    m_qrCard = addCard(column, QStringLiteral("totp-auth-qr-card"));
    auto *qrLayout = new QVBoxLayout(m_qrCard);
    qrLayout->addWidget(heading("QR KOD İLE EŞLEŞTİRME", m_qrCard));
    auto *qrFrame = new QFrame(m_qrCard);
    qrFrame->setObjectName(QStringLiteral("totp-auth-qr-frame"));
    // QR readers expect dark modules on a light ground, so the code gets a white backing on the
    // dark page.
    qrFrame->setStyleSheet(QStringLiteral("#totp-auth-qr-frame { background: white; border-radius: 12px; }"));
    auto *qrFrameLayout = new QHBoxLayout(qrFrame);
    m_qr = new ZarnQrCodeView(qrFrame);
    m_qr->setObjectName(QStringLiteral("totp-auth-qr-view"));
    m_qr->setFixedSize(kQrSide, kQrSide);
    qrFrameLayout->addWidget(m_qr, 0, Qt::AlignCenter);
    qrLayout->addWidget(qrFrame, 0, Qt::AlignHCenter);
    qrLayout->addWidget(paragraph(
        tr8("Manuel Kurulum Gizli Anahtarı (Günlüklere yazılmaz, yapay zekâya aktarılmaz):"), m_qrCard));
    auto *secretRow = new QHBoxLayout;
    m_secret = new QLabel(m_qrCard);
    m_secret->setObjectName(QStringLiteral("totp-auth-secret-text"));
    m_secret->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_secret->setWordWrap(true);
    secretRow->addWidget(m_secret, 1);
    auto *copy = new QToolButton(m_qrCard);
    copy->setObjectName(QStringLiteral("totp-auth-copy-secret-button"));
    copy->setText(QStringLiteral("⧉"));
    copy->setToolTip(tr8("Kurulum anahtarını kopyala"));
    secretRow->addWidget(copy);
    qrLayout->addLayout(secretRow);
    m_copyNotice = new QLabel(m_qrCard);
    m_copyNotice->setObjectName(QStringLiteral("totp-auth-copy-notice"));
    m_copyNotice->hide();
    qrLayout->addWidget(m_copyNotice);
    connect(copy, &QToolButton::clicked, this, [this] {
        const QString notice = m_controller->copySecret();
        // An empty notice means there is nothing to announce, so the label stays as it was.
        if (notice.isEmpty())
            return;
        m_copyNotice->setText(notice);
        m_copyNotice->show();
        // With the label as receiver, the pending call is dropped if the page is destroyed before
        // the time is up.
        QTimer::singleShot(kCopyNoticeMs, m_copyNotice, &QLabel::hide);
    });

    // Code check.
    QWidget *verify = addCard(column, QStringLiteral("totp-auth-verify-card"));
    auto *verifyLayout = new QVBoxLayout(verify);
    verifyLayout->addWidget(heading("6 HANELİ KOD DOĞRULAMA", verify));
    verifyLayout->addWidget(new QLabel(tr8("6 Haneli Authenticator Kodu"), verify));
    m_codeField = new QLineEdit(verify);
    m_codeField->setObjectName(QStringLiteral("totp-auth-verify-input"));
    // Slots run in the order they were connected, so the filter has to be attached before the
    // connection that feeds the controller. For "12a" the controller then receives "12" and never
    // the raw text.
    ZarnTotpSixDigitInputFormatter::attach(m_codeField);
    // The filter may rewrite the text inside this signal, so read what the field holds.
    connect(m_codeField, &QLineEdit::textChanged, this, [this] { m_controller->setCodeText(m_codeField->text()); });
    verifyLayout->addWidget(m_codeField);
    m_verifyButton = new ZarnGlowButton(QString::fromUtf8("Kodu Doğrula ve Etkinleştir"), QStringLiteral("verified"), {},
                                        52, verify);
    m_verifyButton->setObjectName(QStringLiteral("totp-auth-verify-button"));
    zarnSubmitOnEnter({m_codeField}, m_verifyButton);
    verifyLayout->addWidget(m_verifyButton);
    m_verifyResult = resultLabel(QStringLiteral("totp-auth-verify-result"), verify);
    verifyLayout->addWidget(m_verifyResult);

    // Recovery.
    QWidget *recovery = addCard(column, QStringLiteral("totp-auth-recovery-card"));
    auto *recoveryLayout = new QVBoxLayout(recovery);
    recoveryLayout->addWidget(heading("KAYIP TELEFON / AUTHENTICATOR KURTARMA", recovery));
    recoveryLayout->addWidget(paragraph(
        tr8("Güvenlik atlatma yolu yoktur. Eski Authenticator yalnızca 24 kelimelik BIP-39 kurtarma ifadesinin yerel "
            "doğrulanmasıyla iptal edilip yeniden eşleştirilebilir."),
        recovery));
    recoveryLayout->addWidget(new QLabel(tr8("24 Kelimelik BIP-39 Kurtarma İfadesi"), recovery));
    m_phraseField = recoveryPhraseField(QStringLiteral("totp-recovery-phrase-input"), recovery);
    connect(m_phraseField, &QPlainTextEdit::textChanged, this,
            [this] { m_controller->setPhraseText(m_phraseField->toPlainText()); });
    recoveryLayout->addWidget(m_phraseField);
    m_recoveryButton = new ZarnGlowButton(QString::fromUtf8("24 Kelime ile Authenticator Yenile"), QStringLiteral("restore"),
                                          {}, 52, recovery);
    m_recoveryButton->setObjectName(QStringLiteral("totp-recovery-submit-button"));
    recoveryLayout->addWidget(m_recoveryButton);
    m_recoveryResult = resultLabel(QStringLiteral("totp-recovery-result"), recovery);
    recoveryLayout->addWidget(m_recoveryResult);
    column->addStretch();

    // Connected after all widgets exist, because refresh() uses them unchecked. The explicit
    // refresh() also creates the start button, and loading the status last lets its changes reach
    // the page.
    connect(m_controller, &ZarnTotpAuthenticatorController::changed, this, &ZarnTotpAuthenticatorPage::refresh);
    refresh();
    m_controller->loadStatus();
}

// Makes sure the start button exists with the wording that fits the enrolment state. A new button
// has no tap callback yet, so refresh() must set one after each call.
void ZarnTotpAuthenticatorPage::rebuildStartButton()
{
    const QString label = m_controller->enrolled() ? QString::fromUtf8("Yeni Kimlik Doğrulama Uygulaması QR Kodu Oluştur")
                                                   : QString::fromUtf8("Etkinleştir (QR ve Kurulum Anahtarı)");
    // Keeping the button while the wording is unchanged preserves its focus and pressed state
    // across the many refreshes that typing or progress can cause.
    if (m_startButton && m_startButton->sourceLabel() == label)
        return;
    // Deleting null is harmless on the first call, and deleting a widget also takes it out of its
    // layout. The replacement is made without a parent; addWidget() gives it one.
    delete m_startButton;
    m_startButton = new ZarnGlowButton(label, QStringLiteral("qr_code"), {}, 52);
    m_startButton->setObjectName(QStringLiteral("totp-auth-start-button"));
    m_statusButtons->addWidget(m_startButton);
}

// Copies the controller's whole state into the widgets. Setting a field can trigger it again
// through textChanged, so repeated runs must settle on the same result.
void ZarnTotpAuthenticatorPage::refresh()
{
    const bool enrolled = m_controller->enrolled();
    const bool idle = !m_controller->busy();
    m_chip->setText(enrolled ? tr8("Etkin") : tr8("Kurulmadı"));
    m_chip->setStyleSheet(enrolled ? QStringLiteral("QLabel { color: #22C55E; border: 1px solid #22C55E; border-radius: 8px; padding: 2px 8px; }")
                                   : QStringLiteral("QLabel { color: #F59E0B; border: 1px solid #F59E0B; border-radius: 8px; padding: 2px 8px; }"));
    rebuildStartButton();
    // While busy, every action button on the page is given an empty callback, so one operation
    // cannot be started on top of another.
    m_startButton->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->startEnrollment(); }) : nullptr);
    m_disableButton->setVisible(enrolled);
    m_disableButton->setOnTap(idle ? ZarnKitButton::Callback([this] { openDisableDialog(); }) : nullptr);

    const auto &bundle = m_controller->bundle();
    // m_qrCard is the content widget that addCard() returned, so visibility is set on its parent;
    // hiding the content alone would leave the surrounding card in place.
    m_qrCard->parentWidget()->setVisible(bundle.has_value());
    // Without a bundle both widgets are emptied as well as hidden, so the previous setup secret
    // does not linger in them.
    m_qr->setText(bundle ? bundle->otpauthUri : QString());
    m_secret->setText(bundle ? bundle->secretBase32 : QString());

    // Only a difference is written back, such as when the controller has changed the code itself.
    // Rewriting equal text would emit nothing useful and disturb the cursor during typing.
    if (m_codeField->text() != m_controller->codeText())
        m_codeField->setText(m_controller->codeText());
    m_verifyButton->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->verifyCode(); }) : nullptr);
    if (const auto &r = m_controller->verifyResult())
        showResult(m_verifyResult, r->ok, r->message);
    else
        m_verifyResult->hide();

    if (m_phraseField->toPlainText() != m_controller->phraseText())
        m_phraseField->setPlainText(m_controller->phraseText());
    m_recoveryButton->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->recoverLostAuthenticator(); }) : nullptr);
    if (const auto &r = m_controller->recoveryResult())
        showResult(m_recoveryResult, r->ok, r->message);
    else
        m_recoveryResult->hide();
}

// Builds a fresh dialog each time. Its confirm button sends the typed code to the controller;
// success accepts the dialog, while a refusal shows the message and leaves it open for another
// try.
void ZarnTotpAuthenticatorPage::openDisableDialog()
{
    if (!m_controller->canOpenDisableDialog() || m_disableDialog)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("totp-auth-disable-dialog"));
    // Closing deletes the dialog along with its children, which is why the code below watches it
    // through a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(tr8("Kimlik Doğrulama Uygulamasını (TOTP) Devre Dışı Bırak"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(heading("Kimlik Doğrulama Uygulamasını (TOTP) Devre Dışı Bırak", dialog));
    layout->addWidget(paragraph(
        tr8("Kimlik doğrulama uygulaması (TOTP) korumasını kapatmak için uygulamanızdaki güncel 6 haneli kodu girin."), dialog));
    auto *code = new QLineEdit(dialog);
    code->setObjectName(QStringLiteral("totp-auth-disable-code-input"));
    code->setPlaceholderText(tr8("6 haneli kimlik doğrulama uygulaması (TOTP) kodu"));
    ZarnTotpSixDigitInputFormatter::attach(code);
    layout->addWidget(code);
    auto *error = new QLabel(dialog);
    error->setObjectName(QStringLiteral("totp-auth-disable-error"));
    error->setStyleSheet(QStringLiteral("QLabel { color: #EF4444; }"));
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new ZarnGlassButton(QString::fromUtf8("Vazgeç"), {}, [dialog] { dialog->reject(); }, 46, dialog);
    cancel->setObjectName(QStringLiteral("totp-auth-disable-cancel-button"));
    // The confirm handler's work can outlast the dialog or the page. Both QPointers turn null when
    // their object is destroyed, and the dialog's one also covers the raw code and error pointers,
    // which are its children.
    QPointer<QDialog> guard(dialog);
    QPointer<ZarnTotpAuthenticatorController> controller(m_controller);
    auto *confirm = new ZarnGlassButton(
        QString::fromUtf8("Devre Dışı Bırak"), {},
        [guard, controller, code, error] {
            if (!controller || !guard)
                return;
            // This lambda captures nothing on purpose of lifetime: a coroutine's parameters are
            // copied into its frame, while captures stay in the closure object, here a temporary
            // that is gone once the coroutine first suspends. Anything needed after co_await must
            // therefore be a parameter.
            [](QPointer<QDialog> dialogGuard, QPointer<ZarnTotpAuthenticatorController> c, QString typed, QLineEdit *,
               QLabel *errorLine) -> QCoro::Task<void> {
                const ZarnTotpVerifyResult answer = co_await c->disableAuthenticator(typed);
                // The user may have closed the dialog during the wait. Visibility is tested as
                // well as existence because a closed dialog can live on briefly until its deferred
                // deletion; errorLine may be touched only after this check.
                if (!dialogGuard || !dialogGuard->isVisible())
                    co_return;
                if (answer.ok) {
                    dialogGuard->accept();
                    co_return;
                }
                errorLine->setText(zarnTr(answer.message));
                errorLine->show();
            }(guard, controller, code->text(), code, error);
        },
        46, dialog);
    confirm->setObjectName(QStringLiteral("totp-auth-disable-confirm-button"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    zarnSubmitOnEnter({code}, confirm);
    // Tied to accepted, so cancelling never reaches applyDisabled().
    connect(dialog, &QDialog::accepted, this, [this] { m_controller->applyDisabled(); });
    m_disableDialog = dialog;
    // open() shows the dialog modally and returns at once, unlike exec(), so no nested event loop
    // runs here and the outcome arrives through the signal above.
    dialog->open();
    code->setFocus();
}

} // namespace zarn
