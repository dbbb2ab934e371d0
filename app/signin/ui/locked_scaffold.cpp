/*
 * Shows the locked wallet: a fixed bar and, below it, one screen at a time for welcome,
 * registration, sign-in, forgotten password or recovery. The controller holds the state; typing
 * and clicks go to it, and refresh() reads it back. The screen is rebuilt only when the key
 * describing it changes, otherwise just its errors and buttons are updated. syncFields() copies
 * the controller's values into the fields on screen. The pointers to a screen's widgets are tested
 * before use, since a given screen has only some of them.
 */
#include "signin/ui/locked_scaffold.h"

#include "accounts/ui/password_entry.h"
#include "frame/kit/glass_card.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/testnet_pill.h"
#include "frame/kit/wrapped_label.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "signin/ui/auth_brand_hero.h"
#include "signin/ui/vault_gate.h"
#include "signin/ui/welcome_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {
namespace {

// Looks up a text with a fallback given at the call; key() below passes the key alone.
QString text(const char *key, const QString &fallback) { return ZarnLocale::instance().text(QString::fromLatin1(key), fallback); }
QString key(const char *k) { return ZarnLocale::instance().t(QString::fromLatin1(k)); }

QLabel *label(const QString &text, QWidget *parent, int size = 14, int weight = 600)
{
    auto *l = new QLabel(text, parent);
    l->setFont(ZarnKitStyle::textFont(size, weight));
    l->setWordWrap(true);
    return l;
}

QPushButton *link(const QString &text, QWidget *parent, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The disabled colour is spelled out because refresh() disables most of these links while the
    // controller is busy.
    b->setStyleSheet(QStringLiteral("QPushButton { color: #22D3EE; border: none; } QPushButton:disabled { color: #4A5D78; }"));
    return b;
}

// Starts hidden and empty; refresh() fills it and decides when it shows. Used for the page's own
// box and for the one inside the sign-in form.
QLabel *errorBox(QWidget *parent, const char *name)
{
    auto *box = new QLabel(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setWordWrap(true);
    box->setStyleSheet(QStringLiteral("color: #FCA5A5; background: rgba(239,68,68,0.12); border: 1px solid rgba(239,68,68,0.5);"
                                      " border-radius: 10px; padding: 8px;"));
    box->hide();
    return box;
}

} // namespace

// Builds the frame that stays for the life of the page; later only the screen inside m_content is
// exchanged.
ZarnLockedScaffold::ZarnLockedScaffold(VaultGateController *controller, RegisterScreen makeRegister, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_makeRegister(std::move(makeRegister))
{
    setObjectName(QStringLiteral("vault-locked-scaffold"));
    setAccessibleName(QStringLiteral("ZARN Vault Gate"));
    // The page itself holds the focus when nothing else does ("zarn-vault-esc").
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("vault-app-bar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 20, 10);
    auto *title = label(QStringLiteral("ZARN X"), bar, 20, 800);
    title->setWordWrap(false);
    // The name takes only its own width, so the mirrored bar puts it at the start edge
    // (right in a right-to-left language) and the badge at the other end; a label
    // stretched across the bar would keep a left-to-right name on the left.
    barRow->addWidget(title);
    barRow->addStretch(1);
    barRow->addWidget(new ZarnTestnetPill(QStringLiteral("Testnet"), bar));
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *page = new QWidget;
    auto *pageRow = new QHBoxLayout(page);
    // Tight at the top: the sign-in form fits a window of 800×600 without scrolling.
    pageRow->setContentsMargins(20, 4, 20, 24);
    auto *column = new QWidget(page);
    column->setMaximumWidth(520);
    m_content = new QVBoxLayout(column);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    m_errorBox = errorBox(column, "vault-error-box");
    // The order in this layout matters: error box first, stretch last. buildScreen() puts the
    // screen just before the last item.
    m_content->addWidget(m_errorBox);
    // Room left below the screen stays below it: a short card is not stretched open.
    m_content->addStretch(1);
    pageRow->addStretch(1);
    // With 100 parts against 1 on either side the column takes nearly all of a narrow window; once
    // it reaches its 520 pixels, the stretches share the rest and keep it centred.
    pageRow->addWidget(column, 100);
    pageRow->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Fires only while the focus is on this page or inside it. That is why the page accepts the
    // focus itself and focusScreen() falls back to it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    escape->setAutoRepeat(true);
    connect(escape, &QShortcut::activated, this, &ZarnLockedScaffold::handleEscape);
    if (m_controller)
        connect(m_controller, &VaultGateController::fieldsChanged, this, &ZarnLockedScaffold::syncFields);
    // Nothing above has put a screen into m_content yet, so the first one is built here.
    refresh();
}

// Signal handlers cannot wait for a coroutine, so the task is moved into a detached run.
void ZarnLockedScaffold::run(QCoro::Task<void> task) { zarnStartDetached(std::move(task), QStringLiteral("vault gate")); }

// One press takes one step: a branch that has done something returns. With the cursor in a field,
// going back to the start therefore takes two presses, one to leave the field and one to go back.
void ZarnLockedScaffold::handleEscape()
{
    // 1. A dialog or page above the gate goes first.
    if (auto *nav = VaultGate::navigationKey().navigator(); nav && nav->isVisible() && nav->pop())
        return;
    // 2. A first Escape leaves the text field.
    QWidget *focused = QApplication::focusWidget();
    // The page itself is ruled out by name, since isAncestorOf() is true for it as well; without
    // that the third step could not be reached while the page holds the focus.
    if (focused && focused != this && isAncestorOf(focused)) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // 3. Back to the start.
    if (m_controller)
        m_controller->escapeToStart();
}

// Brings the page in line with the controller and may be called as often as needed. A rebuild
// replaces the fields and moves the focus, so it happens only for a changed key; everything after
// it works on widgets that already exist.
void ZarnLockedScaffold::refresh()
{
    if (!m_controller)
        return;
    const auto screen = m_controller->screen();
    // The key holds what the built screen depends on: its name, for registration also the flow
    // number, for welcome also whether a registration is pending. When the flow goes from 3 to 4,
    // the screen is replaced although the controller is still at register_.
    QString builtKey = authScreenName(screen);
    if (screen == ZarnAuthScreen::register_)
        builtKey += QString::number(m_controller->registrationFlowEpoch());
    if (screen == ZarnAuthScreen::welcome)
        builtKey += m_controller->hasPendingRegistration() ? QStringLiteral("+pending") : QString();
    if (builtKey != m_builtKey) {
        // Stored before building, so a refresh() reached from within the build finds a matching
        // key and does not build again.
        m_builtKey = builtKey;
        buildScreen();
    }
    const QString error = m_controller->error();
    // The sign-in form has an error line of its own, so this box stays hidden there. A lock note
    // without an error does not open the box either, while the form does show such a note.
    const bool boxShown = !error.isEmpty() && screen != ZarnAuthScreen::login;
    // Sentences each looked up on its own: why the wallet locked, then what became of what
    // the lock cut short (an approval that was open, a send whose outcome is not known).
    QStringList lines;
    if (!error.isEmpty())
        lines << zarnTr(error);
    // Empty parts are skipped, so an empty note adds no line and a note of two sentences adds two.
    for (const QString &note : m_controller->lockNote().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << zarnTr(note);
    const QString shown = lines.join(QLatin1Char('\n'));
    // The form's own line counts the block down: the error above the button says what
    // led to it, not the wait a second time.
    QStringList loginLines = lines;
    // The first line is the error whenever there is one. Given a wait message and a lock note,
    // wrong credentials turn the message into the sentence below and keep the note; otherwise the
    // message is dropped and the note stands alone.
    if (m_controller->errorIsThrottle() && !loginLines.isEmpty()) {
        if (m_controller->throttleAfterWrongCredentials())
            loginLines[0] = zarnTr(QStringLiteral("Kullanıcı adı veya şifre yanlış."));
        else
            loginLines.removeFirst();
    }
    const QString loginShown = loginLines.join(QLatin1Char('\n'));
    // The code behind the message is for support: in the tooltip after the words, never as the text.
    const QString detail = m_controller->errorDetail();
    m_errorBox->setText(shown);
    // An empty text clears the tooltip that an earlier error left behind.
    const QString tip = detail.isEmpty() ? QString() : zarnWithCode(shown, detail);
    m_errorBox->setToolTip(tip);
    m_errorBox->setVisible(boxShown);

    const bool busy = m_controller->busy();
    const bool blocked = m_controller->throttleBlocks();
    auto *c = m_controller.data();
    if (m_loginError) {
        m_loginError->setText(loginShown);
        m_loginError->setToolTip(detail.isEmpty() ? QString() : zarnWithCode(loginShown, detail));
        m_loginError->setVisible(!loginShown.isEmpty());
    }
    // An empty callback is how the button is switched off. It is built without an action, so it
    // does nothing until this line has run; refresh() gets here after each build.
    if (m_submit)
        m_submit->setOnTap(busy || blocked ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this, c] { run(c->unlock()); }));
    if (m_fingerprint)
        m_fingerprint->setEnabled(!busy && !blocked);
    // The waiting time comes from the controller, so the line counts down only as often as
    // refresh() is called.
    if (m_throttleLine) {
        m_throttleLine->setText(c->throttle().message());
        m_throttleLine->setVisible(blocked);
    }
    // A throttled sign-in does not disable these links; they go by the busy state alone.
    for (QPushButton *b : {m_forgot.data(), m_register.data(), m_recoverLink.data(), m_recoverBack.data()})
        if (b)
            b->setEnabled(!busy);
    if (m_recoverSubmit)
        m_recoverSubmit->setOnTap(busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this, c] { run(c->submitNewVault()); }));
}

void ZarnLockedScaffold::syncFields()
{
    if (!m_controller)
        return;
    const auto &f = m_controller->fields();
    // Writes only on a difference, because setText() moves the cursor to the end and drops the
    // undo history, which would disturb someone who is typing.
    auto put = [](QLineEdit *edit, const QString &value) {
        if (edit && edit->text() != value)
            edit->setText(value);
    };
    put(m_username, f.username);
    put(m_email, f.email);
    // Sign-in and recovery both use m_password, each for its own field, and both fields stand for
    // the same controller value.
    put(m_password ? m_password->lineEdit() : nullptr, f.password);
    put(m_confirm ? m_confirm->lineEdit() : nullptr, f.confirm);
    // setPlainText() emits textChanged, which calls setMnemonic() in turn; the comparison ends
    // that round once both sides hold the same text.
    if (m_mnemonic && m_mnemonic->toPlainText() != f.mnemonic)
        m_mnemonic->setPlainText(f.mnemonic);
}

void ZarnLockedScaffold::buildScreen()
{
    if (m_screenWidget) {
        // Removed and hidden at once, because deleteLater() leaves the old screen alive until the
        // event loop runs again. Deletion is deferred since the change may have been started by a
        // button inside this very screen.
        m_content->removeWidget(m_screenWidget);
        m_screenWidget->hide();
        m_screenWidget->deleteLater();
        m_screenWidget = nullptr;
    }
    auto *c = m_controller.data();
    switch (c->screen()) {
    case ZarnAuthScreen::welcome:
        // The pending flag handed over here is also part of the key in refresh(), so the view is
        // built anew when it changes.
        m_screenWidget = new ZarnWelcomeView({[c] { c->goToLogin(); }, [c] { c->startFreshRegistration(); }, [c] { c->goToRecovery(); },
                                              [c] { c->resumeRegistration(); }},
                                             c->hasPendingRegistration());
        break;
    case ZarnAuthScreen::register_:
        // Registration is supplied from outside. Without a maker an empty widget takes its place,
        // as the code below needs one to insert.
        m_screenWidget = m_makeRegister ? m_makeRegister() : new QWidget;
        m_screenWidget->setObjectName(QStringLiteral("reg-flow-%1").arg(c->registrationFlowEpoch()));
        break;
    case ZarnAuthScreen::forgotPassword:
        m_screenWidget = buildForgot();
        break;
    case ZarnAuthScreen::recoverWallet:
        m_screenWidget = buildRecover();
        break;
    case ZarnAuthScreen::login:
        m_screenWidget = buildLogin();
        break;
    }
    // Goes in just above the stretch: with the error box and the stretch in the layout the count
    // is 2, so the screen lands at index 1.
    m_content->insertWidget(m_content->count() - 1, m_screenWidget);
    m_screenWidget->show(); // added to a shown parent: not shown by itself
    // New fields start out empty and take over what the controller holds. This comes before
    // focusScreen(), which looks at the text of the user name.
    syncFields();
    // While the page is hidden this is left to showEvent().
    if (isVisible())
        focusScreen();
}

void ZarnLockedScaffold::focusScreen()
{
    // Back at sign-in with the user name kept (after a lock): the password is what is left to type.
    if (m_controller->screen() == ZarnAuthScreen::login && m_username && m_password && m_screenWidget &&
        m_screenWidget->isAncestorOf(m_password) && !m_username->text().trimmed().isEmpty() && m_password->lineEdit()->isEnabled()) {
        m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A screen without a field to type in leaves the focus on the page, which keeps Escape
    // working.
    if (!m_screenWidget || !zarnFocusFirstField(m_screenWidget))
        setFocus(Qt::OtherFocusReason);
}

void ZarnLockedScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again (the gate locked, a page above it closed): where the focus was stays.
    QPointer<ZarnLockedScaffold> self(this);
    // Put off until the event loop runs again, so the show has finished before the focus is
    // examined. By then the page may be hidden again, hence the test inside.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !self->isAncestorOf(focus))
            self->focusScreen();
    });
}

// Builds the sign-in form. Its error box, throttle line and submit button are only placed here;
// refresh() gives them their content and state right after the build.
QWidget *ZarnLockedScaffold::buildLogin()
{
    auto *c = m_controller.data();
    auto *screen = new QWidget;
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new ZarnAuthBrandHero(146, text("login_headline", QStringLiteral("Tekrar hoş geldiniz.")),
                                            [] { return text("testnet_warning", QStringLiteral("Testnet · Gerçek fon kullanmayın")); }, screen));

    auto *inner = new QWidget;
    auto *form = new QVBoxLayout(inner);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    auto *userTitle = label(zarnTr(QStringLiteral("Kullanıcı Adı")), inner);
    userTitle->setObjectName(QStringLiteral("login-username-title"));
    form->addWidget(userTitle);
    m_username = new QLineEdit(inner);
    m_username->setObjectName(QStringLiteral("login-username-field"));
    m_username->setPlaceholderText(zarnTr(QStringLiteral("Lütfen kullanıcı adınızı girin")));
    // textEdited reports what the user types and not setText(), so values written by syncFields()
    // are not sent back to the controller.
    connect(m_username, &QLineEdit::textEdited, c, &VaultGateController::setUsername);
    form->addWidget(m_username);
    auto *passTitle = label(zarnTr(QStringLiteral("Şifre")), inner);
    passTitle->setObjectName(QStringLiteral("login-password-title"));
    form->addWidget(passTitle);
    m_password = new PasswordEntry({text("password_label", QStringLiteral("Şifre")), zarnTr(QStringLiteral("Lütfen şifrenizi giriniz")), false,
                                    false, [this, c] {
                                        // Enter follows the same rule as the button, read at the
                                        // moment of the key press: nothing happens while busy or
                                        // throttled.
                                        if (!c->busy() && !c->throttleBlocks())
                                            run(c->unlock());
                                    }},
                                   inner);
    m_password->setObjectName(QStringLiteral("login-password-field"));
    connect(m_password->lineEdit(), &QLineEdit::textEdited, c, &VaultGateController::setPassword);
    // Enter in the user name moves on to the password.
    connect(m_username, &QLineEdit::returnPressed, m_password->lineEdit(), [p = m_password] { p->lineEdit()->setFocus(); });
    form->addWidget(m_password);
    m_forgot = link(text("forgot_password", QStringLiteral("Şifremi unuttum")), inner, "login-forgot-button");
    connect(m_forgot, &QPushButton::clicked, c, &VaultGateController::goToForgotPassword);
    form->addWidget(m_forgot, 0, Qt::AlignRight);
    m_loginError = errorBox(inner, "login-error-box");
    form->addWidget(m_loginError);
    m_submit = new ZarnGlowButton(text("btn_sign_in", QStringLiteral("GİRİŞ YAP")), QStringLiteral("login"), {}, 52, inner);
    m_submit->setObjectName(QStringLiteral("login-submit-button"));
    form->addWidget(m_submit);
    // Looked at only while building. A later change of the offer shows with the next build of this
    // screen, as the key in refresh() does not contain it.
    if (c->fingerprintOffered()) {
        auto *fpButton = new QPushButton(inner);
        fpButton->setObjectName(QStringLiteral("login-fingerprint-icon-button"));
        fpButton->setFixedSize(64, 64);
        fpButton->setFont(ZarnKitIcons::font(34));
        fpButton->setText(ZarnKitIcons::glyph(QStringLiteral("fingerprint")));
        // A radius of 32, half of the 64 pixel side, makes the button a circle.
        fpButton->setStyleSheet(QStringLiteral("QPushButton { border-radius: 32px; border: 1px solid #22D3EE; color: #22D3EE; }"
                                               " QPushButton:disabled { color: #4A5D78; border-color: #2A4670; }"));
        connect(fpButton, &QPushButton::clicked, this, [this, c] { run(c->verifyBiometricUnlockStep()); });
        m_fingerprint = fpButton;
        form->addWidget(fpButton, 0, Qt::AlignHCenter);
        auto *caption = label(zarnTr(QStringLiteral("Parmak İzi ile Giriş")), inner, 12, 500);
        caption->setAlignment(Qt::AlignCenter);
        form->addWidget(caption);
    }
    m_throttleLine = label(QString(), inner, 13, 600);
    m_throttleLine->setObjectName(QStringLiteral("login-throttle-message"));
    m_throttleLine->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    m_throttleLine->hide();
    form->addWidget(m_throttleLine);
    column->addWidget(new ZarnGlassCard(inner, screen));

    // The question keeps to one line while the row has room, so the link stays beside
    // it; with less room it wraps where its language breaks lines, never mid-word.
    auto *signUpRow = new QHBoxLayout;
    signUpRow->addStretch(1);
    auto *question = new ZarnWrappedLabel(text("no_account_question", QStringLiteral("Hesabınız yok mu?")), screen);
    question->setObjectName(QStringLiteral("login-no-account-question"));
    question->setFont(ZarnKitStyle::textFont(14, 400));
    signUpRow->addWidget(question);
    m_register = link(text("sign_up_link", QStringLiteral("Kayıt Ol")), screen, "login-go-register-button");
    connect(m_register, &QPushButton::clicked, c, &VaultGateController::startFreshRegistration);
    signUpRow->addWidget(m_register);
    signUpRow->addStretch(1);
    column->addLayout(signUpRow);
    m_recoverLink = link(text("btn_recover_wallet", QStringLiteral("Mevcut Cüzdanımı Kurtar")), screen, "login-recover-wallet-button");
    connect(m_recoverLink, &QPushButton::clicked, c, &VaultGateController::goToRecovery);
    column->addWidget(m_recoverLink, 0, Qt::AlignHCenter);
    setTabOrder(m_username, m_password->lineEdit());
    return screen;
}

// Explains the situation and leads on to recovery or back to sign-in. It has no field and keeps no
// widget in a member, so refresh() has nothing to update in it.
QWidget *ZarnLockedScaffold::buildForgot()
{
    auto *c = m_controller.data();
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(label(text("forgot_title", QStringLiteral("Şifremi Unuttum")), inner, 20, 800));
    auto *warn = label(key("forgot_warn_1"), inner, 14, 500);
    warn->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    column->addWidget(warn);
    column->addWidget(label(key("forgot_warn_2"), inner, 14, 400));
    auto *toRecover = new ZarnGlowButton(key("btn_recover_24_words"), QStringLiteral("key"), [c] { c->goToRecovery(); }, 52, inner);
    toRecover->setObjectName(QStringLiteral("forgot-to-recover-button"));
    column->addWidget(toRecover);
    auto *back = link(key("back_to_login"), inner, "forgot-back-to-login-button");
    connect(back, &QPushButton::clicked, c, &VaultGateController::goToLogin);
    column->addWidget(back, 0, Qt::AlignHCenter);
    return new ZarnGlassCard(inner);
}

// Builds the recovery form: optional e-mail, recovery words and the new password twice. Each field
// writes its value to the controller, which is why submitNewVault() is called without arguments.
QWidget *ZarnLockedScaffold::buildRecover()
{
    auto *c = m_controller.data();
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(key("btn_recover_wallet"), inner, 20, 800));
    column->addWidget(label(key("recover_desc"), inner, 13, 400));
    column->addWidget(label(key("recover_email_optional"), inner));
    m_email = new QLineEdit(inner);
    m_email->setObjectName(QStringLiteral("recover-email-field"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    connect(m_email, &QLineEdit::textEdited, c, &VaultGateController::setEmail);
    column->addWidget(m_email);
    column->addWidget(label(key("recover_mnemonic_label"), inner));
    m_mnemonic = new QPlainTextEdit(inner);
    m_mnemonic->setObjectName(QStringLiteral("recover-mnemonic-field"));
    // Without this, Tab would put a tab character among the words instead of moving to the next
    // field.
    m_mnemonic->setTabChangesFocus(true);
    // Room for four lines plus 18 pixels for the frame and margins: a line spacing of 17 gives 4 ×
    // 17 + 18 = 86. Longer text scrolls.
    m_mnemonic->setFixedHeight(m_mnemonic->fontMetrics().lineSpacing() * 4 + 18);
    // textChanged carries no text, so the handler reads it from the field. It also comes after
    // setPlainText(), unlike the textEdited signal used for the other fields.
    connect(m_mnemonic, &QPlainTextEdit::textChanged, c, [c, m = m_mnemonic] {
        if (m)
            c->setMnemonic(m->toPlainText());
    });
    column->addWidget(m_mnemonic);
    auto submit = [this, c] {
        // Tested at the key press, because refresh() switches off the button but not Enter in the
        // last field.
        if (!c->busy())
            run(c->submitNewVault());
    };
    // Enter moves on through the form; the last field submits it.
    auto toConfirm = [this] {
        // m_confirm is created further down, so it is looked up when Enter is pressed and not
        // captured here, where it does not yet point to this form's field.
        if (m_confirm)
            m_confirm->lineEdit()->setFocus(Qt::TabFocusReason);
    };
    // The words field gets no such step: Enter there starts a new line, and Tab leads on.
    connect(m_email, &QLineEdit::returnPressed, m_mnemonic, [m = m_mnemonic] { m->setFocus(Qt::TabFocusReason); });
    m_password = new PasswordEntry({key("recover_new_pwd"), QString(), true, true, toConfirm}, inner);
    m_password->setObjectName(QStringLiteral("recover-password-field"));
    connect(m_password->lineEdit(), &QLineEdit::textEdited, c, &VaultGateController::setPassword);
    column->addWidget(m_password);
    m_confirm = new PasswordEntry({key("recover_new_pwd_confirm"), QString(), true, false, submit}, inner);
    m_confirm->setObjectName(QStringLiteral("recover-confirm-field"));
    connect(m_confirm->lineEdit(), &QLineEdit::textEdited, c, &VaultGateController::setConfirm);
    column->addWidget(m_confirm);
    // Built without an action, like the sign-in button; refresh() sets it once the controller is
    // not busy.
    m_recoverSubmit = new ZarnGlowButton(key("btn_recover_submit"), QStringLiteral("restore"), {}, 52, inner);
    m_recoverSubmit->setObjectName(QStringLiteral("recover-submit-button"));
    column->addWidget(m_recoverSubmit);
    m_recoverBack = link(key("back"), inner, "recover-back-button");
    connect(m_recoverBack, &QPushButton::clicked, c, &VaultGateController::back);
    column->addWidget(m_recoverBack, 0, Qt::AlignHCenter);
    // Chained pair by pair in the order of the form, each call starting at the field where the one
    // before ended. The calls name the line edits inside the password entries, as those take the
    // typing.
    setTabOrder(m_email, m_mnemonic);
    setTabOrder(m_mnemonic, m_password->lineEdit());
    setTabOrder(m_password->lineEdit(), m_confirm->lineEdit());
    return new ZarnGlassCard(inner);
}

} // namespace zarn
