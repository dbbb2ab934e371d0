// The recovery phrase, authenticator, success, e-mail and telephone cards of the
// registration wizard.
#include "signin/ui/registration_flow_view.h"

#include "accounts/ui/totp_authenticator_page.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/ui_kit.h"
#include "signin/registration_flow_controller.h"
#include "signin/ui/auth_brand_hero.h"
#include "signin/ui/compact_biometric_card.h"
#include "signin/ui/registration_flow_parts.h"
#include "signin/ui/six_digit_otp_row.h"
#include "wallet/ui/qr_code_view.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {

using namespace registration_parts;
using Ctl = ZarnRegistrationFlowController;

namespace {

constexpr int kQrSide = 175;

// The key becomes the object name and the label is shown as given, so callers pass text that is
// already translated. The separate disabled colour matters for the e-mail card, which switches its
// text buttons off while busy or waiting.
QPushButton *textButton(const QString &key, const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(colorName(ZarnKitStyle::kCyan), colorName(ZarnKitStyle::kGreyBlue)));
    return button;
}

// The widgets belong to the given parent at once, but the returned row has no owner until the
// caller adds it to a layout. The stretch of 1 gives the title all width that the badge leaves
// over.
QHBoxLayout *badgeTitle(const QString &icon, const QString &title, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new ZarnIconBadge(icon, 40, {}, parent));
    row->addWidget(titleLabel(title, parent), 1);
    return row;
}

} // namespace

// Follows the pattern of the card builders here: fixed content is created once, and m_refreshCard
// receives a closure that updates what depends on the controller's state. That closure holds raw
// pointers to widgets of this card, so it must be replaced or cleared before it could run on a
// deleted card. The card is returned without a parent for the caller to place.
QWidget *ZarnRegistrationFlowView::buildBackupCard()
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->addLayout(badgeTitle(QStringLiteral("shield"), keyText("reg_step4_title", "Cüzdanınızı güvenceye alın."), card));
    layout->addWidget(paragraph(keyT("reg_step4_desc"), card));
    // The words are read once, at build time; the refresh closure does not update the grid, so a
    // different phrase needs a new card.
    layout->addWidget(new ZarnRegistrationWordGrid(m_controller->words(), card));
    auto *warning = new QLabel(keyT("reg_step4_warning"), card);
    warning->setObjectName(QStringLiteral("reg-mnemonic-warning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 10px; padding: 8px; }")
                               .arg(colorName(kAmber)));
    layout->addWidget(warning);
    auto *copy = new ZarnGlassButton(QStringLiteral("24 Kelimeyi Kopyala"), QStringLiteral("content_copy"),
                                     [this] { openCopyWarning(); }, 46, card);
    copy->setObjectName(QStringLiteral("reg-copy-mnemonic-button"));
    layout->addWidget(copy);
    // The empty callback leaves this button without an action until m_refreshCard has run for the
    // first time.
    auto *saved = new ZarnGlowButton(keyText("btn_saved_mnemonic", "GÜVENLİ YERE KAYDETTİM"), QStringLiteral("check_circle"),
                                     {}, 52, card);
    saved->setObjectName(QStringLiteral("reg-saved-mnemonic-button"));
    layout->addWidget(saved);
    m_refreshCard = [this, saved, copy] {
        const bool idle = !m_controller->busy();
        // While the controller is busy the tap handler is removed, so a second tap cannot start
        // another action. The explicit Callback type is needed because a lambda and nullptr have
        // no common type for the conditional operator.
        saved->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->savedPhrase(); }) : nullptr);
        copy->setOnTap(idle ? ZarnKitButton::Callback([this] { openCopyWarning(); }) : nullptr);
    };
    return card;
}

// Shows the question and returns at once; the answer arrives later through the dialog's accepted
// signal. Nothing happens when there are no words to copy or when the dialog is already open, so
// repeated taps do not stack dialogs.
void ZarnRegistrationFlowView::openCopyWarning()
{
    if (m_controller->words().isEmpty() || findChild<QDialog *>(QStringLiteral("reg-copy-mnemonic-warning-dialog")))
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("reg-copy-mnemonic-warning-dialog"));
    // Deletes the dialog once it is accepted or rejected. The search by name above depends on
    // this: a dialog that was merely hidden would still be found as a child and block the next
    // opening.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(zarnTr(QStringLiteral("Güvenlik Uyarısı")));
    auto *layout = new QVBoxLayout(dialog);
    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("warning"), ZarnKitStyle::color(kAmber), 22, dialog));
    head->addWidget(titleLabel(zarnTr(QStringLiteral("Güvenlik Uyarısı")), dialog), 1);
    layout->addLayout(head);
    // The 30 seconds are only announced here and no timer is started, so this text has to be kept
    // in step with what copyPhrase does.
    auto *body = new QLabel(zarnTr(QStringLiteral("Bu 24 kurtarma kelimesi cüzdanınızın tam kontrolünü verir. Kimseyle paylaşmayın, "
                                                  "ekran görüntüsü almayın ve yalnızca güvenli bir yerde saklayın."))
                                + QStringLiteral("\n\n")
                                + zarnTr(QStringLiteral("Kopyaladıktan sonra pano desteklenen cihazlarda 30 saniye sonra otomatik "
                                                        "olarak temizlenecektir.")),
                            dialog);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    // Rejecting emits no accepted signal, so this button, like closing the dialog in another way
    // that rejects it, never reaches copyPhrase.
    auto *cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [dialog] { dialog->reject(); }, 46, dialog);
    cancel->setObjectName(QStringLiteral("reg-copy-mnemonic-cancel-button"));
    auto *confirm = new ZarnGlowButton(QStringLiteral("Anladım, Kopyala"), {}, [dialog] { dialog->accept(); }, 46, dialog);
    confirm->setObjectName(QStringLiteral("reg-copy-mnemonic-confirm-button"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    // The connection below is tied to the view, not to the controller. If the controller is
    // destroyed while the dialog is still around, this pointer turns null and the copy is skipped
    // instead of using a dangling pointer.
    QPointer<ZarnRegistrationFlowController> controller(m_controller);
    connect(dialog, &QDialog::accepted, this, [controller] {
        if (controller)
            controller->copyPhrase();
    });
    dialog->open();
    // Keyboard focus starts on the choice that leaves the clipboard alone.
    cancel->setFocus();
}

// Builds a read-only dialog for one of two documents. The flag selects object name, title and body
// together, so the check for an open dialog works per document. It returns without waiting for the
// dialog to close.
void ZarnRegistrationFlowView::openTermsDocument(bool privacy)
{
    const QString name = privacy ? QStringLiteral("reg-privacy-dialog") : QStringLiteral("reg-terms-dialog");
    if (findChild<QDialog *>(name))
        return;
    const QString title = zarnTr(privacy ? QStringLiteral("Gizlilik Politikası") : QStringLiteral("Kullanım Koşulları"));
    const QString body =
        privacy ? zarnTr(QStringLiteral("24 kelimelik kurtarma ifadeniz ve cüzdan anahtarlarınız bu cihazda oluşturulur ve şifreli olarak "
                                        "saklanır; kurtarma ifadesi yalnızca bu cihazda doğrulanır ve sunucuya gönderilmez.\n"
                                        "Hesabınız kullanıcı adınızla ZARN test sunucusunda kayıtlıdır; cihazlar arası eşitleme için hesap "
                                        "kaydınız ve işlem kayıtlarınız bu sunucuya gönderilir.\n"
                                        "Kayıt için e-posta, telefon numarası veya SMS istenmez. Biyometrik veriler işletim sisteminde "
                                        "kalır; uygulama onları saklamaz ve hiçbir yere göndermez."))
                : zarnTr(QStringLiteral("ZARN X bir test ağı cüzdanı ve borsasıdır. Bu sürümde yalnızca test ağı coinleri kullanılır; "
                                        "hiçbir bakiye gerçek para değildir ve gerçek paraya çevrilemez. Mainnet kapalıdır.\n"
                                        "24 kurtarma kelimenizi ve şifrenizi yalnızca siz bilirsiniz. Kaybederseniz kimse onları sizin "
                                        "için geri getiremez; kelimeleri güvenli bir yerde saklayın ve kimseyle paylaşmayın.\n"
                                        "Uygulamayı olduğu gibi, deneme amacıyla kullanırsınız; test ağı sıfırlanabilir ve kayıtları "
                                        "silinebilir."));
    auto *dialog = new QDialog(this);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(titleLabel(title, dialog));
    auto *text = paragraph(body, dialog);
    // Child names are derived from the dialog's: the terms give "reg-terms-dialog-text" and
    // "reg-terms-dialog-close", the privacy policy the same endings after "reg-privacy-dialog".
    text->setObjectName(name + QStringLiteral("-text"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(text);
    auto *close = new ZarnGlassButton(QStringLiteral("Kapat"), {}, [dialog] { dialog->accept(); }, 46, dialog);
    close->setObjectName(name + QStringLiteral("-close"));
    layout->addWidget(close);
    dialog->setMinimumWidth(420);
    dialog->open();
    close->setFocus();
}

// Builds one captioned field for each position the controller asks for, in the controller's order.
// Each edit is passed on immediately, so the controller already holds the answers when
// confirmWords is called without arguments.
QWidget *ZarnRegistrationFlowView::buildConfirmCard()
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->addWidget(titleLabel(keyText("reg_step4b_title", "Kurtarma Kelimelerini Doğrula"), card));
    layout->addWidget(paragraph(keyT("reg_step4b_desc"), card));
    QList<QLineEdit *> fields;
    // The position is used unchanged for the caption, the object names and the answer lookup. For
    // 13 the field is "reg-confirm-word-13" and its text goes to setWordAnswer(13, ...); shifting
    // it in one place would mix up the words.
    for (int p : m_controller->confirmPositions()) {
        // One sentence per language ("13. kelime", "Word #13"), so each orders it.
        auto *caption = new QLabel(zarnTrf(QStringLiteral("{0}. kelime"), {QString::number(p)}), card);
        caption->setObjectName(QStringLiteral("reg-confirm-word-label-%1").arg(p));
        layout->addWidget(caption);
        auto *field = new QLineEdit(card);
        field->setObjectName(QStringLiteral("reg-confirm-word-%1").arg(p));
        field->setAccessibleName(caption->text());
        // Asks the input method to treat the text as sensitive, make no predictions and not
        // capitalise by itself. These are hints to on-screen keyboards and do not restrict what
        // the field accepts.
        field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        // Restores an earlier answer when the card is built again. textEdited fires for user edits
        // only, so this call does not write the answer back to the controller.
        field->setText(m_controller->wordAnswer(p));
        // The position is captured by value, since the loop variable is gone by the time the user
        // types.
        connect(field, &QLineEdit::textEdited, m_controller, [this, p](const QString &t) { m_controller->setWordAnswer(p, t); });
        layout->addWidget(framedField(field, QStringLiteral("key"), card));
        fields.append(field);
    }
    auto *submit = new ZarnGlowButton(QStringLiteral("DOĞRULA VE AUTHENTICATOR KURULUMUNA GEÇ"), QStringLiteral("verified_user"), {}, 52, card);
    submit->setObjectName(QStringLiteral("reg-confirm-words-submit-button"));
    layout->addWidget(submit);
    // Enter goes from word to word; the last one checks them.
    zarnSubmitOnEnter(fields, submit);
    m_refreshCard = [this, submit] {
        submit->setOnTap(!m_controller->busy() ? ZarnKitButton::Callback([this] { m_controller->confirmWords(); }) : nullptr);
    };
    return card;
}

// Shows the authenticator secret as a QR code and as a key to type, then takes the six-digit code.
// URI and key are read once at build time, while the code is kept in step with the controller in
// both directions: typing writes to it, and m_refreshCard copies its changes back.
QWidget *ZarnRegistrationFlowView::buildAuthenticatorCard()
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("reg-step3-authenticator-card"));
    auto *layout = new QVBoxLayout(card);
    layout->addLayout(badgeTitle(QStringLiteral("shield"), zarnTr(QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP) Kurulumu")), card));
    layout->addWidget(paragraph(zarnTr(QStringLiteral("1. Telefonunuzda bir kimlik doğrulama uygulaması (TOTP) açın.\n"
                                                      "2. Aşağıdaki QR kodu okutun veya kurulum anahtarını manuel girin.\n"
                                                      "3. Oluşan 6 haneli doğrulama kodunu aşağıya yazarak kaydı tamamlayın.")),
                                card));
    auto *panel = new QFrame(card);
    panel->setObjectName(QStringLiteral("reg-totp-qr-panel"));
    // The name selector keeps the style on the panel and off its children. The white surface gives
    // the code the light margin that QR readers need to find its edges.
    panel->setStyleSheet(QStringLiteral("#reg-totp-qr-panel { background: white; border-radius: 12px; }"));
    auto *panelLayout = new QHBoxLayout(panel);
    auto *qr = new ZarnQrCodeView(panel);
    qr->setObjectName(QStringLiteral("reg-totp-qr-view"));
    qr->setFixedSize(kQrSide, kQrSide);
    qr->setText(m_controller->otpAuthUri());
    panelLayout->addWidget(qr, 0, Qt::AlignCenter);
    layout->addWidget(panel, 0, Qt::AlignHCenter);

    layout->addWidget(new QLabel(zarnTr(QStringLiteral("Kurulum Anahtarı (Base32):")), card));
    auto *keyRow = new QHBoxLayout;
    auto *secret = new QLabel(m_controller->setupKey(), card);
    secret->setObjectName(QStringLiteral("reg-totp-secret-text"));
    // A fixed-width font makes the key easier to compare character by character when it is typed
    // by hand.
    secret->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    secret->setWordWrap(true);
    keyRow->addWidget(secret, 1);
    auto *copy = new QToolButton(card);
    copy->setObjectName(QStringLiteral("reg-totp-copy-secret-button"));
    // The text is an icon glyph, so it must be paired with the icon font on the next line; another
    // font would not show the intended symbol.
    copy->setText(ZarnKitIcons::glyph(QStringLiteral("content_copy")));
    copy->setFont(ZarnKitIcons::font(18));
    copy->setToolTip(zarnTr(QStringLiteral("Kurulum anahtarını kopyala")));
    // A screen reader can make nothing of the glyph, so the button borrows its tooltip as the
    // spoken name. The tooltip therefore has to be set first.
    copy->setAccessibleName(copy->toolTip());
    connect(copy, &QToolButton::clicked, m_controller, &Ctl::copySetupKey);
    keyRow->addWidget(copy);
    layout->addLayout(keyRow);

    layout->addWidget(new QLabel(zarnTr(QStringLiteral("6 Haneli Kimlik Doğrulama Uygulaması Kodu")), card));
    auto *code = new QLineEdit(card);
    code->setObjectName(QStringLiteral("reg-totp-code-input"));
    code->setPlaceholderText(zarnTr(QStringLiteral("Örn: 123456")));
    // Attached before the stored code is restored and before the controller is connected, so the
    // filter is already in place for both.
    ZarnTotpSixDigitInputFormatter::attach(code);
    code->setText(m_controller->totpCode());
    // The filter may rewrite the text inside this signal, so read what the field holds.
    connect(code, &QLineEdit::textChanged, m_controller, [this, code] { m_controller->setTotpCode(code->text()); });
    connect(code, &QLineEdit::returnPressed, m_controller, &Ctl::verifyAuthenticatorAndFinish);
    layout->addWidget(framedField(code, QStringLiteral("shield"), card));
    auto *submit = new ZarnGlowButton(QStringLiteral("DOĞRULA VE KAYDI TAMAMLA"), QStringLiteral("verified_user"), {}, 52, card);
    submit->setObjectName(QStringLiteral("reg-totp-verify-submit-button"));
    layout->addWidget(submit);
    m_refreshCard = [this, submit, code] {
        submit->setOnTap(!m_controller->busy() ? ZarnKitButton::Callback([this] { m_controller->verifyAuthenticatorAndFinish(); })
                                               : nullptr);
        // Writes only on a difference, because setText moves the cursor to the end and would
        // disturb typing. With "123" in both places nothing happens; if the controller has emptied
        // its code, the field is emptied too. That change emits textChanged, which hands the
        // controller the value it already has, so the exchange settles.
        if (code->text() != m_controller->totpCode())
            code->setText(m_controller->totpCode());
    };
    return card;
}

// Final card: confirms the result, offers the biometric switch if the device has one, and leaves
// through enterZarn. Unlike the other cards, its button depends on a created account and not on
// the busy state.
QWidget *ZarnRegistrationFlowView::buildSuccessCard()
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    // The title is translated once, here, whereas the subtitle is passed as a function and
    // translated whenever the hero calls it.
    auto *hero = new ZarnAuthBrandHero(
        56, zarnTr(QStringLiteral("Kaydınız başarıyla tamamlandı")),
        [] { return zarnTr(QStringLiteral("Artık kullanıcı adınız, şifreniz ve kimlik doğrulama uygulamanızdaki kodla giriş yapabilirsiniz.")); },
        card);
    hero->setObjectName(QStringLiteral("reg-success-brand-hero"));
    hero->setMinimumHeight(120);
    layout->addWidget(hero);
    // What the registration did, in the active language.
    static const char *const kDone[] = {"Kullanıcı adı ve şifre oluşturuldu.", "24 kurtarma kelimesi doğrulandı.",
                                        "Kimlik doğrulama uygulaması (TOTP, RFC 6238) doğrulandı.", "Hesabınız güvenli şekilde etkinleştirildi."};
    // The literals contain Turkish letters in UTF-8, so they must be decoded with fromUtf8; a
    // Latin-1 conversion would garble letters such as "ı" before zarnTr looks at the text.
    for (const char *line : kDone) {
        auto *row = new QHBoxLayout;
        row->addWidget(iconLabel(QStringLiteral("check_circle"), ZarnKitStyle::color(kGreen), 18, card));
        row->addWidget(new QLabel(zarnTr(QString::fromUtf8(line)), card), 1);
        layout->addLayout(row);
    }
    // Stays null when biometrics are unavailable. The refresh closure captures this pointer by
    // value, so it must be final before the closure is made, and it is checked there before use.
    ZarnCompactBiometricCard *bio = nullptr;
    if (m_controller->biometricAvailable()) {
        bio = new ZarnCompactBiometricCard(
            m_controller->biometricSwitch(), [this](bool on) { m_controller->setBiometricSwitch(on); },
            QStringLiteral("reg-success-biometric-switch"), card);
        layout->addWidget(bio);
    }
    auto *enter = new ZarnGlowButton(QStringLiteral("GİRİŞ EKRANINA GİT"), QStringLiteral("login"), {}, 52, card);
    enter->setObjectName(QStringLiteral("reg-enter-zarn-button"));
    layout->addWidget(enter);
    m_refreshCard = [this, enter, bio] {
        // The controller holds the switch state; setting it again here makes the card follow if
        // the controller changes or refuses the user's choice.
        if (bio)
            bio->setValue(m_controller->biometricSwitch());
        // Without a created account the button has no action, so the wizard cannot be left from
        // here before there is an account to hand over.
        enter->setOnTap(m_controller->createdAccount() ? ZarnKitButton::Callback([this] { m_controller->enterZarn(); }) : nullptr);
    };
    return card;
}

// Takes the six-digit e-mail code and offers to send it again or to change the address. The row
// reports the code to the controller through its callback, so verifyEmail needs no argument. The
// address is read when the card is built and is not refreshed later.
QWidget *ZarnRegistrationFlowView::buildEmailCard()
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->addLayout(badgeTitle(QStringLiteral("email"), keyText("reg_step2_title", "E-postanızı doğrulayın."), card));
    layout->addWidget(paragraph(m_controller->email() + QStringLiteral(" — ") + keyT("reg_step2_desc"), card));
    auto *row = new ZarnSixDigitOtpRow(QStringLiteral("email-otp-box"),
                                       [this](const QString &code) { m_controller->setEmailCode(code); }, card);
    layout->addWidget(row);
    auto *verify = new ZarnGlowButton(keyText("btn_verify", "DOĞRULA"), QStringLiteral("verified_user"), {}, 52, card);
    verify->setObjectName(QStringLiteral("reg-email-verify-button"));
    layout->addWidget(verify);
    auto *resend = textButton(QStringLiteral("reg-email-resend-button"), keyT("btn_resend_code"), card);
    // The text buttons keep one fixed connection and are blocked by disabling them, since a
    // disabled Qt button emits no clicked signal. The glow button is blocked by removing its
    // callback instead.
    connect(resend, &QPushButton::clicked, m_controller, &Ctl::resendEmail);
    layout->addWidget(resend);
    auto *change = textButton(QStringLiteral("reg-email-change-button"), keyT("btn_change_email"), card);
    connect(change, &QPushButton::clicked, m_controller, &Ctl::changeEmail);
    layout->addWidget(change);
    m_refreshCard = [this, verify, resend, change] {
        const bool idle = !m_controller->busy();
        verify->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->verifyEmail(); }) : nullptr);
        // The label shows the wait as it stands at this run, so the closure has to run again for
        // the countdown to move. At 42 the label ends in " (42s)" and the button is off; at 0 the
        // suffix disappears and the button is on, provided the controller is idle.
        const int wait = m_controller->resendRemainingSeconds();
        resend->setText(wait >= 1 ? keyT("btn_resend_code") + QStringLiteral(" (") + QString::number(wait) + QStringLiteral("s)")
                                  : keyT("btn_resend_code"));
        resend->setEnabled(idle && wait < 1);
        change->setEnabled(idle);
    };
    return card;
}

// Asks for no number and sends no message: the card explains that SMS is not required, and its
// single button calls continueFromPhone to go on to the authenticator setup.
QWidget *ZarnRegistrationFlowView::buildPhoneCard()
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    auto *head = new QHBoxLayout;
    head->addWidget(new ZarnIconBadge(QStringLiteral("phonelink_lock"), 40, {}, card));
    head->addWidget(paragraph(zarnTr(QStringLiteral("SMS doğrulaması gerekmez; gerçek TOTP Authenticator kullanın.")), card), 1);
    layout->addLayout(head);
    auto *next = new ZarnGlowButton(QStringLiteral("TOTP Kurulumuna Geç"), QStringLiteral("arrow_forward"), {}, 52, card);
    next->setObjectName(QStringLiteral("reg-totp-continue-button"));
    layout->addWidget(next);
    // The button is created without an action and gets one here only while the controller is idle,
    // so the step cannot be advanced twice during a running operation.
    m_refreshCard = [this, next] {
        next->setOnTap(!m_controller->busy() ? ZarnKitButton::Callback([this] { m_controller->continueFromPhone(); }) : nullptr);
    };
    return card;
}

} // namespace zarn
