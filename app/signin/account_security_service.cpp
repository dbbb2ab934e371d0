/*
 * Keeps one security record per account as JSON in the secure key-value store and changes it by
 * copying. The methods that change a record take the profile by value, build an altered copy, in
 * most cases add a history line through appendAudit, write the whole record with saveProfile and
 * return the copy. Callers must carry on with the returned profile, because a later call made with
 * an older one writes the older data back. A second, smaller list of gate events has its own key;
 * recordGateEvent fills it without a loaded profile and loadProfile merges it into the history.
 * The count of failed password checks lives in the service object and not in the record.
 */
#include "signin/account_security_service.h"

#include "accounts/factors/totp_authenticator_engine.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/rpc_service.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <span>

namespace zarn {
namespace {

using Json = nlohmann::json;

// 100 events and 50 notifications of a few hundred bytes each stay far below this.
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;
// verifyTotpCode shifts by a literal 30 seconds, so a change here must be made there too, or the
// shifts no longer land on neighbouring steps.
constexpr qint64 kTotpStepSeconds = 30;

// Stored times come from Platform::clock(), as does the instant enableTotp checks codes against,
// so history and TOTP follow the same clock.
DemoTime nowLocal() { return DemoTime::fromUs(Platform::clock().nowUtcUs(), false); }

// Division that rounds down for negative values too, where C++ rounds toward zero. For -1 and 30
// the plain quotient is 0 with remainder -1; the signs differ, so the result becomes -1. For 59
// and 30 it stays 1. b must not be zero.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// FNV-1a: the same non-negative number for the same id on every run.
quint32 stableHash(const QString &text)
{
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        // The cast matters where char is signed: a byte above 0x7F would otherwise be
        // sign-extended, flip the upper 24 bits of h as well and give another hash for non-ASCII
        // ids.
        h ^= quint8(c);
        // Unsigned arithmetic wraps modulo 2^32, which the hash relies on; a signed type would
        // make the overflow undefined.
        h *= 16777619u;
    }
    return h;
}

// Absent and blank text both come out empty, so updateOptionalPersonalInfo can treat either as a
// request to clear the field.
QString optionalTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

ZarnAccountSecurityService::OJson revokeParams(const QString &accountId, const QString &sessionId)
{
    ZarnAccountSecurityService::OJson params = ZarnAccountSecurityService::OJson::object();
    params["account_id"] = accountId.toStdString();
    params["session_id"] = sessionId.toStdString();
    return params;
}

QString revokeMethod() { return QString::fromLatin1(ZarnAccountSecurityService::kRevokeMethod); }

} // namespace

// Fills the hooks from the running system. They are called whenever a label is needed, not once
// here, so a renamed host shows up in the next event or session.
ZarnDeviceIdentitySource ZarnDeviceIdentitySource::system()
{
    ZarnDeviceIdentitySource s;
    s.hostName = [] { return QSysInfo::machineHostName(); };
    s.osName = [] {
#ifdef Q_OS_WIN
        // QSysInfo::kernelType() answers "winnt" on Windows, so a literal is used to make the
        // label from currentOsLabel start with "WINDOWS".
        return QStringLiteral("windows");
#else
        return QSysInfo::kernelType();
#endif
    };
    s.osVersion = [] { return QSysInfo::prettyProductName(); };
    return s;
}

ZarnAccountSecurityService::ZarnAccountSecurityService(SecureKeyValueStore store, ZarnDeviceIdentitySource device)
    : m_store(std::move(store)), m_device(std::move(device))
{
}

// The profile and the gate's list share the account suffix and differ in prefix. With separate
// keys, saveProfile cannot overwrite a gate event and recordGateEvent cannot overwrite the
// profile.
QString ZarnAccountSecurityService::storageKeyForAccount(const QString &accountId)
{
    return QString::fromLatin1(kKeyPrefix) + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnAccountSecurityService::gateEventsKeyForAccount(const QString &accountId)
{
    return QString::fromLatin1(kGateEventsPrefix) + SecureKeyValueStore::accountSuffix(accountId);
}

namespace {

// The gate's list as stored; anything unreadable counts as empty.
QList<ZarnSecurityEvent> readGateEvents(const std::optional<QString> &stored, DemoTime now)
{
    // Entries that are not objects are skipped, and once kMaxGateEvents are taken the rest is
    // ignored. recordGateEvent stores the newest first, so the ones cut off are the oldest.
    QList<ZarnSecurityEvent> out;
    if (!stored || stored->isEmpty())
        return out;
    try {
        const Json json = parseBoundedJson<Json>(stored->toStdString(), kMaxRecordBytes);
        if (json.is_discarded() || !json.is_array())
            return out;
        for (const Json &e : json) {
            if (e.is_object() && out.size() < ZarnAccountSecurityService::kMaxGateEvents)
                out.append(ZarnSecurityEvent::fromJson(e, now));
        }
    } catch (const Json::exception &) {
        // One entry that raises a JSON exception empties the whole list, including entries read
        // before it; the caller gets no half-read result.
        out.clear();
    }
    return out;
}

// Newest first, each id once, at most the history's length.
QList<ZarnSecurityEvent> mergedHistory(const QList<ZarnSecurityEvent> &history, const QList<ZarnSecurityEvent> &gate)
{
    // Start with the profile's history, so for an id found in both lists the profile's copy wins.
    // The gate's list is not emptied after a merge and comes back on each load; the id check keeps
    // those events from being added again.
    QList<ZarnSecurityEvent> all = history;
    for (const ZarnSecurityEvent &e : gate) {
        const bool known = std::any_of(all.begin(), all.end(), [&](const ZarnSecurityEvent &h) { return h.id == e.id; });
        if (!known)
            all.append(e);
    }
    // The sort is stable: events with equal times keep their order, history before gate. Sorting
    // must come before the cut below, so that the oldest events are dropped and not simply the
    // ones appended last.
    std::stable_sort(all.begin(), all.end(), [](const ZarnSecurityEvent &a, const ZarnSecurityEvent &b) {
        return a.timestamp.usSinceEpoch > b.timestamp.usSinceEpoch;
    });
    return all.mid(0, ZarnAccountProfile::kMaxHistory);
}

} // namespace

// Reads the gate's list, puts the new event in front and writes the list back. It needs only the
// account id, so it works without a profile. The event reaches the visible history at the next
// loadProfile. An unreadable stored list counts as empty and is replaced by this write.
QCoro::Task<void> ZarnAccountSecurityService::recordGateEvent(QString accountId, ZarnSecurityEventType type, QString title,
                                                              QString summary)
{
    const DemoTime now = nowLocal();
    const QString key = gateEventsKeyForAccount(accountId);
    auto reading = m_store.read(key);
    const std::optional<QString> stored = co_await reading;
    QList<ZarnSecurityEvent> events = readGateEvents(stored, now);

    ZarnSecurityEvent event;
    // mergedHistory recognises events by this id, so it must be fixed here and stored with the
    // event. The random part tells apart events of the same microsecond.
    event.id = QStringLiteral("evt-") + QString::number(now.usSinceEpoch) + QLatin1Char('-') +
               QString::number(Platform::random().uniform(9999));
    event.type = type;
    event.title = title;
    event.summary = sanitizeForLog(summary);
    event.timestamp = now;
    event.deviceLabel = currentDeviceName();
    events.prepend(event);

    OJson list = OJson::array();
    // The new event is already at the front, so the cut drops the oldest one when the list is
    // full.
    for (const ZarnSecurityEvent &e : events.mid(0, kMaxGateEvents))
        list.push_back(e.toJson());
    auto writing = m_store.write(key, QString::fromStdString(list.dump()));
    co_await writing;
}

// Counts failures back to the sign-in before the latest one, so that those which preceded the
// current session are still seen. Newest first, success, failed, failed, success, failed gives 2:
// the second success ends the loop before the last entry. The history must be ordered newest
// first, as appendAudit and mergedHistory leave it. Failed password checks count too, because
// recordPasswordChangeResult stores them as loginFailed.
int ZarnAccountSecurityService::failedAttempts(const ZarnAccountProfile &profile)
{
    int failed = 0;
    int signIns = 0;
    for (const ZarnSecurityEvent &e : profile.securityHistory) {
        const bool opened = e.type == ZarnSecurityEventType::loginSuccess || e.type == ZarnSecurityEventType::walletRestored;
        if (opened && ++signIns == 2)
            break;
        if (e.type == ZarnSecurityEventType::loginFailed)
            ++failed;
    }
    return failed;
}

// Falls back to a fixed label when the hook is unset, throws or gives only whitespace. A device
// name is decoration on an event, so failing to get one must not stop the event from being
// recorded.
QString ZarnAccountSecurityService::currentDeviceName() const
{
    try {
        const QString name = m_device.hostName ? m_device.hostName().trimmed() : QString();
        if (!name.isEmpty())
            return name;
    } catch (...) {
    }
    return QStringLiteral("Bu ZARN Cihazı");
}

QString ZarnAccountSecurityService::currentOsLabel() const
{
    try {
        if (m_device.osName && m_device.osVersion) {
            const QString name = m_device.osName().toUpper();
            // Only the first line of the version is used, to keep the label on one line: "linux"
            // with "Debian\nextra" gives "LINUX (Debian)". An unset hook, an empty name or an
            // exception leads to the fixed label below.
            const QString version = m_device.osVersion().section(QLatin1Char('\n'), 0, 0);
            if (!name.isEmpty())
                return name + QStringLiteral(" (") + version + QLatin1Char(')');
        }
    } catch (...) {
    }
    return QStringLiteral("ZARN Platform");
}

// Makes sure the list shows this device. An existing current entry gets a new last-seen time and
// keeps its place; without one, a new entry goes in front and the others follow unchanged. Nothing
// is saved here, that is up to loadProfile.
QList<ZarnDeviceSession> ZarnAccountSecurityService::ensureCurrentSession(const QList<ZarnDeviceSession> &sessions,
                                                                          DemoTime now) const
{
    const bool hasCurrent = std::any_of(sessions.begin(), sessions.end(), [](const auto &s) { return s.isCurrent; });
    if (hasCurrent) {
        QList<ZarnDeviceSession> out;
        for (const ZarnDeviceSession &s : sessions)
            out.append(s.isCurrent ? s.copyWith(true, now) : s);
        return out;
    }
    ZarnDeviceSession current;
    current.sessionId = QStringLiteral("local-current");
    current.deviceName = currentDeviceName();
    current.osName = currentOsLabel();
    current.lastSeenAt = now;
    current.isCurrent = true;
    current.active = true;
    // revokeRemoteSession refuses sessions with this flag off, so this device's own entry cannot
    // be closed through the remote call.
    current.remoteRevocationSupported = false;
    QList<ZarnDeviceSession> out;
    out.append(current);
    out.append(sessions);
    return out;
}

// Builds the starting record in memory, with one session and one sign-in event; loadProfile does
// the saving.
ZarnAccountProfile ZarnAccountSecurityService::freshProfile(const QString &accountId, bool biometricEnabled,
                                                            DemoTime now) const
{
    ZarnAccountProfile p;
    p.accountId = accountId;
    p.createdAt = now;
    p.biometricEnabled = biometricEnabled;
    ZarnDeviceSession session;
    // The id is derived from the account, so a record rebuilt for the same account gets the same
    // session id again.
    session.sessionId = QStringLiteral("local-") + QString::number(stableHash(accountId));
    session.deviceName = currentDeviceName();
    session.osName = currentOsLabel();
    session.lastSeenAt = now;
    session.isCurrent = true;
    session.active = true;
    session.remoteRevocationSupported = false;
    p.sessions.append(session);
    ZarnSecurityEvent event;
    event.id = QStringLiteral("evt-") + QString::number(now.usSinceEpoch);
    event.type = ZarnSecurityEventType::loginSuccess;
    event.title = QStringLiteral("Hesap oturumu açıldı");
    event.summary = QStringLiteral("Yerel güvenli oturum başlatıldı.");
    event.timestamp = now;
    event.deviceLabel = session.deviceName;
    p.securityHistory.append(event);
    return p;
}

// Reads the stored record, or builds a fresh one, then merges the gate's events and writes the
// result back. Loading is therefore also a write, and an error from that save reaches the caller
// instead of the profile.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::loadProfile(QString accountId, bool biometricEnabled)
{
    const DemoTime now = nowLocal();
    const QString key = storageKeyForAccount(accountId);
    auto reading = m_store.read(key);
    const std::optional<QString> stored = co_await reading;

    // Only a record that cannot be ours is rebuilt; a failed save of a good one
    // must not cost its history.
    std::optional<ZarnAccountProfile> repaired;
    if (stored && !stored->isEmpty()) {
        try {
            const Json json = parseBoundedJson<Json>(stored->toStdString(), kMaxRecordBytes);
            if (!json.is_discarded() && json.is_object()) {
                ZarnAccountProfile read = ZarnAccountProfile::fromJson(json, now);
                // A record that parses but names another account is treated like an unreadable
                // one: repaired stays empty and a fresh profile takes its place in the store.
                if (read.accountId == accountId) {
                    ZarnAccountProfile::Changes changes;
                    changes.sessions = ensureCurrentSession(read.sessions, now);
                    // The caller's value replaces the stored one on each load, so the flag in the
                    // record follows whatever the caller found and not the other way round.
                    changes.biometricEnabled = biometricEnabled;
                    repaired = read.copyWith(changes);
                }
            }
        } catch (const Json::exception &) {
        }
    }
    ZarnAccountProfile profile = repaired ? *repaired : freshProfile(accountId, biometricEnabled, now);
    auto gateReading = m_store.read(gateEventsKeyForAccount(accountId));
    const std::optional<QString> gateStored = co_await gateReading;
    const QList<ZarnSecurityEvent> gate = readGateEvents(gateStored, now);
    // The fresh profile's own sign-in event has to go when the gate has events, or failedAttempts
    // would count one sign-in too many. With a gate list of success, failed, failed, the extra
    // event would be the first sign-in and the gate's success the second, giving 0 instead of 2.
    if (!gate.isEmpty()) {
        ZarnAccountProfile::Changes changes;
        // A new record's own "session opened" line stands for a sign-in the gate saw.
        changes.securityHistory = mergedHistory(repaired ? profile.securityHistory : QList<ZarnSecurityEvent>(), gate);
        profile = profile.copyWith(changes);
    }
    auto save = saveProfile(profile);
    co_await save;
    co_return profile;
}

// Replaces the whole stored record with this profile; nothing is merged with what the store holds.
QCoro::Task<void> ZarnAccountSecurityService::saveProfile(ZarnAccountProfile profile)
{
    const QString key = storageKeyForAccount(profile.accountId);
    const QString text = QString::fromStdString(profile.toJson().dump());
    auto writing = m_store.write(key, text);
    co_await writing;
}

// Returns a copy of the profile with a new event in front of its history, and does not save it;
// the caller must pass the result to saveProfile. The summary is redacted here but the title is
// not, and the title also goes into the notification, so titles must stay free of secrets.
ZarnAccountProfile ZarnAccountSecurityService::appendAudit(const ZarnAccountProfile &profile, const QString &summary,
                                                           const QString &title, ZarnSecurityEventType type,
                                                           bool emitNotification,
                                                           const QString &notificationCategory) const
{
    const DemoTime now = nowLocal();
    const QString clean = sanitizeForLog(summary);
    const QString micros = QString::number(now.usSinceEpoch);

    ZarnSecurityEvent event;
    event.id = QStringLiteral("evt-") + micros + QLatin1Char('-') + QString::number(Platform::random().uniform(9999));
    event.type = type;
    event.title = title;
    event.summary = clean;
    event.timestamp = now;
    event.deviceLabel = currentDeviceName();
    QList<ZarnSecurityEvent> history;
    history.append(event);
    // One less than the limit is kept, which leaves room for the new event; at a full history the
    // oldest entry drops out.
    history.append(profile.securityHistory.mid(0, ZarnAccountProfile::kMaxHistory - 1));

    ZarnAccountProfile::Changes changes;
    changes.securityHistory = history;
    // The setting is read from the profile passed in, with the caller's changes already applied.
    // With notifications off, the event still enters the history and the notification list is left
    // alone.
    if (emitNotification && profile.securityNotificationsEnabled) {
        ZarnSecurityNotification n;
        n.id = QStringLiteral("ntf-") + micros + QLatin1Char('-') + QString::number(Platform::random().uniform(9999));
        n.category = notificationCategory;
        n.message = title + QStringLiteral(": ") + clean;
        n.timestamp = now;
        QList<ZarnSecurityNotification> list;
        list.append(n);
        list.append(profile.notifications.mid(0, ZarnAccountProfile::kMaxNotifications - 1));
        changes.notifications = list;
    }
    return profile.copyWith(changes);
}

// Masks two shapes of text before they are stored: "0x" with at least 16 hex digits, and a run of
// exactly six digits standing alone. "123456" is replaced, while "1234567" and "0x12ab" stay. The
// match is by shape only, so a harmless six-digit number, for example in a device name, is masked
// as well.
QString ZarnAccountSecurityService::sanitizeForLog(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]{16,}"));
    static const QRegularExpression code(QStringLiteral("\\b[0-9]{6}\\b"));
    QString out = text;
    out.replace(hex, QStringLiteral("[REDACTED_HEX]"));
    out.replace(code, QStringLiteral("[REDACTED_CODE]"));
    return out;
}

QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::updateBasicProfile(ZarnAccountProfile profile,
                                                                               QString username,
                                                                               std::optional<QString> avatarTag,
                                                                               bool clearAvatar)
{
    // Trimmed before it is measured, so surrounding spaces do not help to reach 2 characters. The
    // size counts UTF-16 units, so an emoji may count as two. As this is a coroutine, the error
    // reaches the caller when the task is awaited, with nothing saved.
    const QString name = username.trimmed();
    if (name.size() < 2 || name.size() > 40)
        throw ZarnAccountSecurityError(ZarnAccountSecurityError::Kind::InvalidArgument,
                                       QStringLiteral("Kullanıcı adı 2-40 karakter olmalıdır."));
    ZarnAccountProfile::Changes changes;
    changes.username = name;
    changes.avatarTag = avatarTag;
    changes.clearAvatar = clearAvatar;
    ZarnAccountProfile next = appendAudit(profile.copyWith(changes),
                                          QStringLiteral("Kullanıcı profili yerel güvenli depolamada güncellendi."),
                                          QStringLiteral("Profil bilgileri güncellendi"),
                                          ZarnSecurityEventType::securitySettingChanged);
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// Saves the three fields together: a blank one clears the stored value, so callers must pass the
// fields they want to keep. Unlike the other updates this one adds no history line.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::updateOptionalPersonalInfo(ZarnAccountProfile profile,
                                                                                       std::optional<QString> birthDateIso,
                                                                                       QString firstName,
                                                                                       QString lastName)
{
    const QString birth = optionalTrimmed(birthDateIso);
    const QString first = firstName.trimmed();
    const QString last = lastName.trimmed();
    if (first.size() > 60 || last.size() > 60)
        throw ZarnAccountSecurityError(ZarnAccountSecurityError::Kind::InvalidArgument,
                                       QStringLiteral("Ad ve soyad en fazla 60 karakter olabilir."));
    ZarnAccountProfile::Changes changes;
    // An unset value in Changes means no change, so removing a field needs its own flag. For each
    // field either the flag or the value is set, never both.
    changes.clearBirthDate = birth.isEmpty();
    changes.clearFirstName = first.isEmpty();
    changes.clearLastName = last.isEmpty();
    if (!birth.isEmpty())
        changes.birthDateIso = birth;
    if (!first.isEmpty())
        changes.firstName = first;
    if (!last.isEmpty())
        changes.lastName = last;
    ZarnAccountProfile next = profile.copyWith(changes);
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::updateNotificationPreference(ZarnAccountProfile profile,
                                                                                         bool enabled)
{
    ZarnAccountProfile::Changes changes;
    changes.securityNotificationsEnabled = enabled;
    const QString title = enabled ? QStringLiteral("Güvenlik bildirimleri açıldı") : QStringLiteral("Güvenlik bildirimleri kapatıldı");
    // The new setting is applied before appendAudit looks at it: switching on also creates a
    // notification, switching off leaves only the history line.
    ZarnAccountProfile next = appendAudit(profile.copyWith(changes),
                                          QStringLiteral("Güvenlik bildirimlerinde özel anahtar veya sır bulunmaz."),
                                          title, ZarnSecurityEventType::securitySettingChanged);
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// To be called after the phrase was shown; it marks the backup as confirmed and records the
// viewing. The phrase itself is not passed in and so cannot end up in the record.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::recordRecoveryViewed(ZarnAccountProfile profile)
{
    ZarnAccountProfile::Changes changes;
    changes.recoveryBackupConfirmed = true;
    ZarnAccountProfile next = appendAudit(
        profile.copyWith(changes),
        QStringLiteral("Güçlü doğrulama ile yerel cihazda görüntülendi (sunucuya gönderilmedi)."),
        QStringLiteral("Kurtarma kelimeleri görüntülendi"), ZarnSecurityEventType::recoveryViewed, true,
        QStringLiteral("recovery"));
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::recordRecoveryVerifiedAtRegistration(QString accountId, QString username)
{
    // loadProfile creates and saves the record if there is none, then the save below writes it
    // again with the confirmation. It also stores the false given here, so call this before
    // biometrics are set up for the account.
    auto loading = loadProfile(accountId, false);
    const ZarnAccountProfile profile = co_await std::move(loading);
    ZarnAccountProfile::Changes changes;
    changes.recoveryBackupConfirmed = true;
    const QString name = username.trimmed();
    // The name from registration is used only while the profile still has the default one; a name
    // already changed is kept.
    if (!name.isEmpty() && profile.username == ZarnAccountProfile().username)
        changes.username = name;
    ZarnAccountProfile next = appendAudit(profile.copyWith(changes),
                                          QStringLiteral("Kayıt sırasında kurtarma kelimeleri yeniden yazılarak doğrulandı."),
                                          QStringLiteral("Kurtarma kelimeleri doğrulandı"), ZarnSecurityEventType::recoveryViewed);
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// Records the outcome of a password check made elsewhere; no password is passed in. Success resets
// the counter and failure raises it, so two failures in a row write 2 into the second summary. The
// counter changes before the save, so it holds even if the write fails, but it starts anew with a
// new service object.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::recordPasswordChangeResult(ZarnAccountProfile profile,
                                                                                       bool success)
{
    ZarnAccountProfile next;
    if (success) {
        m_failedPasswordChecks = 0;
        next = appendAudit(profile, QStringLiteral("Kasa AES-256-GCM + PBKDF2 ile yeni şifreyle yeniden şifrelendi."),
                           QStringLiteral("Hesap şifresi değiştirildi"), ZarnSecurityEventType::passwordChanged, true,
                           QStringLiteral("password"));
    } else {
        ++m_failedPasswordChecks;
        next = appendAudit(profile,
                           QStringLiteral("Başarısız deneme sayısı: %1 (şifre açık metin saklanmaz).").arg(m_failedPasswordChecks),
                           QStringLiteral("Şifre doğrulama başarısız"), ZarnSecurityEventType::loginFailed, true,
                           QStringLiteral("password"));
    }
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// Records the choice only; no platform or vault call is made here, so the caller must have carried
// out the change first.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::recordBiometricChange(ZarnAccountProfile profile,
                                                                                  bool enabled)
{
    ZarnAccountProfile::Changes changes;
    changes.biometricEnabled = enabled;
    const QString title = enabled ? QStringLiteral("Biyometrik koruma etkinleştirildi")
                                  : QStringLiteral("Biyometrik koruma devre dışı bırakıldı");
    ZarnAccountProfile next = appendAudit(
        profile.copyWith(changes),
        QStringLiteral("İşletim sistemi biyometrik API'si güncellendi (biyometrik veri saklanmaz)."), title,
        ZarnSecurityEventType::securitySettingChanged, true, QStringLiteral("biometric"));
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// 32 characters of 5 bits each give a 160-bit key. The alphabet has exactly 32 characters, so the
// random index must lie between 0 and 31.
QString ZarnAccountSecurityService::generateTotpSecretBase32() const
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QString out;
    out.reserve(32);
    for (int i = 0; i < 32; ++i)
        out += alphabet.at(int(Platform::random().uniform(32)));
    return out;
}

QString ZarnAccountSecurityService::computeTotpCode(const QString &secret, const QDateTime &instant)
{
    // Milliseconds become whole seconds and then 30-second steps, rounding down both times: 59,000
    // ms gives 59 s and step 1. Rounding toward zero would put the last seconds before 1970 into
    // step 0 along with the first ones after it.
    const qint64 counter = floorDiv(floorDiv(instant.toMSecsSinceEpoch(), 1000), kTotpStepSeconds);
    const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secret);
    // The span only points into key, so key must stay alive and unchanged until _hotp returns.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(key.constData()),
                                              std::size_t(key.size()));
    return ZarnTotpAuthenticatorEngine::_hotp(bytes, counter);
}

bool ZarnAccountSecurityService::verifyTotpCode(const QString &secret, const QString &code, const QDateTime &instant)
{
    // \z accepts no trailing newline, which $ would, and [0-9] keeps out the digits of other
    // scripts. Outer spaces are trimmed, but "123 456" is rejected.
    static const QRegularExpression sixDigits(QStringLiteral("\\A[0-9]{6}\\z"));
    const QString typed = code.trimmed();
    if (!sixDigits.match(typed).hasMatch())
        return false;
    // Accepts the codes of the previous, current and next step, to allow for clock drift and slow
    // typing. At 59 s the instants are 29, 59 and 89 s, which are steps 0, 1 and 2. The comparison
    // is on text, so leading zeros count.
    for (const int offset : {-30, 0, 30})
        if (computeTotpCode(secret, instant.addSecs(offset)) == typed)
            return true;
    return false;
}

// Stores the secret only after a code made from it has matched. On a wrong code it throws before
// anything changes, so when an authenticator is being replaced the old secret stays in the record.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::enableTotp(ZarnAccountProfile profile, QString secret,
                                                                       QString code)
{
    if (!verifyTotpCode(secret, code, Platform::clock().nowUtc()))
        throw ZarnAccountSecurityError(ZarnAccountSecurityError::Kind::InvalidCode,
                                       QStringLiteral("TOTP doğrulama kodu geçersiz."));
    ZarnAccountProfile::Changes changes;
    changes.twoFactor = profile.twoFactor.copyWith(true, secret);
    ZarnAccountProfile next = appendAudit(profile.copyWith(changes),
                                          QStringLiteral("Kimlik doğrulama uygulaması (RFC 6238 TOTP) bağlandı."),
                                          QStringLiteral("TOTP kimlik doğrulama etkinleştirildi"),
                                          ZarnSecurityEventType::securitySettingChanged, true, QStringLiteral("2fa"));
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// Takes no code and checks none. A caller that requires a code from the active authenticator must
// verify it before calling this.
QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::disableTotp(ZarnAccountProfile profile)
{
    ZarnAccountProfile::Changes changes;
    changes.twoFactor = profile.twoFactor.copyWith(false, std::nullopt, true);
    ZarnAccountProfile next = appendAudit(profile.copyWith(changes),
                                          QStringLiteral("Kimlik doğrulama uygulaması bağlantısı kaldırıldı."),
                                          QStringLiteral("TOTP devre dışı bırakıldı"),
                                          ZarnSecurityEventType::securitySettingChanged, true, QStringLiteral("2fa"));
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

// Sends the params with the session revoke method. Standard exceptions and replies that are not
// objects both come back as nullopt, so the caller cannot tell an unreachable node from a
// malformed answer.
QCoro::Task<std::optional<ZarnAccountSecurityService::OJson>> ZarnAccountSecurityService::callAccountRpc(OJson params)
{
    const QString endpoint = ZarnTestnetEndpointResolver::preferredEndpoint();
    const QString method = revokeMethod();
    try {
        // The uncached call runs the runtime's endpoint gate, 2 s steps and a bounded reply.
        auto call = ZarnRpcService::postJsonRpcUncached(endpoint, method, params, 1);
        const OJson result = co_await call;
        if (result.is_object())
            co_return result;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<ZarnAccountProfile> ZarnAccountSecurityService::revokeRemoteSession(ZarnAccountProfile profile,
                                                                                QString sessionId)
{
    const auto found = std::find_if(profile.sessions.begin(), profile.sessions.end(),
                                    [&](const ZarnDeviceSession &s) { return s.sessionId == sessionId; });
    // An unknown session, the current one or one that cannot be revoked remotely returns the
    // profile unchanged, with no call, event or error. Callers cannot read a normal return as
    // proof that a session was closed.
    if (found == profile.sessions.end() || found->isCurrent || !found->remoteRevocationSupported)
        co_return profile;
    const QString deviceName = found->deviceName;

    auto call = callAccountRpc(revokeParams(profile.accountId, sessionId));
    const std::optional<OJson> result = co_await call;
    // Only the node's explicit yes closes the session; anything else leaves it open.
    const bool closed = result && result->contains("ok") && result->at("ok").is_boolean() && result->at("ok").get<bool>();
    // {"ok": true} passes; a missing "ok", the text "true" or the number 1 does not. The type is
    // tested before get<bool>(), which would throw on another type. Throwing here comes before any
    // change, so the stored session still shows as open.
    if (!closed)
        throw ZarnAccountSecurityError(ZarnAccountSecurityError::Kind::RemoteRevokeFailed,
                                       QStringLiteral("Uzak oturum kapatılamadı; oturum açık kaldı."));

    // The closed session stays in the list with its state changed, so the user can still see it.
    // The node has already closed it by now; if the save below fails, the stored record goes on
    // showing it as open.
    QList<ZarnDeviceSession> sessions;
    for (const ZarnDeviceSession &s : profile.sessions)
        sessions.append(s.sessionId == sessionId ? s.copyWith(false) : s);
    ZarnAccountProfile::Changes changes;
    changes.sessions = sessions;
    ZarnAccountProfile next = appendAudit(
        profile.copyWith(changes),
        QStringLiteral("%1 oturumu kapatıldı. Not: Oturum kapatmak özel anahtarı iptal etmez.").arg(deviceName),
        QStringLiteral("Uzak oturum kapatıldı"), ZarnSecurityEventType::sessionRevoked, true,
        QStringLiteral("session"));
    auto save = saveProfile(next);
    co_await save;
    co_return next;
}

} // namespace zarn
