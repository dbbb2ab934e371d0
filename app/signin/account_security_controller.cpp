/*
 * Drives the account security screen: it loads the profile and device state, then runs the user's
 * changes against the vault, the authenticator engine and the profile service. load() has to
 * succeed first, since the changing operations return at once without a profile. They share one
 * busy flag, so one runs at a time, and each replaces m_profile with the copy the service returns.
 * Questions to the user come before the flag is taken. The methods are coroutines that can outlive
 * the controller, so they hold a QPointer and test it after waiting, before touching members
 * again.
 */
#include "signin/account_security_controller.h"

#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/session/password_policy.h"
#include "security/runtime/live_security_runtime.h"
#include "signin/account_security_service.h"
#include "wallet/vault/vault_service.h"

#include <QPointer>

namespace zarn {
namespace {

QString sensitiveScreen() { return QString::fromLatin1(ZarnAccountSecurityController::kSensitiveScreen); }

// The service's own error carries its text as a QString; for other exceptions what() is read as
// UTF-8.
QString errorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const ZarnAccountSecurityError *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// Upper-cases the id behind a prefix: "ab1" becomes "ZARN-AB1".
QString legacyAccountId(const QString &accountId) { return QStringLiteral("ZARN-") + accountId.toUpper(); }

} // namespace

// The vault, the biometric gate and the service are kept as plain pointers and are not deleted
// here, so they must outlive the controller and its running operations. The starting tab is
// clamped to 0 to 2, and the node probe defaults to the RPC service.
ZarnAccountSecurityController::ZarnAccountSecurityController(QString accountId, VaultService *vault,
                                                             VaultBiometricGate *biometricGate,
                                                             ZarnAccountSecurityService *securityService,
                                                             ZarnAccountSecurityPrompts prompts, int initialTabIndex,
                                                             QObject *parent, std::shared_ptr<ZarnTotpAuthenticatorEngine> totp)
    : QObject(parent), m_accountId(std::move(accountId)), m_vault(vault), m_biometricGate(biometricGate),
      m_service(securityService), m_prompts(std::move(prompts)),
      m_bioPrefStore(SecureKeyValueStore{}, QString::fromLatin1(ZarnBiometricPreferenceStore::kLocalDeviceNamespace)),
      m_tabIndex(std::clamp(initialTabIndex, 0, 2)), m_totp(std::move(totp)),
      m_nodeProbe([] { return ZarnRpcService::probeNodeStatus(); })
{
    // Without an engine from the caller the controller makes its own, so later code can use m_totp
    // without a null test.
    if (!m_totp)
        m_totp = std::make_shared<ZarnTotpAuthenticatorEngine>();
}

// Has a flag of its own instead of the busy flag, so a slow probe does not block changes to the
// account. A second call while one is running returns without probing.
QCoro::Task<void> ZarnAccountSecurityController::checkNode()
{
    if (m_nodeChecking)
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    m_nodeChecking = true;
    Q_EMIT changed();
    ZarnRpcService::NodeStatus status;
    try {
        auto probe = m_nodeProbe();
        status = co_await std::move(probe);
    } catch (...) {
        status = {}; // an unexpected failure reads as no answer
    }
    // If the controller was destroyed during the wait, even clearing the flag would write to freed
    // memory.
    if (!self)
        co_return;
    m_nodeChecking = false;
    m_nodeStatus = status;
    Q_EMIT changed();
}

// Two sources count: the engine's confirmed enrolment, cached by load(), and the flag in the
// stored profile. disableTotp() therefore has to deal with both.
bool ZarnAccountSecurityController::totpActive() const
{
    return m_totpActive || (m_profile && m_profile->twoFactor.totpEnabled);
}

ZarnAccountSecurityController::~ZarnAccountSecurityController()
{
    // Leaves the sensitive screen only if load() got as far as entering it, so the two calls stay
    // paired.
    if (m_sensitiveEntered) {
        // Not awaited: the screen is gone either way.
        auto leaving = ZarnV24LiveSecurityRuntime::shared().leaveSensitiveScreen(sensitiveScreen());
        Q_UNUSED(leaving);
    }
}

QStringList ZarnAccountSecurityController::avatarLabels()
{
    return {QString::fromUtf8(kAvatarDefault), QStringLiteral("Altın Kalkan"), QStringLiteral("Kasa Rozeti"),
            QStringLiteral("Siber Düğüm")};
}

void ZarnAccountSecurityController::setTabIndex(int index)
{
    // Out-of-range requests land on the nearest tab: 7 gives 2 and -1 gives 0.
    m_tabIndex = std::clamp(index, 0, 2);
    Q_EMIT changed();
}

// Changes the draft only; the date reaches the profile when savePersonalInfo() runs, and a later
// load() replaces the draft with the stored date.
void ZarnAccountSecurityController::setBirthDateIso(std::optional<QString> date)
{
    m_birthDateIso = std::move(date);
    Q_EMIT changed();
}

int ZarnAccountSecurityController::failedPasswordChecks() const
{
    return m_profile ? ZarnAccountSecurityService::failedAttempts(*m_profile) : 0;
}

// Tests and takes the flag with no wait in between, so two operations on the same thread cannot
// both pass. After true, every path on which the controller survives must reach endBusy(), or
// further changes stay blocked. True also means that m_profile holds a value.
bool ZarnAccountSecurityController::beginBusy()
{
    if (!m_profile || m_busy)
        return false;
    m_busy = true;
    Q_EMIT changed();
    return true;
}

void ZarnAccountSecurityController::endBusy()
{
    m_busy = false;
    Q_EMIT changed();
}

// Keeps the text as well as emitting it, so it can still be read after the signal has passed.
void ZarnAccountSecurityController::show(const QString &text)
{
    m_lastMessage = text;
    Q_EMIT message(text);
}

// Gives the loaded preferences, or a new set for this account when load() has not stored any, so
// the biometric switch has something to copy from.
ZarnAccountBiometricPrefs ZarnAccountSecurityController::prefsOrNew() const
{
    if (m_bioPrefs)
        return *m_bioPrefs;
    ZarnAccountBiometricPrefs fresh;
    fresh.accountId = m_accountId;
    fresh.deviceId = QStringLiteral("local_device");
    return fresh;
}

// Gathers results in local variables and assigns them together at the end, so a failure halfway
// leaves the earlier profile and flags in place beside m_loadError. Listeners see the new state in
// a single changed() signal.
QCoro::Task<void> ZarnAccountSecurityController::load()
{
    QPointer<ZarnAccountSecurityController> self(this);
    m_loading = true;
    m_loadError.reset();
    Q_EMIT changed();
    const QString accountId = m_accountId;
    try {
        auto &runtime = ZarnV24LiveSecurityRuntime::shared();
        // A reload must not enter the screen a second time, because the destructor leaves it once.
        // The flag is set after the wait, when entering has succeeded.
        if (!m_sensitiveEntered) {
            auto entering = runtime.enterSensitiveScreen(sensitiveScreen());
            co_await entering;
            if (!self)
                co_return;
            m_sensitiveEntered = true;
        }
        auto inspecting = m_biometricGate->inspectCapabilities();
        const VaultBiometricCapabilities caps = co_await inspecting;
        if (!self)
            co_return;
        runtime.evaluateHardwareKeystore(caps.deviceSupported, false, caps.hasFingerprint || caps.hasFace);
        auto enrolledCheck = m_vault->isBiometricEnrolledForAccount(accountId);
        bool enrolled = co_await enrolledCheck;
        if (!self)
            co_return;
        auto hasStoredCheck = m_bioPrefStore.hasStoredPreference(accountId);
        const bool hasStored = co_await hasStoredCheck;
        if (!self)
            co_return;
        auto prefsLoad = m_bioPrefStore.load(accountId);
        const ZarnAccountBiometricPrefs prefs = co_await prefsLoad;
        if (!self)
            co_return;
        // A stored preference can overrule the vault's enrolment. This has to come before
        // loadProfile(), which is given the resulting value.
        if (ZarnBiometricPreferenceStore::switchesBiometricOff(hasStored, prefs))
            enrolled = false;
        auto profileLoad = m_service->loadProfile(accountId, enrolled);
        ZarnAccountProfile loaded = co_await profileLoad;
        if (!self)
            co_return;
        // The second factor lives with the authenticator engine, where the registration
        // and the authenticator page keep it.
        const std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = m_totp;
        // The local shared_ptr keeps the engine alive for this check even if the controller is
        // destroyed while it runs.
        auto totpCheck = totp->isEnrolledAndConfirmed(accountId);
        const bool totpConfirmed = co_await std::move(totpCheck);
        if (!self)
            co_return;
        m_totpActive = totpConfirmed;
        m_capabilities = caps;
        m_bioPrefs = prefs;
        // Needs both a supported device and a fingerprint or face reader; a supported device that
        // offers neither counts as unavailable.
        m_biometricAvailable = caps.deviceSupported && (caps.hasFingerprint || caps.hasFace);
        m_biometricEnabled = enrolled;
        m_birthDateIso = loaded.birthDateIso;
        m_profile = std::move(loaded);
        m_loading = false;
        Q_EMIT changed();
    } catch (const std::exception &e) {
        // An exception can also arrive after the controller has gone, so the handlers repeat the
        // test before they write to members.
        if (!self)
            co_return;
        m_loadError = errorText(e);
        m_loading = false;
        Q_EMIT changed();
    }
}

// The pattern the other saves follow: take the busy flag, wait for the service's new copy, store
// it, report, release the flag. On failure the old profile stays and the error text is shown.
QCoro::Task<void> ZarnAccountSecurityController::saveBasicProfile(QString username)
{
    if (!beginBusy())
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    try {
        auto update = m_service->updateBasicProfile(*m_profile, username);
        ZarnAccountProfile next = co_await update;
        if (!self)
            co_return;
        m_profile = std::move(next);
        show(QStringLiteral("Hesap profili güvenli depolamaya kaydedildi."));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        show(errorText(e));
    }
    endBusy();
}

QCoro::Task<void> ZarnAccountSecurityController::selectAvatar(QString label)
{
    if (!beginBusy())
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    const bool isDefault = label == QString::fromUtf8(kAvatarDefault);
    std::optional<QString> tag;
    // The default picture is stored as no tag at all. As an empty tag alone would not say
    // "remove", isDefault is passed along as well.
    if (!isDefault)
        tag = label;
    try {
        // The service call takes the name together with the picture, so the current name is passed
        // back unchanged.
        auto update = m_service->updateBasicProfile(*m_profile, m_profile->username, tag, isDefault);
        ZarnAccountProfile next = co_await update;
        if (!self)
            co_return;
        m_profile = std::move(next);
        show(QStringLiteral("Profil görseli güncellendi (%1).").arg(label));
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    endBusy();
}

QCoro::Task<void> ZarnAccountSecurityController::savePersonalInfo(QString firstName, QString lastName)
{
    if (!beginBusy())
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    try {
        // The birth date comes from the draft set through setBirthDateIso(), while both names
        // arrive from the caller.
        auto update = m_service->updateOptionalPersonalInfo(*m_profile, m_birthDateIso, firstName, lastName);
        ZarnAccountProfile next = co_await update;
        if (!self)
            co_return;
        m_profile = std::move(next);
        show(QStringLiteral("İsteğe bağlı kişisel bilgileriniz yalnızca bu cihazda hesaba özel şifreli depolamaya "
                            "kaydedildi."));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        show(errorText(e));
    }
    endBusy();
}

QCoro::Task<void> ZarnAccountSecurityController::setNotificationsEnabled(bool enabled)
{
    // Under the busy rule: a save built on an older profile would undo a concurrent change.
    if (!beginBusy())
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    try {
        auto update = m_service->updateNotificationPreference(*m_profile, enabled);
        ZarnAccountProfile next = co_await update;
        if (!self)
            co_return;
        // No message is shown here; the view learns of the new setting from the changed() signal
        // in endBusy().
        m_profile = std::move(next);
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    endBusy();
}

QCoro::Task<void> ZarnAccountSecurityController::revokeRemote(QString sessionId)
{
    if (!beginBusy())
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    try {
        auto revoke = m_service->revokeRemoteSession(*m_profile, sessionId);
        ZarnAccountProfile next = co_await revoke;
        if (!self)
            co_return;
        m_profile = std::move(next);
        show(QStringLiteral("Uzak oturum kapatıldı. Not: Oturum kapatmak özel anahtarı iptal etmez."));
    } catch (const ZarnAccountSecurityError &e) {
        if (!self)
            co_return;
        show(e.message());
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    endBusy();
}

// Starts or restarts an authenticator setup. The new secret is held in m_pendingTotpSecret until
// confirmTotpSetup() accepts a code for it.
QCoro::Task<void> ZarnAccountSecurityController::startTotpSetup()
{
    if (!m_profile || m_busy)
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    // The question is asked only when a working authenticator would be replaced and no setup is
    // open; asking for another key during an open setup goes straight on.
    if (totpActive() && !m_pendingTotpSecret) {
        if (!m_prompts.confirm)
            co_return;
        auto asking = m_prompts.confirm(QStringLiteral("Kimlik doğrulama uygulamasını yeniden kur"),
                                        QStringLiteral("Kimlik doğrulama uygulamanız etkin. Yeni bir anahtar oluşturulur; mevcut "
                                                       "anahtar, yeni anahtarın kodu doğrulanana kadar çalışmaya devam eder."));
        const bool approved = co_await std::move(asking);
        if (!self || !approved)
            co_return;
    }
    // Taken again after the question, because another operation may have begun while the dialog
    // was open. The test at the top does not cover that time.
    if (!beginBusy())
        co_return;
    const QString accountId = m_accountId;
    // A name of blanks only falls back to the account id, so the label given to the engine is not
    // blank on that account.
    const QString label = m_profile->username.trimmed().isEmpty() ? accountId : m_profile->username.trimmed();
    const std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = m_totp;
    try {
        auto starting = totp->startEnrollment(accountId, label);
        const ZarnTotpEnrollmentBundle bundle = co_await std::move(starting);
        if (!self)
            co_return;
        // From here on confirmTotpSetup() will accept a call. The signal lets the view empty its
        // code field, since a code typed for the previous key is of no use.
        m_pendingTotpSecret = bundle.secretBase32;
        Q_EMIT totpCodeCleared();
    } catch (const std::exception &) {
        if (!self)
            co_return;
        show(QStringLiteral("Kimlik doğrulama anahtarı kaydedilemedi; mevcut ayar değişmedi."));
    }
    endBusy();
}

QCoro::Task<void> ZarnAccountSecurityController::confirmTotpSetup(QString code)
{
    // The pending secret is tested first, so a call without an open setup returns before it takes
    // the busy flag.
    if (!m_pendingTotpSecret || !beginBusy())
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    // Read before the state changes below, as it chooses between the "replaced" and "activated"
    // messages.
    const bool replacing = totpReplacing();
    const std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = m_totp;
    auto verifying = totp->verifyCode(m_accountId, code, true);
    const ZarnTotpVerifyResult result = co_await std::move(verifying);
    if (!self)
        co_return;
    // Only success closes the setup. After a wrong code the pending secret stays, so the user can
    // try the next code without starting again.
    if (result.ok) {
        m_totpActive = true;
        m_pendingTotpSecret.reset();
        Q_EMIT totpCodeCleared();
        show(replacing ? QStringLiteral("Yeni kimlik doğrulama anahtarı etkinleştirildi; eski anahtar artık geçersiz.")
                       : QStringLiteral("TOTP kimlik doğrulama uygulaması etkinleştirildi."));
    } else if (result.status == ZarnTotpVerifyStatus::invalidCode) {
        show(QStringLiteral("6 haneli TOTP doğrulama kodu geçersiz."));
    } else {
        show(result.message);
    }
    endBusy();
}

// Switches the authenticator off in both places totpActive() looks at: first the engine, which
// needs a code, then the flag in the profile, which does not.
QCoro::Task<void> ZarnAccountSecurityController::disableTotp(QString code)
{
    if (!m_profile || m_busy || !m_prompts.confirm)
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    auto asking = m_prompts.confirm(QStringLiteral("TOTP Korumasını Kapat"),
                                    QStringLiteral("Kimlik doğrulama uygulaması (TOTP) bağlantısını kapatmak için onay gerekir."));
    const bool approved = co_await asking;
    // beginBusy() stands last so that a cancelled dialog does not take the flag; the short-circuit
    // stops before it.
    if (!self || !approved || !beginBusy())
        co_return;
    const std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = m_totp;
    try {
        if (m_totpActive) {
            auto disabling = totp->disableAuthenticator(m_accountId, code);
            const ZarnTotpVerifyResult result = co_await std::move(disabling);
            if (!self)
                co_return;
            // A refused code ends the whole operation before the profile's flag is touched, and
            // the busy flag is released by hand because the normal end is skipped.
            if (!result.ok) {
                show(result.status == ZarnTotpVerifyStatus::invalidCode ? QStringLiteral("6 haneli TOTP doğrulama kodu geçersiz.")
                                                                         : result.message);
                endBusy();
                co_return;
            }
            m_totpActive = false;
            m_pendingTotpSecret.reset();
            Q_EMIT totpCodeCleared();
        }
        // Covers a profile that still carries the flag, whether or not the engine had an
        // enrolment.
        if (m_profile->twoFactor.totpEnabled) {
            auto disabling = m_service->disableTotp(*m_profile);
            ZarnAccountProfile next = co_await disabling;
            if (!self)
                co_return;
            m_profile = std::move(next);
        }
        show(QStringLiteral("TOTP devre dışı bırakıldı."));
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    endBusy();
}

// Asks for the passwords, checks the new one locally and then lets the vault make the change. A
// mismatch or a weak password is reported before the busy flag is taken, so it is not recorded as
// a failed attempt.
QCoro::Task<void> ZarnAccountSecurityController::changePassword()
{
    if (!m_profile || m_busy || !m_prompts.changePassword)
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    auto asking = m_prompts.changePassword();
    const std::optional<ZarnChangePasswordInput> input = co_await asking;
    if (!self || !input)
        co_return;
    if (input->next != input->cnf) {
        show(QStringLiteral("Yeni şifreler eşleşmiyor."));
        co_return;
    }
    if (!PasswordPolicy::valid(input->next)) {
        show(QStringLiteral("Yeni şifre en az 8 karakter olmalı; büyük/küçük harf, rakam ve işaret içermelidir."));
        co_return;
    }
    if (!beginBusy())
        co_return;
    try {
        // The shown account's own record, whichever account that is.
        auto changing = m_vault->changePassword(m_accountId, input->cur, input->next);
        const bool ok = co_await changing;
        if (!self)
            co_return;
        // Both outcomes are recorded, because the failed attempts are counted from the profile's
        // own record.
        auto recording = m_service->recordPasswordChangeResult(*m_profile, ok);
        ZarnAccountProfile next = co_await recording;
        if (!self)
            co_return;
        m_profile = std::move(next);
        // Runs after the new profile is stored, so the number shown is taken from the record that
        // includes this attempt.
        show(ok ? QStringLiteral("Hesap şifresi güvenle güncellendi.")
                : QStringLiteral("Mevcut şifre hatalı (Başarısız deneme: %1).").arg(failedPasswordChecks()));
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    endBusy();
}

// Shows the recovery words after a password check by the vault. The viewing is recorded and stored
// before the words appear, so if recording fails they are not shown.
QCoro::Task<void> ZarnAccountSecurityController::revealRecoveryPhrase()
{
    if (!m_profile || m_busy || !m_prompts.currentPassword)
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    auto asking = m_prompts.currentPassword(
        QStringLiteral("Kurtarma Kelimelerini Göster (Güçlü Doğrulama)"),
        QStringLiteral("Kurtarma kelimeleri yalnızca bu cihazda şifre doğrulanarak gösterilir. E-posta veya telefon ile "
                       "özel anahtar kurtarılamaz; kelimeler asla sunucuya gönderilmez."));
    const std::optional<QString> password = co_await asking;
    // An empty password counts as cancelling: nothing is sent to the vault and no failure is
    // recorded.
    if (!self || !password || password->isEmpty() || !beginBusy())
        co_return;
    try {
        auto revealing = m_vault->revealRecoveryPhraseWithPassword(m_accountId, *password);
        std::optional<QString> phrase = co_await revealing;
        if (!self)
            co_return;
        if (phrase) {
            auto recording = m_service->recordRecoveryViewed(*m_profile);
            ZarnAccountProfile next = co_await recording;
            if (!self)
                co_return;
            m_profile = std::move(next);
            // Announced now because the busy flag stays set until the dialog closes, which may
            // take a while.
            Q_EMIT changed();
            if (m_prompts.showRecoveryPhrase) {
                auto showing = m_prompts.showRecoveryPhrase(*phrase);
                // Lets go of this coroutine's phrase before the wait instead of holding it for as
                // long as the dialog is open.
                phrase.reset();
                co_await showing;
                if (!self)
                    co_return;
            }
        } else {
            // No phrase means the password was not accepted, so it goes into the same record of
            // failed checks as a failed password change.
            auto recording = m_service->recordPasswordChangeResult(*m_profile, false);
            ZarnAccountProfile next = co_await recording;
            if (!self)
                co_return;
            m_profile = std::move(next);
            show(QStringLiteral("Şifre doğrulanamadı. Kurtarma kelimeleri gösterilmedi."));
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    endBusy();
}

// Switching on needs hardware, the account password and a successful system prompt, in that order;
// switching off needs a confirmation. Both ways end in commitBiometricChoice(), which updates the
// stored preference and the displayed state.
QCoro::Task<void> ZarnAccountSecurityController::toggleBiometric(bool on)
{
    if (!m_profile || m_busy)
        co_return;
    QPointer<ZarnAccountSecurityController> self(this);
    const QString accountId = m_accountId;
    if (on) {
        auto availability = m_biometricGate->isBiometricAvailable();
        const bool available = co_await availability;
        if (!self)
            co_return;
        if (!available) {
            show(QStringLiteral("Bu cihazda aktif biyometrik donanım (Parmak İzi / Face ID / Windows Hello) bulunamadı."));
            co_return;
        }
        if (!m_prompts.currentPassword)
            co_return;
        auto asking = m_prompts.currentPassword(
            QStringLiteral("Biyometrik Korumayı Etkinleştir"),
            QStringLiteral("İşletim sistemi biyometrik API'si kullanılacaktır. Biyometrik veriler uygulama veritabanında "
                           "saklanmaz."));
        const std::optional<QString> password = co_await asking;
        if (!self || !password || password->isEmpty() || !beginBusy())
            co_return;
        try {
            auto prompt = m_biometricGate->authenticate(VaultBiometricPurpose::securityAction,
                                                        QStringLiteral("ZARN biyometrik korumasını etkinleştirmek için doğrulayın."));
            const VaultBiometricResult result = co_await prompt;
            if (!self)
                co_return;
            // Nothing has been written at this point, so a failed or cancelled prompt leaves the
            // vault and the preferences as they were.
            if (!result.verified) {
                show(QStringLiteral("Biyometrik doğrulama tamamlanamadı (%1).").arg(result.code));
                endBusy();
                co_return;
            }
            auto enabling = m_vault->enableBiometricEnvelopeForAccount(accountId, *password);
            const bool enabled = co_await enabling;
            if (!self)
                co_return;
            // The vault refused the password: the attempt is recorded as failed, and the stored
            // preference is not changed.
            if (!enabled) {
                auto recording = m_service->recordPasswordChangeResult(*m_profile, false);
                ZarnAccountProfile next = co_await recording;
                if (!self)
                    co_return;
                m_profile = std::move(next);
                show(QStringLiteral("Mevcut şifre doğrulanamadı."));
                endBusy();
                co_return;
            }
            auto committing = commitBiometricChoice(accountId, prefsOrNew().copyWith(true, m_capabilities.hasFace, true), true,
                                                    QStringLiteral("Biyometrik güvenlik etkinleştirildi."));
            // False means the controller no longer exists, so the coroutine must return without
            // calling endBusy().
            if (!co_await committing)
                co_return;
        } catch (const std::exception &) {
            if (!self)
                co_return;
            show(QStringLiteral("Biyometrik doğrulama kaydedilemedi; ayar değiştirilmedi."));
        }
        endBusy();
        co_return;
    }

    if (!m_prompts.confirm)
        co_return;
    auto asking = m_prompts.confirm(QStringLiteral("Biyometrik Korumayı Kapat"),
                                    QStringLiteral("Biyometrik kasa kilidini kapatmak için güvenlik onayı gerekir."));
    const bool approved = co_await asking;
    if (!self || !approved || !beginBusy())
        co_return;
    try {
        // The vault's biometric envelope goes first. If that throws, the preference is not
        // rewritten and the switch still shows the old state.
        auto disabling = m_vault->disableBiometricEnvelopeForAccount(accountId);
        co_await disabling;
        if (!self)
            co_return;
        auto committing = commitBiometricChoice(accountId, prefsOrNew().copyWith(false, false, false), false,
                                                QStringLiteral("Biyometrik güvenlik devre dışı bırakıldı."));
        if (!co_await committing)
            co_return;
    } catch (const std::exception &) {
        if (!self)
            co_return;
        show(QStringLiteral("Biyometrik ayar kapatılırken hata oluştu."));
    }
    endBusy();
}

// Stores the biometric choice, drops the legacy per-account key, records the change
// in the audit trail and shows it; false when the controller went away meanwhile.
QCoro::Task<bool> ZarnAccountSecurityController::commitBiometricChoice(QString accountId, ZarnAccountBiometricPrefs prefs, bool enabled, QString done)
{
    QPointer<ZarnAccountSecurityController> self(this);
    auto saving = m_bioPrefStore.save(prefs);
    co_await saving;
    // The old form of the key is removed after the new preference has been saved; for account
    // "ab1" that is "ZARN-AB1".
    auto deleting = m_bioPrefStore.deleteForAccount(legacyAccountId(accountId));
    co_await deleting;
    if (!self)
        co_return false;
    // Dereferences m_profile without a test, so the caller must already hold the busy flag from
    // beginBusy().
    auto recording = m_service->recordBiometricChange(*m_profile, enabled);
    ZarnAccountProfile next = co_await recording;
    if (!self)
        co_return false;
    // The visible state changes only after saving and recording have succeeded; an exception
    // before this line leaves the switch where it was. Releasing the busy flag is left to the
    // caller.
    m_biometricEnabled = enabled;
    m_bioPrefs = prefs;
    m_profile = std::move(next);
    show(done);
    co_return true;
}

} // namespace zarn
