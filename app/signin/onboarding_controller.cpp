/*
 * Takes a new account from chosen name and password to a finished local vault. Submitting the name
 * checks and reserves it, then creates the recovery phrase; confirming a few of its words creates
 * the authenticator secret; a matching code registers the account with the relay, creates the
 * vault and enrols the secret. The steps share the phrase, secret and account id in memory, and
 * each later step refuses to run when what the earlier one produced is gone. Only a small record
 * without secrets goes to the store, so a restart during the phrase or authenticator steps begins
 * again at the credentials.
 */
#include "signin/onboarding_controller.h"

#include "accounts/factors/totp_authenticator_engine.h"
#include "signin/account_security_service.h"
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/session/password_policy.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "signin/bounded_wait.h"
#include "signin/registration_field_validator.h"
#include "platform/bounded_json.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/secret_bytes.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace zarn {
namespace {

using Json = nlohmann::json;

// Both records are a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// Tried in this order, so the current time step wins, then its nearest neighbours. At step 1000
// the counters are 1000, 999, 1001, 998 and 1002, which tolerates a device clock that is up to two
// steps off.
constexpr int kCodeOffsets[] = {0, -1, 1, -2, 2};

// Indexed by the numeric value of ZarnOnboardingStep, so the order must follow the enum. The names
// are also written to the pending record: after a rename, a record stored under the old name reads
// back as the credentials step.
const char *const kStepNames[] = {"credentials",    "emailVerification",  "phoneVerification", "mnemonicBackup",
                                  "mnemonicConfirm", "authenticatorSetup", "completed"};

// A missing or null field gives the fallback, but a value of another type makes get throw.
// loadPendingRegistration turns that into "no record".
QString readText(const Json &json, const char *key, const QString &fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

bool readFlag(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return false;
    return it->get<bool>();
}

void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

// FNV-1a over the UTF-8 of the name: stable across runs and builds.
quint32 stableNameHash(const QString &name)
{
    quint32 h = 2166136261u;
    for (const char c : name.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// The relay's answer to "is this name free", asked again after a fresh discovery
// when the first attempt reached nobody. Takes only the relay: it may outlive its
// caller when the time bound cuts it off.
QCoro::Task<std::optional<bool>> askRelay(ZarnCrossDeviceAccountClient *relay, QString name)
{
    std::optional<bool> first = co_await relay->isUsernameAvailableRemotely(name);
    if (first)
        co_return first;
    // The outcome of the discovery is not looked at; the second question shows whether it helped.
    // If that also gets no answer, the caller sees nullopt, meaning unreachable rather than taken.
    co_await relay->discoverActiveRelayBaseUrl(ZarnOnboardingController::kDiscoveryLimit);
    std::optional<bool> second = co_await relay->isUsernameAvailableRemotely(name);
    co_return second;
}

ZarnUsernameAvailability availability(bool taken, bool available, std::optional<QString> error, bool offline)
{
    ZarnUsernameAvailability a;
    a.alreadyTaken = taken;
    a.available = available;
    a.error = std::move(error);
    a.offlineUnreachable = offline;
    return a;
}

ZarnUsernameSubmission refused(const QString &error)
{
    ZarnUsernameSubmission s;
    s.error = error;
    return s;
}

ZarnRegistrationFinalization finalizationError(const QString &error)
{
    ZarnRegistrationFinalization f;
    f.error = error;
    return f;
}

} // namespace

const QString ZarnOnboardingController::kPendingKey = QStringLiteral("zarn_onboarding_pending_v1");

// Indexes the table without a range check, so the step must be a real enumerator and not a number
// cast from outside.
QString onboardingStepName(ZarnOnboardingStep step) { return QString::fromLatin1(kStepNames[int(step)]); }

// The match is exact and case-sensitive. An unknown or empty name gives nullopt, and the caller
// picks the default.
std::optional<ZarnOnboardingStep> onboardingStepFromName(const QString &name)
{
    for (int i = 0; i < int(std::size(kStepNames)); ++i)
        if (name == QLatin1String(kStepNames[i]))
            return ZarnOnboardingStep(i);
    return std::nullopt;
}

// Password, phrase, authenticator secret and username are left out, so whoever resumes from this
// record has to enter the credentials again. ordered_json keeps the fields in the order they are
// added here.
nlohmann::ordered_json ZarnPendingRegistration::toJson() const
{
    nlohmann::ordered_json j;
    j["email"] = email.toStdString();
    j["step"] = onboardingStepName(step).toStdString();
    j["emailVerified"] = emailVerified;
    j["phoneCountryCode"] = phoneCountryCode.toStdString();
    // An empty number is stored as null, the same as an absent one, so reading it back gives
    // nullopt in both cases.
    j["phoneNumber"] = phoneNumber && !phoneNumber->isEmpty() ? nlohmann::ordered_json(phoneNumber->toStdString())
                                                              : nlohmann::ordered_json(nullptr);
    j["phoneVerified"] = phoneVerified;
    j["updatedAt"] = VaultAccountMeta::formatLocalDateTime(updatedAt).toStdString();
    return j;
}

// Tolerates missing fields but not fields of the wrong type, which throw. An unknown step becomes
// credentials, and a time that cannot be parsed becomes the present local time.
ZarnPendingRegistration ZarnPendingRegistration::fromJson(const nlohmann::json &json)
{
    ZarnPendingRegistration r;
    r.email = readText(json, "email", QString());
    r.step = onboardingStepFromName(readText(json, "step", QString())).value_or(ZarnOnboardingStep::credentials);
    r.emailVerified = readFlag(json, "emailVerified");
    r.phoneCountryCode = readText(json, "phoneCountryCode", QStringLiteral("+90"));
    if (const auto it = json.find("phoneNumber"); it != json.end() && !it->is_null())
        r.phoneNumber = QString::fromStdString(it->get<std::string>());
    r.phoneVerified = readFlag(json, "phoneVerified");
    const QString updated = readText(json, "updatedAt", QString());
    r.updatedAt = VaultAccountMeta::parseLocalDateTime(updated).value_or(Platform::clock().nowUtc().toLocalTime());
    return r;
}

// The relay may be null. Name checks then report the server as unreachable, so no new registration
// gets past the first step.
ZarnOnboardingController::ZarnOnboardingController(std::shared_ptr<ZarnP5RpcEmailVerificationProvider> emailProvider,
                                                   ZarnCrossDeviceAccountClient *relay,
                                                   std::shared_ptr<ZarnTotpAuthenticatorEngine> totp, VaultService vault,
                                                   SecureKeyValueStore store)
    : m_emailProvider(std::move(emailProvider)), m_relay(relay), m_totp(std::move(totp)), m_vault(std::move(vault)),
      m_store(std::move(store))
{
    // Null engines are replaced by default ones, so the later steps use m_totp without checking
    // it.
    if (!m_emailProvider)
        m_emailProvider = std::make_shared<ZarnP5RpcEmailVerificationProvider>();
    if (!m_totp)
        m_totp = std::make_shared<ZarnTotpAuthenticatorEngine>();
}

ZarnOnboardingController::~ZarnOnboardingController() { forgetSecrets(); }

int ZarnOnboardingController::passwordStrengthScore(const QString &password)
{
    return ZarnRegistrationFieldValidator::passwordStrengthScore(password);
}

// Reduces a name to the form used for comparing. Zero-width characters, the byte order mark and
// control characters are dropped first, so "ay", U+200B, "se" compares equal to "ayse"; then the
// outer blanks go and the relay client's own normalization is applied. Local and remote checks
// both use this form, so they agree on what counts as the same name.
QString ZarnOnboardingController::comparableUsername(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x200B && u <= 0x200D) || u == 0xFEFF || u <= 0x1F || u == 0x7F)
            continue;
        cleaned.append(c);
    }
    return ZarnCrossDeviceAccountClient::normalizeUsername(cleaned.trimmed());
}

// Can be called at any time and repeatedly. Afterwards m_words and m_secret are empty, which makes
// the confirmation and finalization steps refuse until a new name submission has succeeded. The
// username, step and account id are not touched.
void ZarnOnboardingController::forgetSecrets()
{
    wipe(m_password);
    if (m_words) {
        for (QString &w : *m_words)
            wipe(w);
        m_words.reset();
    }
    if (m_secret)
        wipe(*m_secret);
    m_secret.reset();
    if (m_uri)
        wipe(*m_uri);
    m_uri.reset();
}

// Resets the state in memory only. The stored pending record stays until clearPending runs or a
// later save overwrites it.
void ZarnOnboardingController::resetForFreshRegistration()
{
    m_step = ZarnOnboardingStep::credentials;
    m_username.clear();
    m_email.clear();
    m_phoneNumber.clear();
    m_emailVerified = false;
    m_phoneCountryCode = QStringLiteral("+90");
    m_phoneVerified = false;
    m_failedEmailAttempts = 0;
    m_codeSentAt.reset();
    m_codeSentMonotonicMs = 0;
    forgetSecrets();
    m_confirmPositions.clear();
    m_usedSteps.clear();
    // A fresh registration is a new account: keeping the ids would let it skip the
    // relay with credentials the relay never saw.
    m_accountId.reset();
    m_relayRegisteredId.reset();
}

// Moves only the step. The account id survives, so a new submission reserves under the same id
// instead of appearing to the relay as a different account.
void ZarnOnboardingController::returnToCredentials() { m_step = ZarnOnboardingStep::credentials; }

// Creates the id on first use and returns the same one until a reset or a completed registration
// drops it. Reservation, relay registration and vault creation rely on this to speak of the same
// account.
QString ZarnOnboardingController::ensureAccountId(const QString &name)
{
    if (!m_accountId) {
        auto &clock = Platform::clock();
        // The wall clock supplies milliseconds and the monotonic clock fills the last three
        // digits: 1700000000123 ms with a monotonic reading of 5000456 us gives 1700000000123456.
        // Those digits only help to tell ids apart; they are not a real time of day.
        const qint64 micros = clock.nowUtcMs() * 1000 + clock.monotonicUs() % 1000;
        // The remainder keeps the suffix between 0 and 99999, without leading zeros.
        m_accountId = QStringLiteral("acc_") + QString::number(micros) + QLatin1Char('_')
            + QString::number(stableNameHash(name) % 100000u);
    }
    return *m_accountId;
}

// Restores the fields of an interrupted registration. An absent, empty, oversized, malformed or
// unreadable record gives nullopt, because a broken record must not block a fresh start.
QCoro::Task<std::optional<ZarnPendingRegistration>> ZarnOnboardingController::loadPendingRegistration()
{
    try {
        const std::optional<QString> stored = co_await m_store.read(kPendingKey);
        if (!stored || stored->isEmpty())
            co_return std::nullopt;
        const Json json = parseBoundedJson<Json>(stored->toUtf8(), kMaxRecordBytes);
        if (!json.is_object())
            co_return std::nullopt;
        // Parsed completely before any member is assigned, so a record with a wrongly typed field
        // throws here and leaves the controller as it was.
        const ZarnPendingRegistration record = ZarnPendingRegistration::fromJson(json);
        m_email = record.email;
        m_emailVerified = record.emailVerified;
        m_phoneCountryCode = record.phoneCountryCode;
        m_phoneNumber = record.phoneNumber.value_or(QString());
        m_phoneVerified = record.phoneVerified;
        switch (record.step) {
        // The phrase and the secret are never stored, so these steps cannot be
        // finished after a restart: the registration starts again at the credentials.
        case ZarnOnboardingStep::mnemonicBackup:
        case ZarnOnboardingStep::mnemonicConfirm:
        case ZarnOnboardingStep::authenticatorSetup:
        case ZarnOnboardingStep::completed:
            m_step = ZarnOnboardingStep::credentials;
            break;
        default:
            m_step = record.step;
            break;
        }
        // The record still carries the step it was stored with, while m_step may have been set
        // back. A record at mnemonicBackup is returned as such although the controller stands at
        // credentials.
        co_return record;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Overwrites the single stored record with the present state. A failing write is not caught here
// and reaches the caller.
QCoro::Task<void> ZarnOnboardingController::_savePending()
{
    ZarnPendingRegistration record;
    record.email = m_email;
    record.step = m_step;
    record.emailVerified = m_emailVerified;
    record.phoneCountryCode = m_phoneCountryCode;
    if (!m_phoneNumber.isEmpty())
        record.phoneNumber = m_phoneNumber;
    record.phoneVerified = m_phoneVerified;
    record.updatedAt = Platform::clock().nowUtc().toLocalTime();
    const QString json = QString::fromStdString(record.toJson().dump());
    co_await m_store.write(kPendingKey, json);
}

QCoro::Task<void> ZarnOnboardingController::clearPending() { co_await m_store.deleteKey(kPendingKey); }

// Asks this device first and the relay second; a local match answers without any network use. Only
// a definite answer from the relay can make a name available, while silence is reported as
// offline.
QCoro::Task<ZarnUsernameAvailability> ZarnOnboardingController::checkUsernameAvailabilityAuthoritative(QString username)
{
    const QString wanted = comparableUsername(username);
    if (wanted.isEmpty())
        co_return availability(false, false, text("Geçersiz kullanıcı adı."), false);

    QList<VaultAccountMeta> local;
    try {
        local = co_await m_vault.listAccounts();
    } catch (...) {
        // An unreadable vault list counts as empty here, since the relay still has to confirm the
        // name before it is accepted.
        local.clear();
    }
    for (const VaultAccountMeta &account : local) {
        if (comparableUsername(account.username) == wanted)
            co_return availability(true, false, text("Bu kullanıcı adı bu cihazda zaten kayıtlı. Mevcut hesabınızla giriş yapın."),
                                   false);
    }

    std::optional<bool> remote;
    if (m_relay) {
        auto ask = askRelay(m_relay, wanted);
        // Two levels of optional: the outer one is empty when the limit passed or the question
        // threw, the inner one when the relay was asked but gave no answer. Both leave remote
        // empty and end in the offline result below.
        std::optional<std::optional<bool>> bounded = co_await boundedWait(std::move(ask), kRemoteCheckLimit);
        if (bounded)
            remote = *bounded;
    }
    if (!remote)
        co_return availability(
            false, false,
            text("Yetkili hesap sunucusuna ulaşılamadı; kullanıcı adı doğrulanmadan çevrimdışı yeni hesap açılamaz."), true);
    // True means the name is free, so the sense is the reverse of alreadyTaken.
    if (*remote)
        co_return availability(false, true, std::nullopt, false);
    co_return availability(true, false, text("Bu kullanıcı adı başka bir cihazda zaten alınmış. Mevcut hesabınızla giriş yapın."),
                           false);
}

// Shuffles the numbers 1 to 24 and takes the first three, so the positions cannot repeat. They
// count from 1, as the user sees them, and are sorted so that the words are asked for in phrase
// order.
QList<int> ZarnOnboardingController::_pickThreeRandomPositions() const
{
    QList<int> positions;
    for (int i = 1; i <= 24; ++i)
        positions.append(i);
    auto &random = Platform::random();
    for (int k = 24; k >= 2; --k) {
        // uniform must return a value below its argument. With k at 24, a draw of 4 swaps indexes
        // 23 and 4; index 23 is then final and the next round draws from the remaining 23.
        const int j = int(random.uniform(std::uint32_t(k)));
        positions.swapItemsAt(k - 1, j);
    }
    QList<int> chosen = positions.mid(0, 3);
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// Checks the input without network use first, then the name's availability, then reserves it.
// State changes only after the reservation and the phrase have succeeded; until then a refusal
// leaves an earlier attempt's phrase and step in place, though an account id may have been
// created.
QCoro::Task<ZarnUsernameSubmission> ZarnOnboardingController::submitUsernameRegistration(QString confirmation, QString password,
                                                                                         QString username, bool termsAccepted)
{
    const QString name = username.trimmed();
    if (!ZarnRegistrationFieldValidator::isValidUsername(name))
        co_return refused(text("Kullanıcı adı en az 5 harf içermeli (5-32 karakter, yalnızca harf, rakam ve _)."));
    if (!PasswordPolicy::valid(password))
        co_return refused(text("Şifre en az 8 karakter olmalı; büyük/küçük harf, rakam ve özel işaret içermelidir."));
    if (password != confirmation)
        co_return refused(text("Şifreler eşleşmiyor."));
    if (!termsAccepted)
        co_return refused(text("Kullanım koşullarını ve gizlilik politikasını onaylamalısınız."));

    const ZarnUsernameAvailability check = co_await checkUsernameAvailabilityAuthoritative(name);
    if (!check.available)
        co_return refused(check.error.value_or(
            text("Bu kullanıcı adı zaten alınmış (büyük/küçük harf farkı gözetmeksizin benzersizdir).")));

    const QString accountId = ensureAccountId(name);
    // The availability answer can be out of date by now, as another device may have taken the name
    // in between. The reservation's own result therefore decides.
    ZarnUsernameReservation reservation;
    if (m_relay)
        reservation = co_await m_relay->reserveUsernameAtomically(accountId, name);
    else
        reservation.offline = true;
    if (!reservation.reserved) {
        if (reservation.alreadyTaken)
            co_return refused(text("Bu kullanıcı adı başka bir cihazda zaten alınmış."));
        co_return refused(text("Yetkili hesap sunucusuna ulaşılamadı; çevrimdışı yeni hesap açılamaz."));
    }

    // A healthy secure source or no phrase at all (the generator refuses otherwise).
    const QString phrase = ZarnBip39::generateMnemonic(Platform::random(), 24);
    // Runs after the phrase was generated, so a refusing generator does not cost the earlier
    // secrets. It must come before the assignments below, or it would erase the new password and
    // words, and it also drops an authenticator secret left from a previous attempt.
    forgetSecrets();
    m_username = name;
    m_email.clear();
    m_password = password;
    // Splitting at single spaces gives one entry per word; finalization joins them the same way to
    // get the phrase back.
    m_words = phrase.split(QLatin1Char(' '));
    m_confirmPositions = _pickThreeRandomPositions();
    m_step = ZarnOnboardingStep::mnemonicBackup;
    // A failing write throws out of here after the new password, words and step are already set in
    // memory.
    co_await _savePending();
    ZarnUsernameSubmission ok;
    ok.ok = true;
    co_return ok;
}

// Going on without a phrase is a calling error, so it throws instead of returning a message. The
// new step is not saved, which loses nothing because both phrase steps resume at the credentials.
void ZarnOnboardingController::proceedToMnemonicConfirmation()
{
    if (!m_words)
        throw ZarnOnboardingStateError(text("Önce 24 kelimelik kurtarma ifadesi oluşturulmalıdır."));
    m_step = ZarnOnboardingStep::mnemonicConfirm;
}

// Compares the answers, keyed by word position counted from 1, with the phrase, ignoring case and
// outer blanks. A mismatch changes no state, so the same positions are asked again. Success
// creates a new authenticator secret and hands it back for display.
ZarnMnemonicConfirmation ZarnOnboardingController::confirmMnemonicAndProceedToAuthenticator(const QMap<int, QString> &answers)
{
    ZarnMnemonicConfirmation result;
    if (!m_words || m_confirmPositions.size() != 3) {
        result.error = text("Önce 24 kurtarma kelimesi oluşturulmalıdır.");
        return result;
    }
    for (const int p : m_confirmPositions) {
        // Position 1 is index 0. A position outside the phrase gives an empty expected word, which
        // is rejected below, so it cannot match a missing answer, which is empty too.
        const QString expected = p >= 1 && p <= m_words->size() ? m_words->at(p - 1).trimmed().toLower() : QString();
        const QString given = answers.value(p).trimmed().toLower();
        if (expected.isEmpty() || expected != given) {
            result.error = QString::number(p) + text(". kurtarma kelimesi eşleşmedi. Lütfen tekrar kontrol edin.");
            return result;
        }
    }
    const QString label = m_username.trimmed().isEmpty() ? QStringLiteral("ZARN-Hesap") : m_username.trimmed();
    const QString secret = m_totp->generateBase32Secret();
    m_secret = secret;
    m_uri = ZarnTotpAuthenticatorEngine::buildOtpAuthUri(label, secret);
    // The used time steps belonged to codes of the previous secret and would wrongly block codes
    // of the new one.
    m_usedSteps.clear();
    m_step = ZarnOnboardingStep::authenticatorSetup;
    result.ok = true;
    result.otpAuthUri = m_uri;
    result.secretBase32 = m_secret;
    return result;
}

// Returns an empty string both for an invalid phrase and for a failed derivation; callers get no
// exception from either.
QCoro::Task<QString> ZarnOnboardingController::_derivePublicZarnAddressFromWords(QString phrase)
{
    const QString joined = phrase.trimmed();
    if (!ZarnBip39::isValidMnemonic(joined))
        co_return QString();
    // 2048 rounds of PBKDF2 and the key path: off the UI thread.
    auto future = QtConcurrent::run([joined]() -> QString {
        try {
            const SecretBytes seed = ZarnBip39::mnemonicToSeed(joined);
            return ZarnAddressEngine::deriveIdentity(seed).address;
        } catch (...) {
            return QString();
        }
    });
    QString address = co_await future;
    co_return address;
}

// Registers with the relay first and creates the vault second, so a name the relay refuses never
// leaves a local account behind. Both halves can be repeated: a finished relay registration is
// remembered by id, and an existing vault account with that id is reused.
QCoro::Task<ZarnRegistrationFinalization> ZarnOnboardingController::_registerAuthoritativelyAndCreateLocalVault(QString displayName,
                                                                                                               QString secret)
{
    const QString accountId = ensureAccountId(displayName);
    const QString phrase = m_words ? m_words->join(QLatin1Char(' ')) : QString();
    auto derive = _derivePublicZarnAddressFromWords(phrase);
    const QString address = co_await std::move(derive);

    // Skips the relay when an earlier attempt got through there but failed later, for example
    // while creating the vault.
    if (m_relayRegisteredId != accountId) {
        ZarnAccountRegistration registration;
        try {
            // A missing relay takes the same path as a failed call. The text put into error is not
            // shown to the user; the two flags below choose the message.
            if (!m_relay)
                throw std::runtime_error("SYNC_SERVER_OFFLINE");
            registration = co_await m_relay->registerCrossDeviceAccount(accountId, m_password, address, secret, displayName);
        } catch (const std::exception &e) {
            registration = ZarnAccountRegistration{};
            registration.error = QString::fromUtf8(e.what());
        }
        if (registration.usernameTaken)
            co_return finalizationError(
                text("Bu kullanıcı adı başka bir cihazda zaten kayıtlı. Yeni hesap açılamaz; mevcut hesabınızla giriş yapın."));
        if (!registration.synced)
            co_return finalizationError(
                text("Yetkili hesap sunucusuna ulaşılamadı; çevrimdışı yeni hesap kaydı güvenlik nedeniyle engellendi."));
        m_relayRegisteredId = accountId;
    }

    const QList<VaultAccountMeta> local = co_await m_vault.listAccounts();
    for (const VaultAccountMeta &account : local) {
        // Left by an attempt that created the vault but failed at enrolment. Returning it lets the
        // retry go straight to enrolment instead of creating a second account.
        if (account.accountId == accountId) {
            ZarnRegistrationFinalization existing;
            existing.account = account;
            existing.ok = true;
            co_return existing;
        }
    }
    // Not caught: the caller keeps the code's step as used.
    auto create = m_vault.createAccount(displayName, m_password, phrase, std::nullopt, accountId, false);
    VaultAccountMeta created = co_await std::move(create);
    ZarnRegistrationFinalization done;
    done.account = created;
    done.ok = true;
    co_return done;
}

// Checks the typed code against the secret held in memory, then registers, creates the vault and
// enrols, in that order. Secrets and ids are kept until enrolment has succeeded, so a failed
// attempt can be repeated from this step.
QCoro::Task<ZarnRegistrationFinalization> ZarnOnboardingController::verifyAuthenticatorAndFinalizeRegistration(QString code)
{
    if (m_step != ZarnOnboardingStep::authenticatorSetup || !m_secret || !m_words)
        co_return finalizationError(text("Önce kullanıcı bilgileri ve 24 kurtarma kelimesi doğrulanmalıdır."));
    QString typed;
    // Authenticator apps often show codes in groups, so "123 456" is accepted as "123456".
    for (const QChar c : code)
        if (!c.isSpace())
            typed.append(c);
    static const QRegularExpression sixDigits(QStringLiteral("\\A[0-9]{6}\\z"));
    if (!sixDigits.match(typed).hasMatch())
        co_return finalizationError(text("Geçerli 6 haneli kimlik doğrulama uygulaması (TOTP) kodu girin."));

    // Read once, so that the matching here and the later enrolment judge the code at the same
    // moment, however long the registration in between takes.
    const QDateTime now = Platform::clock().nowUtc();
    const qint64 currentStep = ZarnTotpAuthenticatorEngine::timeStep(now);
    QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(*m_secret);
    std::optional<qint64> matched;
    for (const int offset : kCodeOffsets) {
        // With the current step at 1000, a code from the previous step matches at offset -1 and
        // matched becomes 999. The step of the code itself is recorded, not the current one.
        const qint64 counter = currentStep + offset;
        const QString expected = ZarnTotpAuthenticatorEngine::_hotp(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size())),
            counter);
        if (expected == typed) {
            matched = counter;
            break;
        }
    }
    // The decoded key is wiped before the first return that follows, so a wrong code takes this
    // path as well.
    cleanseByteArray(key);
    if (!matched)
        co_return finalizationError(text("Hatalı veya süresi dolmuş Authenticator kodu. Lütfen güncel 6 haneli kodu girin."));
    // Marked as used before the first co_await, so a second call with the same code is refused
    // while the registration is still running.
    if (!m_usedSteps.insert(*matched).second)
        co_return finalizationError(text("Bu doğrulama kodu daha önce kullanıldı. Yeni 30 saniyelik kodu bekleyin."));

    const QString trimmedName = m_username.trimmed();
    const QString displayName = trimmedName.size() < 2 ? text("ZARN Kullanıcısı") : trimmedName;
    // A copy of its own, because the enrolment needs the secret after a wait during which the
    // member may have been cleared.
    const QString secret = *m_secret;
    auto registerTask = _registerAuthoritativelyAndCreateLocalVault(displayName, secret);
    ZarnRegistrationFinalization outcome = co_await std::move(registerTask);

    if (outcome.ok && outcome.account) {
        auto enrol = m_totp->enrollAndConfirmWithVerifiedSecret(outcome.account->accountId, secret, now, typed);
        const ZarnTotpVerifyResult enrolled = co_await std::move(enrol);
        if (!enrolled.ok) {
            // Gives the step back so the same code can be tried again. The account already exists
            // by now, and the retry finds it by its id.
            m_usedSteps.erase(*matched);
            co_return finalizationError(enrolled.message);
        }
        // The words were typed back before this step: the security centre says so.
        try {
            ZarnAccountSecurityService security(m_store);
            auto recording = security.recordRecoveryVerifiedAtRegistration(outcome.account->accountId, outcome.account->username);
            co_await std::move(recording);
        } catch (...) {
            // The account exists; the centre then shows the phrase as not yet confirmed.
        }
        forgetSecrets();
        // The next registration must get an id of its own, so both ids go as soon as this account
        // is complete.
        m_accountId.reset();
        m_relayRegisteredId.reset();
        m_step = ZarnOnboardingStep::completed;
        try {
            co_await clearPending();
        } catch (...) {
            // The account exists; a stale record only offers a resume that starts at the credentials.
        }
        ZarnRegistrationFinalization done;
        done.account = outcome.account;
        done.ok = true;
        co_return done;
    }
    // Registration was refused without an exception, for instance because the server was out of
    // reach, so the code stays usable for another try.
    m_usedSteps.erase(*matched);
    co_return outcome;
}

} // namespace zarn
