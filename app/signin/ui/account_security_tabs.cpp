// The security centre and devices tabs of the account security centre.
#include "signin/ui/account_security_page.h"

#include "accounts/ui/secure_verification_page.h"
#include "accounts/ui/totp_authenticator_page.h"
#include "chain/node/rpc_service.h"
#include "chain/ui/live_testnet_rpc_panel.h"
#include "frame/kit/app_bar.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"
#include "security/mobile_ai_client_controller.h"
#include "security/ui/advanced_wallet_hub_screen.h"
#include "security/ui/mobile_ai_screen.h"
#include "security/ui/self_healing_status_page.h"
#include "security/ui/token_risk_page.h"
#include "signin/account_security_controller.h"
#include "signin/account_security_service.h"
#include "signin/ui/account_security_widgets.h"
#include "signin/ui/security_centre_screens.h"
#include "accounts/session/unified_wallet_auth_engine.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace zarn {

using namespace account_security_ui;

namespace {

// The sender of every synthetic transaction of the test-network lab.
constexpr char kLabSenderAddress[] = "zarn1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw";

// The key ends up as the object name of the value label, which is how the security tab finds its
// passkey row again to hang a tooltip on it. The returned layout has no owner yet: the caller must
// add it to a card with addLayout().
QHBoxLayout *statusRow(const QString &label, const QString &value, const QColor &color, QWidget *parent,
                       const QString &key)
{
    // Both are Turkish source texts (or already translated): shown in the active language.
    auto *row = new QHBoxLayout;
    // Label and value both get stretch 1, so they share the width evenly whatever the length of
    // their texts.
    row->addWidget(text(zarnTr(label), parent, kGrey), 1);
    QLabel *v = text(zarnTr(value), parent, color, true, key);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Caps the value at two text lines plus 4 pixels, so a long translation can't blow up the row.
    // With a line spacing of 16 the limit is 16 * 2 + 4 = 36 pixels; text beyond that is cut off.
    v->setMaximumHeight(v->fontMetrics().lineSpacing() * 2 + 4);
    row->addWidget(v, 1);
    return row;
}

// A stored notification reads "<title>: <summary>", two source sentences the
// service wrote: each is translated on its own.
QString notificationText(const QString &message)
{
    // Only the first separator splits the message. "A: B: C" gives the title "A" and the summary
    // "B: C", so a summary may itself contain a colon, but a title containing ": " would be cut
    // too early and neither half would match its source sentence.
    const qsizetype cut = message.indexOf(QStringLiteral(": "));
    if (cut < 0)
        return zarnTr(message);
    // The + 2 skips the colon and the space, which are then put back untranslated between the two
    // halves.
    return zarnTr(message.left(cut)) + QStringLiteral(": ") + zarnTr(message.mid(cut + 2));
}

// A device without a host name is stored under the service's own name for it.
QString deviceName(const QString &stored)
{
    // The literal must stay identical to the name the service stores, or the fallback name is
    // shown untranslated. Any other value is a real host name and is passed through as it is.
    return stored == QLatin1String("Bu ZARN Cihazı") ? zarnTr(stored) : stored;
}

} // namespace

// Builds the whole tab as a snapshot of the controller's state at this moment: nothing here
// updates a label later, a change shows up because the page rebuilds. Cards are stacked in the
// order they are added to the layout. The returned widget has no parent, so the caller has to
// place it somewhere that takes ownership.
QWidget *ZarnAccountSecurityPage::buildSecurityTab()
{
    const auto &c = *m_controller;
    // The profile is dereferenced without a test, so this may be called only once the controller
    // has loaded one. The reference points into the controller's data and is good for this build
    // only; callbacks that run later must take copies.
    const ZarnAccountProfile &p = *c.profile();
    // Read once and baked into the callbacks below. A row built while an action runs stays inert
    // until the next rebuild, so the end of an action has to reach the page as a controller
    // change.
    const bool busy = c.busy();
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(14);

    // 1. Real status.
    QFrame *status = card(tab, QStringLiteral("security-status-card"));
    body(status)->addWidget(heading(zarnTr(QStringLiteral("Hesap Güvenlik Merkezi · Gerçek Durum")), status));
    body(status)->addWidget(text(zarnTr(QStringLiteral("Sahte güvenlik puanı veya sahte doğrulama rozeti üretilmez. Aşağıdaki "
                                                       "tüm durumlar gerçek cihaz ve hesap kayıtlarını yansıtır.")),
                                 status, kGrey));
    body(status)->addLayout(statusRow(zarnTr(QStringLiteral("E-posta Politikası")),
                                      zarnTr(QStringLiteral("İsteğe bağlı · Zorunlu değil")), kGreen, status,
                                      QStringLiteral("security-status-email")));
    // Three outcomes: enabled with usable hardware, enabled although the hardware is not available
    // now, and off. Availability is looked at only when protection is enabled, so a capable device
    // with the feature off reads "Kapalı".
    const QString bio = c.biometricEnabled()
        ? (c.biometricAvailable() ? QStringLiteral("Etkin (OS API)") : QStringLiteral("Kayıtlı (Donanım algılanmadı)"))
        : QStringLiteral("Kapalı");
    body(status)->addLayout(statusRow(QStringLiteral("Biyometrik koruma"), bio, c.biometricEnabled() ? kGreen : kGrey,
                                      status, QStringLiteral("security-status-biometric")));
    // Read once so that the status row, the texts of the second factor card and the choice of its
    // controls agree within one build.
    const bool totpOn = c.totpActive();
    body(status)->addLayout(statusRow(QStringLiteral("TOTP (Kimlik Doğrulama Uygulaması)"),
                                      totpOn ? QStringLiteral("Etkin (RFC 6238)") : QStringLiteral("Kapalı"),
                                      totpOn ? kGreen : kGrey, status, QStringLiteral("security-status-totp")));
    // Text and colour are fixed here; no controller value feeds this row. The key must match the
    // name searched for just below, otherwise the lookup finds nothing and the tooltip is silently
    // left out. The lookup works before the card is in the layout because the card was created as
    // a child of the tab.
    body(status)->addLayout(statusRow(QStringLiteral("Donanım güvenlik anahtarı / Passkey"),
                                      QStringLiteral("Cihaz hazır · passkey sunucusu henüz yok"), kAmber, status,
                                      QStringLiteral("security-status-passkey")));
    // The protocol term is for support: in the tooltip.
    if (auto *passkey = tab->findChild<QLabel *>(QStringLiteral("security-status-passkey")))
        passkey->setToolTip(zarnWithCode(zarnTr(QStringLiteral("Passkey sunucusu henüz yok; cihaz politikası hazır.")),
                                         QStringLiteral("MISSING_CONTRACT · WebAuthn RP")));
    body(status)->addLayout(statusRow(QStringLiteral("Kurtarma yedeği (24 kelime)"),
                                      p.recoveryBackupConfirmed ? QStringLiteral("Doğrulandı")
                                                                : QStringLiteral("Henüz doğrulanmadı"),
                                      p.recoveryBackupConfirmed ? kGreen : kAmber, status,
                                      QStringLiteral("security-status-recovery")));
    // Counts the sessions still marked active, the current device included. With three stored
    // sessions of which one was closed, the row shows 2.
    const auto activeCount = std::count_if(p.sessions.begin(), p.sessions.end(), [](const auto &s) { return s.active; });
    body(status)->addLayout(statusRow(QStringLiteral("Aktif oturumlar"),
                                      zarnTrf(QStringLiteral("{0} cihaz"), {QString::number(activeCount)}), kCyan, status,
                                      QStringLiteral("security-status-sessions")));
    layout->addWidget(status);

    // 2. Biometrics.
    layout->addWidget(buildBiometricCard());

    // 3. Tool rows; none starts while an action runs.
    const QString accountId = m_accountId;
    // Copied out of the profile because the authenticator row's callback runs long after this
    // method has returned, when the reference p can no longer be relied on.
    const QString username = p.username;
    // One entry per tool row. The key becomes the row's object name, so renaming it breaks
    // whatever looks the row up by name. The tap is stored unconditionally; the loop below decides
    // whether it is handed on.
    struct Row {
        const char *key;
        const char *icon;
        QString title;
        QString subtitle;
        std::function<void()> tap;
    };
    const QList<Row> rows = {
        {"security-change-password-row", "password", QStringLiteral("Hesap Şifresi ve Giriş Koruması"),
         zarnTrf(QStringLiteral("AES-256-GCM + PBKDF2 · Başarısız deneme: {0}"), {QString::number(c.failedPasswordChecks())}),
         [this] {
             // The call is started and not awaited: a click handler has nothing to wait with. The
             // outcome comes back through the controller, whose changes rebuild the page.
             auto changing = m_controller->changePassword();
             Q_UNUSED(changing);
         }},
        {"security-zarn-verification-row", "verified", QStringLiteral("ZARN Güvenli Doğrulama"),
         QStringLiteral("SMS'ten bağımsız kriptografik cihaz doğrulama · İşlem-bağlı Ed25519 onay ve 2FA"),
         [this, accountId] { push(new ZarnSecureVerificationPage(accountId)); }},
        {"security-self-healing-row", "health_and_safety", QStringLiteral("Sistem Sağlığı ve Guardian Koruması"),
         QStringLiteral("Salt okunur AI Security Guardian · Türetilmiş önbellek onarımı ve bağımsız bütünlük kontrolü"),
         [this, accountId] { push(new ZarnSelfHealingStatusPage(accountId)); }},
        {"security-physical-testnet-row", "science", QStringLiteral("Test ağı laboratuvarı"),
         QStringLiteral("Laboratuvarın kendi örnek zinciri ve kuru işlem önizlemesi · Cüzdanınızı değiştirmez"),
         [this, accountId] {
             // The lab screen comes from a shared factory instead of being constructed here. When
             // the factory returns null the tap does nothing, because push() is reached only with
             // a real page.
             if (QWidget *lab = ZarnSecurityCentreScreens::shared().testnetLab.make(accountId, QString::fromLatin1(kLabSenderAddress)))
                 push(lab);
         }},
        {"security-google-authenticator-row", "qr_code_2", QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP)"),
         QStringLiteral("6 haneli / 30 sn RFC 6238 doğrulama · Etkinleştir, devre dışı bırak veya QR ile kur"),
         [this, accountId, username] {
             // An account without a username is labelled with its account id, so the authenticator
             // page is never given an empty label.
             push(new ZarnTotpAuthenticatorPage(accountId, username.isEmpty() ? accountId : username));
         }},
        {"security-zarn-ai-row", "smart_toy", QStringLiteral("ZARN AI Asistan (Metin & Ses)"),
         QStringLiteral("24 dilde metin ve sesli yanıt · Cüzdanınızı imzalayamaz, kurtarma ifadenizi okuyamaz"),
         [this, accountId] {
             // Each tap makes a new client controller, held by shared pointer. The language is
             // read at the tap, not when the tab was built, so the assistant starts in the
             // language active at that time.
             push(new Zarn0796MobileAiScreen(
                 std::make_shared<ZarnMobileAiClientController>(accountId, ZarnLocale::instance().active())));
         }},
        {"security-advanced-wallet-hub-row", "hub", QStringLiteral("Gelişmiş Cüzdan Araçları"),
         QStringLiteral("Adres zehirlenmesi koruması · Çevrimdışı PSBT/QR ve çoklu hesap güvenlik merkezi"),
         [this] {
             // The authentication engine is new for each opening, while the coalescer is the one
             // ZarnRpcService hands out, passed by address. The hub does not own it, so it must
             // outlive the screen.
             push(new Zarn0791AdvancedWalletHubScreen(std::make_shared<Zarn0777UnifiedWalletAuthEngine>(),
                                                      &ZarnRpcService::rpcCoalescer(), QStringList()));
         }},
        {"security-token-risk-row", "gpp_maybe", QStringLiteral("Token Risk Analizi"),
         QStringLiteral("Sahte token, honeypot, yüksek vergi ve sınırsız izin risk incelemesi"),
         [this] { push(new TokenRiskPage); }},
        {"security-live-testnet-rpc-row", "sensors", QStringLiteral("Canlı test düğümü paneli"),
         QStringLiteral("Yetkili Testnet blok yüksekliği, zincir kimliği ve canlı bakiye paneli"),
         [this] { push(new ZarnLiveTestnetRpcPanelPage(securityCentreNavigator(this))); }},
    };
    // Every tool row goes through this loop, so the busy rule is applied in one place and a row
    // added to the list gets it for free. The vault and recovery rows are built separately further
    // down because their rules or position differ.
    for (const Row &r : rows) {
        // While busy the row receives an empty callback and is disabled as well, so a tap can't
        // start a second action even if one of the two guards were dropped.
        auto *row = new ZarnGlassRow(QString::fromLatin1(r.icon), r.title, r.subtitle, nullptr,
                                     busy ? ZarnGlassRow::Callback() : ZarnGlassRow::Callback(r.tap), tab);
        row->setObjectName(QString::fromLatin1(r.key));
        row->setEnabled(!busy);
        layout->addWidget(row);
    }

    // 4. Second factor.
    QFrame *twoFactor = card(tab, QStringLiteral("security-2fa-card"));
    body(twoFactor)->addWidget(heading(zarnTr(QStringLiteral("İki Aşamalı Doğrulama (2FA)")), twoFactor));
    body(twoFactor)->addWidget(text(zarnTr(QStringLiteral("SMS doğrulaması kaldırılmıştır. Kasa çıkışlarında (>100 USD) "
                                                          "biyometrik/parola + çevrimdışı 6 haneli TOTP Authenticator onayı zorunludur.")),
                                    twoFactor, kGrey));
    // Texts on the left with all the stretch, controls on the right. While the factor is off, the
    // setup button is the single control and stays on this line.
    auto *totpLine = new QHBoxLayout;
    auto *totpTexts = new QVBoxLayout;
    totpTexts->addWidget(text(zarnTr(QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP)")), twoFactor, Qt::white, true));
    totpTexts->addWidget(text(totpOn ? zarnTr(QStringLiteral("Etkin · 6 haneli RFC 6238 zaman tabanlı kod aktif"))
                                     : zarnTr(QStringLiteral("Kimlik doğrulama uygulamasıyla 6 haneli TOTP kur")),
                              twoFactor, kGrey));
    totpLine->addLayout(totpTexts, 1);
    // With the factor on, the code field and its two buttons take a line of their own
    // below the texts: beside them the field was squeezed to a few digits.
    QHBoxLayout *controls = totpLine;
    // Only an active factor can be switched off, so the code field and the "Kapat" button exist in
    // this branch alone. From here on, controls points to a separate line, and the setup button
    // added after the branch follows it there.
    if (totpOn) {
        controls = new QHBoxLayout;
        // Switching it off takes one of its codes.
        auto *code = new QLineEdit(c.pendingTotpSecret() ? QString() : m_totpCodeText, twoFactor);
        code->setObjectName(QStringLiteral("totp-active-code-input"));
        code->setPlaceholderText(zarnTr(QStringLiteral("6 haneli TOTP kodu")));
        // While a new secret is waiting for confirmation, this field is empty and locked, because
        // the setup box below has its own field and both write to m_totpCodeText. Leaving both
        // editable would let one overwrite the code typed into the other.
        code->setEnabled(!c.pendingTotpSecret());
        ZarnTotpSixDigitInputFormatter::attach(code);
        // Stores every edit in the page, so a rebuild in the middle of typing, for instance after
        // "123", creates the field again with "123" in it. The initial text was set in the
        // constructor, before this connection, so filling the field does not write back.
        connect(code, &QLineEdit::textChanged, this, [this](const QString &t) { m_totpCodeText = t; });
        controls->addWidget(code, 1);
        // The code is read from m_totpCodeText at the click and not captured at build time; a
        // captured copy would hold what was typed before the last rebuild.
        auto *off = new ZarnGlassButton(QStringLiteral("Kapat"), {}, busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
            auto disabling = m_controller->disableTotp(m_totpCodeText);
            Q_UNUSED(disabling);
        }));
        off->setObjectName(QStringLiteral("totp-disable-button"));
        controls->addWidget(off);
    }
    // The same button covers first setup and replacement; just the label differs. In both cases
    // startTotpSetup() runs, and the setup box appears once the controller reports a pending
    // secret.
    auto *setup = new ZarnGlowButton(totpOn ? QStringLiteral("Yeniden kur") : QStringLiteral("Kur"), {},
                                     busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
                                         auto starting = m_controller->startTotpSetup();
                                         Q_UNUSED(starting);
                                     }));
    setup->setObjectName(QStringLiteral("totp-setup-button"));
    controls->addWidget(setup);
    body(twoFactor)->addLayout(totpLine);
    // Adds the separate line under the texts when there is one. When controls still is totpLine it
    // already belongs to the card, and adding it a second time would give the same layout two
    // parents.
    if (controls != totpLine)
        body(twoFactor)->addLayout(controls);
    // The box lives exactly as long as the controller has a pending secret: it is absent before a
    // setup starts and gone in the first rebuild after the secret is cleared.
    if (const auto secret = c.pendingTotpSecret()) {
        QFrame *box = card(twoFactor, QStringLiteral("totp-setup-box"));
        // Shown when the pending secret is to replace an active one, so the user knows not to
        // delete the old entry from the authenticator yet.
        if (c.totpReplacing())
            body(box)->addWidget(text(zarnTr(QStringLiteral("Mevcut anahtarınız, bu yeni anahtarın kodu doğrulanana kadar geçerli kalır.")),
                                      box, kAmber, false, QStringLiteral("totp-replacing-note")));
        body(box)->addWidget(text(zarnTr(QStringLiteral("TOTP Gizli Anahtarı (Uygulamanıza Ekleyin):")), box, kGrey));
        QLabel *secretText = text(*secret, box, Qt::white, true, QStringLiteral("totp-secret-display"));
        // Makes the secret selectable with the mouse, so that it can be copied into an
        // authenticator instead of being typed by hand.
        secretText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Appended to the sheet text() has already set. Assigning the font rule alone would
        // replace that sheet and lose the label's other styling.
        secretText->setStyleSheet(secretText->styleSheet() + QStringLiteral(" QLabel { font-family: monospace; }"));
        body(box)->addWidget(secretText);
        auto *confirmRow = new QHBoxLayout;
        // Filled from the same member as the field for switching off, which is blank in this
        // state. A code typed here therefore survives rebuilds in the same way.
        auto *code = new QLineEdit(m_totpCodeText, box);
        code->setObjectName(QStringLiteral("totp-code-input"));
        code->setPlaceholderText(zarnTr(QStringLiteral("6 haneli TOTP kodu")));
        ZarnTotpSixDigitInputFormatter::attach(code);
        connect(code, &QLineEdit::textChanged, this, [this](const QString &t) { m_totpCodeText = t; });
        confirmRow->addWidget(code, 1);
        auto *confirm = new ZarnGlowButton(QStringLiteral("Onayla"), {}, busy ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
            // Passes on whatever is in the field, even if it is empty or shorter than six digits;
            // no length check happens in this tab, so accepting or refusing the code is up to the
            // controller.
            auto confirming = m_controller->confirmTotpSetup(m_totpCodeText);
            Q_UNUSED(confirming);
        }));
        confirm->setObjectName(QStringLiteral("totp-confirm-button"));
        confirmRow->addWidget(confirm);
        body(box)->addLayout(confirmRow);
        body(twoFactor)->addWidget(box);
    }
    body(twoFactor)->addWidget(text(zarnTr(QStringLiteral("Passkey & Donanım Güvenlik Anahtarı (FIDO2)")), twoFactor, Qt::white, true));
    body(twoFactor)->addWidget(text(zarnTr(QStringLiteral("Cihaz politikası hazır · Yetkili WebAuthn/FIDO2 sunucu kontratı "
                                                          "bağlandığında etkinleştirilir.")),
                                    twoFactor, kGrey));
    layout->addWidget(twoFactor);

    // 5. Vault: reachable while an action runs.
    auto *vaultRow = new ZarnGlassRow(QStringLiteral("lock"), QStringLiteral("Güvenli Kasa (100 USD üstü çift onay)"),
                                      QStringLiteral("≤100 USD normal onay · >100 USD Biyometrik + Authenticator/ZARN TRUST · "
                                                     "Hesap değişikliği Kasa kuralını aşamaz"),
                                      nullptr, [this] {
                                          // The callback is optional. Calling an empty
                                          // std::function throws std::bad_function_call, so
                                          // without this test the row would fail in a page created
                                          // with no vault handler.
                                          if (m_openSecureVault)
                                              m_openSecureVault();
                                      },
                                      tab);
    vaultRow->setObjectName(QStringLiteral("security-open-vault-row"));
    vaultRow->setToolTip(zarnWithCode(zarnTr(QStringLiteral("Güvenli Kasa (100 USD üstü çift onay)")),
                                      QStringLiteral("VAULT_DUAL_APPROVAL_THRESHOLD_USD=100")));
    layout->addWidget(vaultRow);

    // 6. Recovery phrase.
    auto *recoveryRow = new ZarnGlassRow(QStringLiteral("key"), QStringLiteral("Cüzdan Kurtarma Kelimeleri (24 Kelime)"),
                                         QStringLiteral("Güçlü şifre doğrulaması gerekir · E-posta/SMS ile kurtarılamaz · "
                                                        "Sunucuya gönderilmez"),
                                         nullptr, busy ? ZarnGlassRow::Callback() : ZarnGlassRow::Callback([this] {
                                             // The phrase itself never passes through this row;
                                             // the tap merely asks the controller to begin the
                                             // reveal.
                                             auto revealing = m_controller->revealRecoveryPhrase();
                                             Q_UNUSED(revealing);
                                         }),
                                         tab);
    recoveryRow->setObjectName(QStringLiteral("security-reveal-recovery-row"));
    recoveryRow->setEnabled(!busy);
    layout->addWidget(recoveryRow);
    // Takes up the spare height, so that on a tall window the cards stay packed at the top instead
    // of spreading apart.
    layout->addStretch();
    return tab;
}

// Shows one of six states, chosen by the first test that matches, and offers at most one switch.
// The first three states carry just an explanation. The card is created without a parent and gets
// one when the security tab adds it to its layout, so any other caller has to adopt it too.
QWidget *ZarnAccountSecurityPage::buildBiometricCard()
{
    const auto &c = *m_controller;
    const VaultBiometricCapabilities caps = c.capabilities();
    const bool busy = c.busy();
    const bool turkish = ZarnLocale::instance().isTurkish();
    // May be empty, hence the test before each use below: without stored preferences a switch
    // depends on biometricEnabled() alone.
    const auto prefs = c.bioPrefs();
    QFrame *bio = card(nullptr, QStringLiteral("security-biometric-card"));
    body(bio)->addWidget(heading(zarnTr(QStringLiteral("PARMAK İZİ İLE GİRİŞ & BİYOMETRİK GÜVENLİK")), bio));
    body(bio)->addWidget(text(zarnTr(QStringLiteral("Yalnızca işletim sisteminin güvenli biyometrik API'si kullanılır. "
                                                    "Biyometrik veriler saklanmaz, sunucuya veya blockchain'e gönderilmez.")),
                              bio, kGrey));
    // Shared by the three branches that offer a switch. They differ in name, texts and initial
    // state, but all of them call the same toggleBiometric(), so there is no separate setting per
    // kind of biometry behind them.
    const auto addSwitch = [&](const QString &key, const QString &title, const QString &subtitle, bool on) {
        ZarnToggleSwitch *sw = switchRow(bio, key, title, subtitle, on);
        sw->setEnabled(!busy);
        // clicked() fires for user actions and not for setChecked(), so setting the initial state
        // can't start a toggle.
        connect(sw, &QCheckBox::clicked, this, [this](bool value) {
            auto toggling = m_controller->toggleBiometric(value);
            Q_UNUSED(toggling);
            // The switch has already flipped itself by the time clicked() arrives. Rebuilding
            // draws it again from the controller's state, so it doesn't keep showing a value the
            // controller has not taken over.
            rebuild();
        });
    };
    // Tested first, so a device with nothing but weak face recognition gets the warning and no
    // switch, whatever the other capability flags say.
    if (caps.weakFaceOnly) {
        body(bio)->addWidget(text(zarnTr(QStringLiteral("Bu cihazda yalnızca zayıf (kamera tabanlı) yüz tanıma algılandı. Hassas "
                                                        "finansal işlemler ve güvenli giriş için kabul edilmez; şifre zorunludur.")),
                                  bio, kAmber, false, QStringLiteral("biometric-weak-face-warning")));
    } else if (!caps.deviceSupported) {
        body(bio)->addWidget(text(zarnTr(QStringLiteral("Bu cihazda desteklenen güvenli biyometrik donanım algılanmadı; hesap "
                                                        "şifresiyle giriş aktiftir.")),
                                  bio, kGrey, false, QStringLiteral("biometric-no-hardware-notice")));
    } else if (!caps.hasFingerprint && !caps.hasFace) {
        // Hardware is present but neither a fingerprint nor a face is enrolled. This must come
        // before the branches below, since the last one takes face for granted.
        body(bio)->addWidget(text(zarnTr(QStringLiteral("Cihazınızda biyometrik donanım mevcut ancak henüz kayıtlı biyometri yok. "
                                                        "Etkinleştirmek için telefon ayarlarından Parmak İzi veya Yüz Tanıma ekleyin.")),
                                  bio, kAmber, false, QStringLiteral("biometric-not-enrolled-notice")));
    } else if (caps.hasFingerprint && caps.hasFace) {
        body(bio)->addWidget(text(zarnTr(QStringLiteral("Bu platformda kayıtlı Parmak İzi ve Yüz Tanıma seçimi işletim sistemi "
                                                        "tarafından ortak yönetilir; ayrı ayrı zorlanamaz.")),
                                  bio, kGrey, false, QStringLiteral("biometric-os-managed-notice")));
        // Both kinds are enrolled and the system decides which one it asks for, so there is one
        // switch for the two. It is on if either source says so: biometricEnabled() false with
        // unifiedBiometricEnabled true still shows on.
        addSwitch(QStringLiteral("security-biometric-switch"), zarnTr(QStringLiteral("Ortak Biyometrik Güvenlik")),
                  zarnTrf(QStringLiteral("{0} ve {1} · İşletim sistemi yönetimli"),
                          {VaultBiometricCapabilities::fingerprintLabel(turkish), VaultBiometricCapabilities::faceLabel(turkish)}),
                  c.biometricEnabled() || (prefs && prefs->unifiedBiometricEnabled));
    } else if (caps.hasFingerprint) {
        addSwitch(QStringLiteral("biometric-fingerprint-switch"), VaultBiometricCapabilities::fingerprintLabel(turkish),
                  zarnTr(QStringLiteral("Hesaba ve cihaza özel güvenli giriş")),
                  c.biometricEnabled() || (prefs && prefs->fingerprintEnabled));
    } else {
        // Reached with a face and no fingerprint: the earlier tests have ruled out neither, both,
        // and fingerprint alone, so hasFace needs no test of its own.
        addSwitch(QStringLiteral("biometric-face-switch"), VaultBiometricCapabilities::faceLabel(turkish),
                  zarnTr(QStringLiteral("Yüksek güvenlik sınıfı OS yüz doğrulaması")),
                  c.biometricEnabled() || (prefs && prefs->faceEnabled));
    }
    body(bio)->addWidget(text(zarnTr(QStringLiteral("Not: Biyometrik girişi kapatmak Güvenli Kasa (>100 USD biyometrik + "
                                                    "Authenticator/ZARN TRUST çift onay) zorunluluğunu kaldırmaz.")),
                              bio, kAmber));
    return bio;
}

// Builds the tab from the controller's state at this moment, under the same conditions as the
// security tab: the profile must be loaded and the caller takes ownership of the result. Besides
// drawing, it may queue a first check of the test node.
QWidget *ZarnAccountSecurityPage::buildDevicesTab()
{
    const auto &c = *m_controller;
    const ZarnAccountProfile &p = *c.profile();
    const bool busy = c.busy();
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(14);

    // 1. Sessions.
    QFrame *sessions = card(tab, QStringLiteral("devices-sessions-card"));
    body(sessions)->addWidget(heading(zarnTr(QStringLiteral("Bağlı Cihazlar ve Aktif Oturumlar")), sessions));
    body(sessions)->addWidget(text(zarnTr(QStringLiteral("Not: Bir oturumu kapatmak özel anahtarınızı iptal etmez; yalnızca o "
                                                         "cihazdaki uygulama oturumunu sonlandırır.")),
                                   sessions, kAmber));
    for (const ZarnDeviceSession &s : p.sessions) {
        auto *tile = new QWidget(sessions);
        // The session id is part of the object names of the tile, its texts and its button, so
        // each session's widgets can be found individually as long as the ids are unique.
        tile->setObjectName(QStringLiteral("session-tile-") + s.sessionId);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        QLabel *title = text(s.isCurrent ? zarnTrf(QStringLiteral("{0} (Mevcut Cihaz)"), {deviceName(s.deviceName)}) : deviceName(s.deviceName), tile, Qt::white,
                             true, QStringLiteral("session-title-") + s.sessionId);
        // Keeps the device name on one line; the details go into the subtitle below.
        title->setWordWrap(false);
        texts->addWidget(title);
        // The active and closed forms are two complete sentences instead of one with a word
        // swapped in, so each can be translated as a whole with its own word order.
        texts->addWidget(text(zarnTrf(s.active ? QStringLiteral("{0} · Son bağlantı: {1} · Aktif") : QStringLiteral("{0} · Son bağlantı: {1} · Kapatıldı"),
                                      {s.osName, formatDate(s.lastSeenAt.usSinceEpoch)}),
                              tile, kGrey, false, QStringLiteral("session-subtitle-") + s.sessionId));
        row->addLayout(texts, 1);
        // All three conditions are needed. The current device leaves through the exit button at
        // the end of the tab, a closed session has nothing left to end, and a session without
        // remote revocation could not be ended from here.
        if (!s.isCurrent && s.active && s.remoteRevocationSupported) {
            auto *revoke = new QPushButton(zarnTr(QStringLiteral("Oturumu Kapat")), tile);
            revoke->setObjectName(QStringLiteral("revoke-session-") + s.sessionId);
            revoke->setEnabled(!busy);
            // The id is copied into the handler. The session s belongs to the controller's profile
            // and may be gone or replaced by the time the button is clicked.
            connect(revoke, &QPushButton::clicked, this, [this, id = s.sessionId] {
                auto revoking = m_controller->revokeRemote(id);
                Q_UNUSED(revoking);
            });
            row->addWidget(revoke);
        }
        body(sessions)->addWidget(tile);
    }
    layout->addWidget(sessions);

    // 2. Notifications: under the busy rule like every other change.
    QFrame *notes = card(tab, QStringLiteral("devices-notifications-card"));
    ZarnToggleSwitch *sw = switchRow(notes, QStringLiteral("security-notifications-switch"), zarnTr(QStringLiteral("Güvenlik Bildirimleri")),
                                     zarnTr(QStringLiteral("Yeni cihaz, şifre/e-posta/telefon değişikliği ve başarısız doğrulama "
                                                           "uyarıları (sır/anahtar içermez).")),
                                     p.securityNotificationsEnabled);
    sw->setEnabled(!busy);
    // No rebuild() is called here, unlike for the biometric switch, so the switch keeps its
    // clicked position until a controller change redraws the page.
    connect(sw, &QCheckBox::clicked, this, [this](bool value) {
        auto setting = m_controller->setNotificationsEnabled(value);
        Q_UNUSED(setting);
    });
    // Shows at most the first five entries in stored order, without sorting. With eight
    // notifications, indexes 0 to 4 appear; with two, both do. The index in the object name is the
    // position on screen, not an identity of the notification.
    for (int i = 0; i < p.notifications.size() && i < 5; ++i) {
        const auto &n = p.notifications[i];
        body(notes)->addWidget(text(zarnTrf(QStringLiteral("• [{0}] {1}"), {formatDate(n.timestamp.usSinceEpoch), notificationText(n.message)}),
                                    notes, kGrey, false, QStringLiteral("notification-line-%1").arg(i)));
    }
    layout->addWidget(notes);

    // 3. History.
    QFrame *history = card(tab, QStringLiteral("devices-history-card"));
    body(history)->addWidget(heading(zarnTr(QStringLiteral("Güvenlik Geçmişi (Hassas Bilgiler Maskelenir)")), history));
    if (p.securityHistory.isEmpty())
        body(history)->addWidget(text(zarnTr(QStringLiteral("Henüz kayıtlı güvenlik olayı yok.")), history, kGrey));
    // The same scheme with a limit of 15: of 20 events, indexes 0 to 14 are shown. The rest stay
    // in the profile, nothing is trimmed here.
    for (int i = 0; i < p.securityHistory.size() && i < 15; ++i) {
        const auto &e = p.securityHistory[i];
        body(history)->addWidget(text(QStringLiteral("🛡 ") + zarnTr(e.title), history, Qt::white, true, QStringLiteral("history-title-%1").arg(i)));
        const QString when = zarnLtr(formatDate(e.timestamp.usSinceEpoch));
        // An event without a summary shows its time alone, so the line doesn't begin with a
        // dangling separator.
        body(history)->addWidget(text(e.summary.isEmpty() ? when : zarnTr(e.summary) + QStringLiteral(" · ") + when, history, kGrey,
                                      false, QStringLiteral("history-summary-%1").arg(i)));
    }
    layout->addWidget(history);

    // 4. The test node as it answers now, what it offers and which services are still missing.
    QFrame *contracts = card(tab, QStringLiteral("devices-contracts-card"));
    body(contracts)->addWidget(heading(zarnTr(QStringLiteral("Test düğümü")), contracts));
    // Empty until a first check has delivered a result, which is a state of its own here and
    // distinct from a node that could not be reached.
    const auto &node = c.nodeStatus();
    QString nodeLine;
    QColor nodeColour = kGrey;
    QString nodeDetail;
    if (!node) {
        nodeLine = zarnTr(QStringLiteral("Test düğümü denetleniyor…"));
        // Asks for a check only when none is running. Since every rebuild passes through here,
        // each redraw during a running check would otherwise request another.
        if (!c.nodeChecking()) {
            // Not from inside this build: the check announces itself with a rebuild.
            QMetaObject::invokeMethod(
                m_controller, [controller = QPointer<ZarnAccountSecurityController>(m_controller)] {
                    // Tested again because time passes between queuing and running. Two builds
                    // before the event loop turns queue two calls; once the first has a check
                    // running, the second finds nodeChecking() true and does nothing. The QPointer
                    // covers a controller that has been destroyed in the meantime.
                    if (controller && !controller->nodeStatus() && !controller->nodeChecking()) {
                        auto checking = controller->checkNode();
                        Q_UNUSED(checking);
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (node->state == ZarnRpcService::NodeStatus::State::connected) {
        nodeLine = zarnTrf(QStringLiteral("Test düğümü bağlı · {0} · blok #{1}"), {node->chainId, QString::number(node->height)});
        nodeColour = kGreen;
    } else if (node->state == ZarnRpcService::NodeStatus::State::blocked) {
        nodeLine = zarnTr(QStringLiteral("Test düğümü yanıt verdi ama başka bir ağa ait; bağlantı engellendi."));
        nodeColour = kRed;
        // The reason is kept out of the visible line and goes into the tooltip. This is the one
        // branch that fills nodeDetail, so the other states get no tooltip.
        nodeDetail = node->blockReason;
    } else {
        // Catches every state other than connected and blocked, so a state added to the enum later
        // would also be shown as unreachable until it gets its own branch.
        nodeLine = zarnTr(QStringLiteral("Test düğümüne ulaşılamadı. Bakiyeler ve işlemler yenilenemez."));
        nodeColour = kAmber;
    }
    QLabel *nodeState = text(nodeLine, contracts, nodeColour, true, QStringLiteral("devices-node-status"));
    nodeState->setToolTip(nodeDetail.isEmpty() ? QString() : zarnWithCode(nodeLine, nodeDetail));
    body(contracts)->addWidget(nodeState);
    // The method names are for support: in the tooltip, never as the text.
    const QStringList methods = {
        QStringLiteral("zarn_getBlock"), QStringLiteral("zarn_blockHeight"), QStringLiteral("zarn_getBalance"),
        QStringLiteral("zarn_getTransaction"), QStringLiteral("zarn_getReleaseAlignment"), QStringLiteral("zarn_getToken"),
        QStringLiteral("zarn_searchTokens"), QStringLiteral("zarn_createToken"), QStringLiteral("zarn_getVaultOverview"),
        QStringLiteral("zarn_vaultDeposit"), QStringLiteral("zarn_vaultWithdraw"), QStringLiteral("zarn_queryUnifiedCatalog"),
        QStringLiteral("zarn_registerDeviceSession"), QStringLiteral("zarn_listConnectedDevices"), QStringLiteral("zarn_revokeDeviceSession")};
    QLabel *offered = text(zarnTr(QStringLiteral("Test düğümü bloklar, bakiyeler, işlemler, tokenlar, kasa işlemleri ve cihaz oturumları için bu "
                                                 "uygulamaya bağlıdır.")),
                           contracts, kGrey, false, QStringLiteral("devices-rpc-methods"));
    offered->setToolTip(zarnWithCode(offered->text(), methods.join(QStringLiteral(", "))));
    body(contracts)->addWidget(offered);
    body(contracts)->addWidget(heading(zarnTr(QStringLiteral("Henüz bağlı olmayan servisler")), contracts));
    // Pairs the sentence shown to the user with the technical code, which appears in the tooltip
    // only.
    struct Missing {
        QString text;
        QString code;
    };
    // A fixed list that does not depend on the node's answer: an entry stays visible until it is
    // removed here. The texts are translated at this point, so the loop below must not translate
    // them again.
    const QList<Missing> items = {
        {zarnTr(QStringLiteral("Havuz için varlık seçimi: düğüm amaca göre katalog sorgusunu desteklemezse genel katalog kullanılır.")),
         QStringLiteral("zarn_queryUnifiedCatalog(purpose=pool_asset_a/b)")},
        {zarnTr(QStringLiteral("E-posta doğrulama sağlayıcısı henüz bağlı değil; sahte kod veya rozet üretilmez.")),
         QStringLiteral("REAL_EMAIL_PROVIDER=NOT_CONNECTED")},
        {zarnTr(QStringLiteral("SMS doğrulama sağlayıcısı bağlı değil; sahte SMS kodu veya rozet üretilmez.")),
         QStringLiteral("REAL_SMS_PROVIDER=NOT_CONNECTED")},
        {zarnTr(QStringLiteral("Passkey sunucusu henüz yok; cihaz politikası hazır.")), QStringLiteral("MISSING_CONTRACT (webauthn_register / assert)")},
    };
    // Names are numbered by position, so inserting an entry in the middle shifts the names after
    // it: a new second entry would take over "devices-contract-1".
    for (int i = 0; i < items.size(); ++i) {
        QLabel *line = text(QStringLiteral("• ") + items[i].text, contracts, kAmber, false, QStringLiteral("devices-contract-%1").arg(i));
        line->setToolTip(zarnWithCode(items[i].text, items[i].code));
        body(contracts)->addWidget(line);
    }
    layout->addWidget(contracts);

    // 5. Safe exit: works while another action runs.
    auto *logout = new ZarnGlassButton(QStringLiteral("Güvenli Çıkış (Kasayı Kilitle)"), QStringLiteral("logout"),
                                       [this] { closeAndLock(); });
    // Neither this button nor its callback looks at busy, so the user can lock the vault and leave
    // even if another action hangs.
    logout->setObjectName(QStringLiteral("account-safe-logout-button"));
    layout->addWidget(logout);
    layout->addStretch();
    return tab;
}

} // namespace zarn
