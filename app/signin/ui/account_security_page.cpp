/*
 * Shows an account's profile, security and device tabs on top of a ZarnAccountSecurityController,
 * which holds the state and does the work. Each changed() signal leads to rebuild(), which throws
 * away the scrolled content and builds the current tab afresh; typed text therefore lives in page
 * members that the line edits keep up to date. In the other direction the controller calls back
 * through prompt functions, coroutines that open a modal dialog and resume when it finishes. The
 * page or the dialog may be destroyed during such a wait, so both are checked before anything else
 * is touched.
 */
#include "signin/ui/account_security_page.h"

#include "frame/kit/app_bar.h"

#include "frame/kit/kit_buttons.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "signin/account_security_controller.h"
#include "signin/ui/account_security_widgets.h"
#include "signin/ui/vault_gate.h"
#include "frame/ui/navigator.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <qcoro/qcorosignal.h>

namespace zarn {

using namespace account_security_ui;

namespace {

// Returns the Turkish source text, which callers pass through zarnTr(). The switch has no default,
// so a compiler can warn when an enumerator is added; none, like any value outside the enum, falls
// through to the last return.
QString statusText(ZarnVerificationStatus status)
{
    switch (status) {
    case ZarnVerificationStatus::pendingVerification:
        return QStringLiteral("Doğrulama bekleniyor");
    case ZarnVerificationStatus::providerUnavailable:
        return QStringLiteral("Doğrulanmadı · Sağlayıcı bağlı değil");
    case ZarnVerificationStatus::verified:
        return QStringLiteral("Doğrulandı");
    case ZarnVerificationStatus::none:
        break;
    }
    return QStringLiteral("Bağlı Değil");
}

// The profile's name until the user gives one is the product's own placeholder, kept
// in Turkish like every stored text: shown (and offered for editing) translated.
QString shownName(const QString &username)
{
    // The placeholder is read from a default-constructed profile, so there is no second copy of
    // the text here to keep in step with it.
    return username == ZarnAccountProfile().username ? zarnTr(username) : username;
}

// Verified is green and none is grey. The two states in between, pending and provider unavailable,
// share amber.
QColor statusColor(ZarnVerificationStatus status)
{
    if (status == ZarnVerificationStatus::verified)
        return kGreen;
    return status == ZarnVerificationStatus::none ? kGrey : kAmber;
}

// Expects text that is already translated. The style uses %1 twice, and a single arg() call fills
// both, so the text and the border get the same colour.
QLabel *chip(const QString &value, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 10px; padding: 2px 8px; }")
                             .arg(color.name()));
    return label;
}

// The initial value is set in the constructor, before a caller can connect textChanged, so filling
// the field does not look like an edit by the user. The key becomes the object name and is not
// shown.
QLineEdit *field(const QString &label, const QString &key, const QString &value, QWidget *parent)
{
    auto *edit = new QLineEdit(value, parent);
    edit->setObjectName(key);
    edit->setPlaceholderText(zarnTr(label));
    edit->setAccessibleName(zarnTr(label));
    return edit;
}

// Starts empty and takes no initial value, unlike field(). In Password echo mode Qt also disables
// copying and cutting from the line edit.
QLineEdit *secretField(const QString &label, const QString &key, QWidget *parent)
{
    auto *edit = field(label, key, QString(), parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Opens the dialog and waits for it; none when it was closed or is gone.
QCoro::Task<int> openAndWait(QPointer<QDialog> dialog)
{
    // open() returns at once instead of running a nested event loop as exec() would. No user input
    // is handled between this call and the wait, so the finished signal cannot be missed. Pressing
    // Escape finishes the dialog as Rejected.
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    co_return result;
}

QDialog *dialogFrame(QWidget *parent, const QString &key, const QString &title)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(key);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    // The callers cast dialog->layout() to QVBoxLayout with static_cast, so another layout type
    // here would break every one of them without a compile error.
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(heading(title, dialog));
    return dialog;
}

} // namespace

// The search starts at the parent of context, so a navigator passed as context does not find
// itself, and the nearest enclosing navigator wins. A null context goes straight to the vault
// gate's navigator. The result can be null, and callers test for that.
ZarnNavigator *account_security_ui::securityCentreNavigator(const QWidget *context)
{
    // Opened from a screen on its own navigator (the home), the rows stack there.
    for (const QWidget *w = context ? context->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *nav = qobject_cast<ZarnNavigator *>(const_cast<QWidget *>(w)))
            return nav;
    return VaultGate::navigationKey().navigator();
}

// The id is copied into m_accountId and not moved, because the same parameter is moved into the
// controller further down. Moving it here would hand the controller an emptied string. The vault,
// gate and service pointers are passed on without the page taking ownership.
ZarnAccountSecurityPage::ZarnAccountSecurityPage(QString accountId, VaultService *vault,
                                                 VaultBiometricGate *biometricGate,
                                                 ZarnAccountSecurityService *securityService, Confirm confirm,
                                                 std::function<void()> openSecureVault, std::function<void()> onLock,
                                                 int initialTabIndex, QWidget *parent)
    : QWidget(parent), m_accountId(accountId), m_openSecureVault(std::move(openSecureVault)), m_onLock(std::move(onLock))
{
    setObjectName(QStringLiteral("account-security-page"));
    setAccessibleName(QStringLiteral("ZARN Account Security Page"));
    setStyleSheet(QStringLiteral("QWidget#account-security-page { background: #0B1120; }"));

    // These functions let the controller ask the user something without knowing any widget. They
    // capture this, which holds because the controller is created as a child of the page. The
    // strings are passed by value into coroutines, so they survive the wait for the dialog.
    ZarnAccountSecurityPrompts prompts;
    prompts.confirm = std::move(confirm);
    prompts.currentPassword = [this](QString title, QString message) { return promptCurrentPassword(title, message); };
    prompts.changePassword = [this] { return promptChangePassword(); };
    prompts.showRecoveryPhrase = [this](QString phrase) { return showRecoveryPhrase(phrase); };
    m_controller = new ZarnAccountSecurityController(std::move(accountId), vault, biometricGate, securityService,
                                                     std::move(prompts), initialTabIndex, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_appBar = new ZarnAppBar(this, QStringLiteral("Güvenlik Merkezi"));
    auto *barBox = new QWidget(this);
    barBox->setObjectName(QStringLiteral("account-security-bar"));
    barBox->setStyleSheet(QStringLiteral("QWidget#account-security-bar { background: #020617; }"));
    auto *barLayout = new QVBoxLayout(barBox);
    barLayout->setContentsMargins(14, 10, 14, 10);
    barLayout->addWidget(m_appBar);
    outer->addWidget(barBox);

    auto *centre = new QHBoxLayout;
    auto *column = new QWidget(this);
    column->setMaximumWidth(820);
    auto *columnLayout = new QVBoxLayout(column);
    m_tabBar = new QWidget(column);
    auto *tabsLayout = new QHBoxLayout(m_tabBar);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    // The index is the controller's tab index: in rebuild(), 0 builds the profile, 1 the security
    // tab and 2 the devices. The titles array there has the same order, so a change to one must be
    // made in both.
    const QString labels[3] = {QStringLiteral("Hesap Bilgilerim"), QStringLiteral("Güvenlik Merkezi"),
                               QStringLiteral("Cihazlar")};
    for (int i = 0; i < 3; ++i) {
        auto *tab = new QPushButton(zarnTr(labels[i]), m_tabBar);
        tab->setObjectName(QStringLiteral("account-tab-%1").arg(i));
        tab->setCheckable(true);
        tab->setStyleSheet(QStringLiteral(
            "QPushButton { color: #94A3B8; background: #0F172A; border: 1px solid #1E293B; border-radius: 10px; padding: 10px; }"
            "QPushButton:checked { color: white; font-weight: bold; background: rgba(34,211,238,0.18); border: 1px solid #22D3EE; }"));
        // i is captured by value, since the loop variable is gone by the time of a click. The
        // click only informs the controller; the shown tab follows through rebuild().
        connect(tab, &QPushButton::clicked, this, [this, i] { m_controller->setTabIndex(i); });
        tabsLayout->addWidget(tab, 1);
        m_tabs[i] = tab;
    }
    columnLayout->addWidget(m_tabBar);
    m_scroll = new QScrollArea(column);
    m_scroll->setObjectName(QStringLiteral("account-security-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #0B1120; }"));
    columnLayout->addWidget(m_scroll, 1);
    centre->addStretch();
    // The spacers on both sides have stretch 0 against 100 for the column, so the column takes the
    // full width until it reaches its maximum of 820. In a page 1000 wide, the remaining 180 are
    // split into about 90 on each side, which centres the column.
    centre->addWidget(column, 100);
    centre->addStretch();
    outer->addLayout(centre, 1);

    connect(m_controller, &ZarnAccountSecurityController::changed, this, &ZarnAccountSecurityPage::rebuild);
    connect(m_controller, &ZarnAccountSecurityController::message, this, &ZarnAccountSecurityPage::onMessage);
    // The page keeps its own copy of the typed code. It has to be emptied together with the
    // controller's, or the old digits would remain here.
    connect(m_controller, &ZarnAccountSecurityController::totpCodeCleared, this, [this] { m_totpCodeText.clear(); });
    // The signals are connected before load() starts, so no change it reports can be missed. This
    // first rebuild() gives the page its content while the load is still under way.
    rebuild();
    // The returned handle is not awaited, because a constructor cannot suspend. The outcome
    // reaches the page through the controller's changed() signal.
    auto loading = m_controller->load();
    Q_UNUSED(loading);
}

ZarnAccountSecurityPage::~ZarnAccountSecurityPage()
{
    // The controller goes first so no rebuild runs on a half-destroyed page.
    disconnect(m_controller, nullptr, this, nullptr);
}

// Takes microseconds, which the division turns into the milliseconds Qt expects, and shows local
// time without seconds. For example, 1700000000000000 becomes 1700000000000 ms, shown as
// 2023-11-14 22:13 where local time is UTC.
QString ZarnAccountSecurityPage::formatDate(qint64 usSinceEpoch)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(usSinceEpoch / 1000);
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

void ZarnAccountSecurityPage::setShownAccountId(const QString &shown)
{
    // A rebuild replaces every input widget in the tab and so takes the keyboard focus away; an
    // unchanged id must not cause one.
    if (shown == m_shownAccountId)
        return;
    m_shownAccountId = shown;
    rebuild();
}

// Also called directly by the copy button of the profile tab, so that caller too has to pass
// Turkish source text and leave the translation to this method.
void ZarnAccountSecurityPage::onMessage(const QString &text)
{
    // The controller reports in Turkish.
    ZarnTransientNotice::dismissCurrent(this);
    ZarnTransientNotice::show(this, zarnTr(text));
}

void ZarnAccountSecurityPage::push(QWidget *page)
{
    // The rows push onto the vault gate's navigator; without one the page stands alone.
    if (ZarnNavigator *nav = securityCentreNavigator(this)) {
        nav->push(page);
        return;
    }
    // Without a navigator there is nobody to remove the page later, so it is told to delete itself
    // when its window closes.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->show();
}

void ZarnAccountSecurityPage::closeAndLock()
{
    // Copied to the stack first, because leaving the navigator or closing may destroy this page
    // and m_onLock with it. After the pop or close, only this local copy is used.
    const auto onLock = m_onLock;
    // Pops only when this page is on top; otherwise the pop would remove some other page that lies
    // above it. In that case, or without a navigator, the page closes itself.
    if (ZarnNavigator *nav = securityCentreNavigator(this); nav && nav->top() == this)
        nav->pop();
    else
        close();
    if (onLock)
        onLock();
}

void ZarnAccountSecurityPage::rebuild()
{
    const auto &c = *m_controller;
    // Indexes the three titles below, so the controller has to keep it between 0 and 2.
    const int tab = c.tabIndex();
    const QString titles[3] = {QStringLiteral("Hesap Bilgilerim"), QStringLiteral("Güvenlik Merkezi"),
                               QStringLiteral("Cihazlar")};
    m_appBar->setTitle(titles[tab]);
    // A change under way (a new password being derived, a profile being saved) ends here.
    if (c.busy())
        m_appBar->hold(QStringLiteral("Hesap güvenliği işlemi sürüyor; bitene kadar bu sayfadan çıkılamaz."));
    else
        m_appBar->release();
    for (int i = 0; i < 3; ++i)
        m_tabs[i]->setChecked(i == tab);

    // Both conditions are needed: the profile tab dereferences c.profile(), and during a reload an
    // earlier profile may still be present.
    const bool ready = !c.loading() && c.profile();
    // The inputs are filled from the profile once. Later rebuilds, such as the one after choosing
    // an avatar, must not overwrite a name that the user has typed but not yet saved.
    if (ready && !m_fieldsFilled) {
        m_usernameText = shownName(c.profile()->username);
        m_firstNameText = c.profile()->firstName.value_or(QString());
        m_lastNameText = c.profile()->lastName.value_or(QString());
        m_fieldsFilled = true;
    }
    m_tabBar->setVisible(ready);

    QWidget *content = nullptr;
    // Covers both waiting and failure. A load error gives its text and a retry button that calls
    // load() again; without an error, the progress bar is shown. The content has no parent yet and
    // gets one from setWidget() below.
    if (!ready) {
        content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addStretch();
        if (c.loadError()) {
            layout->addWidget(text(*c.loadError(), content, kRed, false, QStringLiteral("account-security-load-error")));
            auto *retry = new ZarnGlassButton(QStringLiteral("Tekrar Dene"), QStringLiteral("refresh"), [this] {
                auto again = m_controller->load();
                Q_UNUSED(again);
            });
            retry->setObjectName(QStringLiteral("account-security-retry-button"));
            layout->addWidget(retry);
        } else {
            auto *progress = new QProgressBar(content);
            progress->setObjectName(QStringLiteral("account-security-loading"));
            // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as the load
            // reports no progress.
            progress->setRange(0, 0);
            layout->addWidget(progress);
        }
        layout->addStretch();
    } else if (tab == 0) {
        content = buildProfileTab();
    } else if (tab == 1) {
        content = buildSecurityTab();
    } else {
        content = buildDevicesTab();
    }
    // Read before the old content is taken out, since the scroll range depends on that content.
    // When the position is set again at the end, Qt clamps it to the current range: a saved 600
    // with a maximum of 200 becomes 200.
    const int scrollY = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // takeWidget() hands the old content back instead of letting setWidget() delete it at once. A
    // rebuild can start inside the click handler of a button in that very content, as the avatar
    // buttons do, so deletion must wait until control is back in the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old)
        old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrollY);
}

// Needs a loaded profile, which rebuild() checks before calling. The widget is returned without a
// parent, and the scroll area takes ownership of it. Nothing here is updated in place: a later
// change reaches the screen through a new build.
QWidget *ZarnAccountSecurityPage::buildProfileTab()
{
    const auto &c = *m_controller;
    const ZarnAccountProfile &p = *c.profile();
    const bool busy = c.busy();
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(14);

    // 1. Identity.
    QFrame *hero = card(tab, QStringLiteral("profile-hero-card"));
    auto *heroTop = new QHBoxLayout;
    auto *logo = new QLabel(hero);
    logo->setObjectName(QStringLiteral("profile-left-zarn-logo"));
    logo->setFixedSize(52, 52);
    logo->setAlignment(Qt::AlignCenter);
    logo->setText(QStringLiteral("ZARN"));
    logo->setStyleSheet(QStringLiteral("QLabel { color: #0B1120; background: #22D3EE; border-radius: 26px; font-weight: bold; }"));
    heroTop->addWidget(logo);
    auto *ids = new QVBoxLayout;
    auto *name = text(shownName(p.username), hero, Qt::white, true, QStringLiteral("profile-username-text"));
    // Limits the name to two text lines plus 4 pixels, so a very long one cannot stretch the card.
    // With a line spacing of 16 that is 36 pixels.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    ids->addWidget(name);
    ids->addWidget(text(zarnTrf(QStringLiteral("Hesap kimliği: {0}"), {shownAccountId()}), hero, kGrey, false,
                        QStringLiteral("profile-account-id-text")));
    ids->addWidget(text(zarnTrf(QStringLiteral("Oluşturulma: {0}"), {formatDate(p.createdAt.usSinceEpoch)}), hero, kGrey));
    heroTop->addLayout(ids, 1);
    auto *copy = new QToolButton(hero);
    copy->setObjectName(QStringLiteral("profile-copy-account-id-button"));
    copy->setText(QStringLiteral("⧉"));
    copy->setToolTip(zarnTr(QStringLiteral("Hesap kimliğini kopyala")));
    // The id is captured as it is at build time. setShownAccountId() rebuilds the tab, so the
    // button copies the same id that the label beside it shows.
    connect(copy, &QToolButton::clicked, this, [this, id = shownAccountId()] {
        Platform::clipboard().setText(id);
        onMessage(QStringLiteral("Hesap kimliği kopyalandı."));
    });
    heroTop->addWidget(copy);
    body(hero)->addLayout(heroTop);
    auto *chips = new QHBoxLayout;
    if (p.isDemoSyntheticAccount)
        chips->addWidget(chip(zarnTr(QStringLiteral("Testnet Hesabı")), kAmber, hero));
    chips->addWidget(
        chip(zarnTrf(QStringLiteral("E-posta: {0}"), {zarnTr(statusText(p.emailStatus))}), statusColor(p.emailStatus), hero));
    chips->addWidget(
        chip(zarnTrf(QStringLiteral("Telefon: {0}"), {zarnTr(statusText(p.phoneStatus))}), statusColor(p.phoneStatus), hero));
    if (p.avatarTag) {
        QLabel *avatar = chip(zarnTrf(QStringLiteral("Avatar: {0}"), {zarnTr(*p.avatarTag)}), kCyan, hero);
        avatar->setObjectName(QStringLiteral("profile-avatar-chip"));
        chips->addWidget(avatar);
    }
    chips->addStretch();
    body(hero)->addLayout(chips);
    layout->addWidget(hero);

    // 2. Registered contact.
    QFrame *contact = card(tab, QStringLiteral("profile-registered-contact-card"));
    body(contact)->addWidget(heading(zarnTr(QStringLiteral("Kayıtlı İletişim Bilgileri")), contact));
    // Capturing by reference is fine for this helper, which runs only inside the present call. The
    // button's own callback outlives the call and therefore captures this and the dialog key by
    // value.
    const auto contactRow = [&](const QString &label, const QString &value, const QString &valueKey,
                                const QString &buttonKey, const QString &dialogKey) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->addWidget(text(zarnTr(label), contact, kGrey));
        texts->addWidget(text(value, contact, Qt::white, true, valueKey));
        row->addLayout(texts, 1);
        // It opens the policy note, and says so: nothing here edits the contact.
        auto *edit = new ZarnGlassButton(QStringLiteral("E-posta Politikası"), QStringLiteral("info"),
                                         busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this, dialogKey] { showEmailPolicy(dialogKey); }));
        edit->setObjectName(buttonKey);
        row->addWidget(edit);
        body(contact)->addLayout(row);
    };
    // An address made up only of spaces counts as missing, so the row shows the "none registered"
    // text instead of an apparently blank value. The telephone below is treated the same way.
    const QString email = p.email && !p.email->trimmed().isEmpty() ? *p.email : zarnTr(QStringLiteral("Kayıtlı e-posta yok"));
    const auto phone = p.fullPhoneE164();
    const QString phoneText = phone && !phone->trimmed().isEmpty() ? *phone : zarnTr(QStringLiteral("Kayıtlı telefon yok"));
    contactRow(QStringLiteral("Kayıtlı E-posta"), email, QStringLiteral("profile-registered-email-value"),
               QStringLiteral("profile-edit-email-button"), QStringLiteral("secure-email-change-dialog"));
    contactRow(QStringLiteral("Kayıtlı Telefon"), phoneText, QStringLiteral("profile-registered-phone-value"),
               QStringLiteral("profile-edit-phone-button"), QStringLiteral("secure-phone-change-dialog"));
    layout->addWidget(contact);

    // 3. Edit.
    QFrame *edit = card(tab, QStringLiteral("profile-edit-card"));
    body(edit)->addWidget(heading(zarnTr(QStringLiteral("Hesap Bilgilerini Düzenle")), edit));
    QLineEdit *username = field(QStringLiteral("Kullanıcı adı"), QStringLiteral("account-username-field"), m_usernameText, edit);
    // Each keystroke is mirrored in the member from which the next build fills this field. Without
    // that, any rebuild while typing would bring back older text.
    connect(username, &QLineEdit::textChanged, this, [this](const QString &t) { m_usernameText = t; });
    body(edit)->addWidget(username);
    body(edit)->addWidget(text(zarnTr(QStringLiteral("İsteğe Bağlı Profil Görseli (Yerel)")), edit, kGrey));
    auto *avatars = new QHBoxLayout;
    const QStringList labels = ZarnAccountSecurityController::avatarLabels();
    for (int i = 0; i < labels.size(); ++i) {
        auto *choice = new QPushButton(zarnTr(labels[i]), edit);
        choice->setObjectName(QStringLiteral("profile-avatar-choice-%1").arg(i));
        choice->setCheckable(true);
        // A profile without a stored tag shows the first choice as checked, although the card
        // above then has no avatar chip. The comparison uses the untranslated label.
        choice->setChecked(p.avatarTag ? *p.avatarTag == labels[i] : i == 0);
        // Passes the Turkish source label, not the translated button text: a translated tag would
        // not match the comparison above in another language.
        connect(choice, &QPushButton::clicked, this, [this, label = labels[i]] {
            auto selecting = m_controller->selectAvatar(label);
            Q_UNUSED(selecting);
            // A checkable button flips its own state when clicked, and its neighbours keep theirs.
            // Building the tab again sets every check mark from the profile.
            rebuild();
        });
        avatars->addWidget(choice);
    }
    avatars->addStretch();
    body(edit)->addLayout(avatars);
    // While the controller is busy the button gets an empty callback and so has no second save to
    // start. The busy state is read at build time, so the action returns with the first rebuild
    // after the work has ended.
    auto *save = new ZarnGlowButton(QStringLiteral("Profili Kaydet"), QStringLiteral("save"),
                                    busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
                                        auto saving = m_controller->saveBasicProfile(m_usernameText);
                                        Q_UNUSED(saving);
                                    }));
    save->setObjectName(QStringLiteral("account-save-profile-button"));
    body(edit)->addWidget(save);
    auto *switchAccount = new ZarnGlassButton(QStringLiteral("Hesap Değiştir"), QStringLiteral("switch_account"),
                                              [this] { closeAndLock(); });
    switchAccount->setObjectName(QStringLiteral("account-switch-button"));
    body(edit)->addWidget(switchAccount);
    layout->addWidget(edit);

    // 4. Personal data.
    QFrame *personal = card(tab, QStringLiteral("profile-personal-info-card"));
    body(personal)->addWidget(heading(zarnTr(QStringLiteral("KİŞİSEL BİLGİLERİM")), personal));
    body(personal)->addWidget(text(zarnTr(QStringLiteral("Tüm alanlar isteğe bağlıdır. Hesap açma, cüzdan veya takas için "
                                                         "zorunlu değildir; kendi beyanınızdır ve resmi KYC onayı sayılmaz.")),
                                   personal, kGrey));
    QLineEdit *first = field(QStringLiteral("Ad (isteğe bağlı)"), QStringLiteral("personal-first-name-field"), m_firstNameText, personal);
    connect(first, &QLineEdit::textChanged, this, [this](const QString &t) { m_firstNameText = t; });
    QLineEdit *last = field(QStringLiteral("Soyad (isteğe bağlı)"), QStringLiteral("personal-last-name-field"), m_lastNameText, personal);
    connect(last, &QLineEdit::textChanged, this, [this](const QString &t) { m_lastNameText = t; });
    body(personal)->addWidget(first);
    body(personal)->addWidget(last);
    // Comes from the controller rather than the profile, so a date that was picked but not yet
    // saved is shown too.
    const auto birth = c.birthDateIso();
    // The kit translates its Turkish label, the date filled in.
    auto *date = new ZarnGlassButton(birth ? QStringLiteral("Doğum tarihi: %1").arg(*birth)
                                           : QStringLiteral("Doğum tarihi seç (isteğe bağlı)"),
                                     QStringLiteral("calendar_month"), busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
                                         auto picking = pickBirthDate();
                                         Q_UNUSED(picking);
                                     }));
    date->setObjectName(QStringLiteral("personal-birth-date-button"));
    body(personal)->addWidget(date);
    // Always built empty, and no textChanged handler is attached, so this field passes nothing to
    // the page or the controller. The longer placeholder replaces the label set by field(), while
    // the accessible name stays the label.
    QLineEdit *tc = field(QStringLiteral("T.C. kimlik numarası (pasif)"), QStringLiteral("personal-tc-id-field"), QString(), personal);
    tc->setPlaceholderText(zarnTr(QStringLiteral("Veri koruma politikası onaylanana kadar devre dışı")));
    tc->setEnabled(false);
    tc->setReadOnly(true);
    body(personal)->addWidget(tc);
    auto *savePersonal = new ZarnGlowButton(QStringLiteral("Kişisel Bilgileri Kaydet"), QStringLiteral("save"),
                                            busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
                                                // Only the two names are passed. The birth date is
                                                // already with the controller, put there by
                                                // pickBirthDate().
                                                auto saving = m_controller->savePersonalInfo(m_firstNameText, m_lastNameText);
                                                Q_UNUSED(saving);
                                            }));
    savePersonal->setObjectName(QStringLiteral("personal-info-save-button"));
    body(personal)->addWidget(savePersonal);
    layout->addWidget(personal);

    // 5. Privacy.
    QFrame *privacy = card(tab, QStringLiteral("profile-privacy-card"));
    body(privacy)->addWidget(heading(zarnTr(QStringLiteral("Kişisel Veri Gizliliği")), privacy));
    body(privacy)->addWidget(text(zarnTr(QStringLiteral(
                                      "• E-posta ve telefon numarası asla açık blockchain kayıtlarına yazılmaz.\n"
                                      "• Diğer kullanıcılar tarafından sorgulanamaz.\n"
                                      "• Normal saklamasız cüzdan kullanımı için e-posta veya telefon zorunlu değildir.\n"
                                      "• Hesap bilgileri yalnızca bu hesaba izole edilmiş şifreli güvenli depolamada tutulur.")),
                                  privacy, kGrey));
    layout->addWidget(privacy);
    layout->addStretch();
    return tab;
}

// Serves both contact rows. The key tells their dialogs apart and is the stem for the child names,
// as in secure-email-change-dialog-text and secure-email-change-dialog-close.
void ZarnAccountSecurityPage::showEmailPolicy(const QString &key)
{
    QDialog *dialog = dialogFrame(this, key, zarnTr(QStringLiteral("E-posta Politikası")));
    // Nobody waits for this dialog, so it deletes itself on closing. The prompts below are awaited
    // and still read their fields afterwards, so they call deleteLater() themselves.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = static_cast<QVBoxLayout *>(dialog->layout());
    // Which factors are on is the centre's to say, as they stand; the note claims none.
    auto *note = text(zarnTr(QStringLiteral("Zorunlu e-posta ve SMS doğrulaması kalıcı olarak kaldırılmıştır. Hesabınızı şu anda hangi "
                                            "yöntemlerin koruduğunu Güvenlik Merkezi gösterir.")),
                      dialog);
    note->setObjectName(key + QStringLiteral("-text"));
    layout->addWidget(note);
    auto *close = new ZarnGlassButton(QStringLiteral("Kapat"), {}, [dialog] { dialog->reject(); }, 46, dialog);
    close->setObjectName(key + QStringLiteral("-close"));
    layout->addWidget(close);
    m_openDialog = dialog;
    dialog->open();
}

QCoro::Task<void> ZarnAccountSecurityPage::pickBirthDate()
{
    // Becomes null if the page is destroyed during the wait. The this pointer gives no such sign,
    // so after the co_await self has to be tested before any member is used.
    QPointer<ZarnAccountSecurityPage> self(this);
    const QDate today = Platform::clock().nowUtc().toLocalTime().date();
    // Without a stored date that can be parsed, the calendar opens on 1 January 25 years back: at
    // any time in 2025 that is 2000-01-01.
    QDate initial(today.year() - 25, 1, 1);
    if (const auto stored = m_controller->birthDateIso()) {
        const QDate parsed = QDate::fromString(*stored, Qt::ISODate);
        if (parsed.isValid())
            initial = parsed;
    }
    QPointer<QDialog> dialog = dialogFrame(this, QStringLiteral("personal-birth-date-dialog"),
                                           zarnTr(QStringLiteral("Doğum tarihi seç (isteğe bağlı)")));
    auto *layout = static_cast<QVBoxLayout *>(dialog->layout());
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("personal-birth-date-calendar"));
    calendar->setMinimumDate(QDate(1920, 1, 1));
    // The latest date on offer is 18 years before today in local time: on 2025-06-15 it is
    // 2007-06-15. From 29 February 2024, addYears() gives 28 February 2006, as that year has no
    // leap day.
    calendar->setMaximumDate(today.addYears(-18));
    calendar->setSelectedDate(initial);
    layout->addWidget(calendar);
    auto *buttons = new QHBoxLayout;
    // The buttons capture a plain pointer. They are children of the dialog, so neither can be
    // clicked after it is gone.
    QDialog *raw = dialog.data();
    auto *cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [raw] { raw->reject(); }, 46, dialog);
    cancel->setObjectName(QStringLiteral("personal-birth-date-cancel"));
    auto *ok = new ZarnGlowButton(QStringLiteral("Tamam"), {}, [raw] { raw->accept(); }, 46, dialog);
    ok->setObjectName(QStringLiteral("personal-birth-date-ok"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    m_openDialog = dialog;
    auto waiting = openAndWait(dialog);
    const int result = co_await std::move(waiting);
    // The dialog is a child of the page and goes with it, but it can also be deleted alone. The
    // calendar belongs to the dialog, so this test covers the read below as well.
    if (!self || !dialog)
        co_return;
    const QDate chosen = calendar->selectedDate();
    dialog->deleteLater();
    // Cancelling leaves the earlier date untouched. The format written here is the ISO form that
    // is parsed above when the calendar is opened again.
    if (result == QDialog::Accepted && chosen.isValid())
        m_controller->setBirthDateIso(chosen.toString(QStringLiteral("yyyy-MM-dd")));
}

// No value means that the user cancelled, the page was not visible, or the page or dialog vanished
// during the wait. Confirming an empty field is different: it returns an empty string, so callers
// must not treat the two alike.
QCoro::Task<std::optional<QString>> ZarnAccountSecurityPage::promptCurrentPassword(QString title, QString message)
{
    QPointer<ZarnAccountSecurityPage> self(this);
    // A hidden page does not open a password dialog; the request ends as if it had been cancelled.
    if (!isVisible())
        co_return std::nullopt;
    QPointer<QDialog> dialog = dialogFrame(this, QStringLiteral("account-reauth-dialog"), zarnTr(title));
    auto *layout = static_cast<QVBoxLayout *>(dialog->layout());
    layout->addWidget(text(zarnTr(message), dialog, kGrey));
    QLineEdit *password = secretField(QStringLiteral("Mevcut Hesap / Kasa Şifresi"),
                                      QStringLiteral("account-reauth-password-field"), dialog);
    layout->addWidget(password);
    QDialog *raw = dialog.data();
    // Enter in the field does the same as the confirm button.
    connect(password, &QLineEdit::returnPressed, raw, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [raw] { raw->reject(); }, 46, dialog);
    cancel->setObjectName(QStringLiteral("account-reauth-cancel-button"));
    auto *verify = new ZarnGlowButton(QStringLiteral("Doğrula"), {}, [raw] { raw->accept(); }, 46, dialog);
    verify->setObjectName(QStringLiteral("account-reauth-confirm-button"));
    buttons->addWidget(cancel);
    buttons->addWidget(verify);
    layout->addLayout(buttons);
    m_openDialog = dialog;
    password->setFocus();
    auto waiting = openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (!self || !dialog)
        co_return std::nullopt;
    // The text is copied out before the field is cleared. The clearing runs after a cancel too, so
    // the dialog does not keep the typed password until its deferred deletion.
    std::optional<QString> typed;
    if (result == QDialog::Accepted)
        typed = password->text();
    password->clear();
    dialog->deleteLater();
    co_return typed;
}

// Collects the three entries and returns them exactly as typed: nothing is compared or tested for
// emptiness here, and the dialog closes on submit in any case. No value means cancelled, or that
// the page or dialog was destroyed while waiting.
QCoro::Task<std::optional<ZarnChangePasswordInput>> ZarnAccountSecurityPage::promptChangePassword()
{
    QPointer<ZarnAccountSecurityPage> self(this);
    QPointer<QDialog> dialog = dialogFrame(this, QStringLiteral("change-password-dialog"),
                                           zarnTr(QStringLiteral("Hesap Şifresini Değiştir")));
    auto *layout = static_cast<QVBoxLayout *>(dialog->layout());
    QLineEdit *current = secretField(QStringLiteral("Mevcut şifre"), QStringLiteral("change-pwd-current"), dialog);
    QLineEdit *next = secretField(QStringLiteral("Yeni şifre"), QStringLiteral("change-pwd-new"), dialog);
    QLineEdit *repeat = secretField(QStringLiteral("Yeni şifre (tekrar)"), QStringLiteral("change-pwd-confirm"), dialog);
    layout->addWidget(current);
    layout->addWidget(next);
    layout->addWidget(repeat);
    QDialog *raw = dialog.data();
    auto *buttons = new QHBoxLayout;
    auto *cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [raw] { raw->reject(); }, 46, dialog);
    cancel->setObjectName(QStringLiteral("change-pwd-cancel"));
    auto *submit = new ZarnGlowButton(QStringLiteral("Şifreyi Güncelle"), {}, [raw] { raw->accept(); }, 46, dialog);
    submit->setObjectName(QStringLiteral("change-pwd-submit"));
    buttons->addWidget(cancel);
    buttons->addWidget(submit);
    layout->addLayout(buttons);
    m_openDialog = dialog;
    auto waiting = openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (!self || !dialog)
        co_return std::nullopt;
    std::optional<ZarnChangePasswordInput> out;
    if (result == QDialog::Accepted) {
        ZarnChangePasswordInput input;
        input.cur = current->text();
        input.next = next->text();
        input.cnf = repeat->text();
        out = input;
    }
    // Runs for both outcomes and after the values have been copied into out; clearing earlier
    // would return empty strings.
    current->clear();
    next->clear();
    repeat->clear();
    dialog->deleteLater();
    co_return out;
}

// The task ends only when the dialog has finished or gone away, so a caller that awaits it carries
// on after the words have left the screen.
QCoro::Task<void> ZarnAccountSecurityPage::showRecoveryPhrase(QString phrase)
{
    QPointer<ZarnAccountSecurityPage> self(this);
    QPointer<QDialog> dialog = dialogFrame(this, QStringLiteral("recovery-phrase-dialog"),
                                           zarnTr(QStringLiteral("24 Kelime Kurtarma İfadesi (Yerel)")));
    auto *layout = static_cast<QVBoxLayout *>(dialog->layout());
    layout->addWidget(text(zarnTr(QStringLiteral("Bu kelimeleri kimseyle paylaşmayın. E-posta/SMS ile özel anahtar kurtarma "
                                                 "yetkisi yoktur ve bu kelimeler hiçbir sunucuya gönderilmez.")),
                           dialog, kAmber));
    auto *words = new QLabel(phrase, dialog);
    phrase.fill(QLatin1Char(' '));
    words->setObjectName(QStringLiteral("recovery-phrase-text"));
    words->setTextInteractionFlags(Qt::TextSelectableByMouse);
    words->setWordWrap(true);
    words->setFrameShape(QFrame::Box);
    words->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; color: white; padding: 10px; }"));
    layout->addWidget(words);
    QDialog *raw = dialog.data();
    auto *close = new ZarnGlassButton(QStringLiteral("Kapat"), {}, [raw] { raw->accept(); }, 46, dialog);
    close->setObjectName(QStringLiteral("recovery-phrase-close-button"));
    layout->addWidget(close);
    m_openDialog = dialog;
    auto waiting = openAndWait(dialog);
    // The result is ignored, because the button, Escape and the window's close control all mean
    // the same here.
    co_await std::move(waiting);
    if (!self || !dialog)
        co_return;
    // Emptied at once, because deleteLater() removes the label only when control is back in the
    // event loop.
    words->clear();
    dialog->deleteLater();
}

} // namespace zarn
