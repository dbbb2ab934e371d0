/*
 * Converts the account records to and from JSON and makes changed copies of them. The small
 * readers at the top decide what a missing, null or mistyped key means, and the fromJson() methods
 * are built from them, so a change there reaches every record. Writing goes through ordered_json,
 * which keeps keys in the order they are assigned. Enum values are stored as names looked up in
 * two tables, and date-times are written as local ISO text. The caller supplies the current time,
 * which stands in for a date-time that is missing or cannot be parsed.
 */
#include "signin/account_profile.h"

#include <array>

namespace zarn {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Indexed by the enum's numeric value in both directions, so the order must match
// ZarnVerificationStatus: "verified" is entry 3 and so is the enumerator. The texts are the stored
// form; renaming one makes older records read as none.
constexpr std::array kStatusNames = {"none", "pendingVerification", "providerUnavailable", "verified"};
// Same rule for ZarnSecurityEventType: entry 0 is loginSuccess and entry 12 walletRestored. A new
// enumerator needs its name at the same position.
constexpr std::array kEventNames = {"loginSuccess",       "loginFailed",       "passwordChanged", "emailChanged",
                                    "phoneChanged",       "newDeviceConnected", "securitySettingChanged",
                                    "recoveryViewed",     "sessionRevoked",    "vaultPolicyChecked",
                                    "signInBlocked",      "walletLocked",      "walletRestored"};

// Treats an explicit null like a missing key. find() on a value that is not an object returns
// end(), so such a value reads as having no keys and does not throw.
bool present(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && !it->is_null();
}

// The fallback covers absence only; a number or object under the key makes get<std::string>()
// throw, and the exception passes to the caller of fromJson(). An empty string counts as present
// and is returned as it is.
QString text(const Json &json, const char *key, const QString &fallback)
{
    if (!present(json, key))
        return fallback;
    return QString::fromStdString(json.at(key).get<std::string>());
}

std::optional<QString> optionalText(const Json &json, const char *key)
{
    if (!present(json, key))
        return std::nullopt;
    return QString::fromStdString(json.at(key).get<std::string>());
}

// No conversion takes place: 1 or "true" under the key throws instead of reading as true.
bool flag(const Json &json, const char *key, bool fallback)
{
    if (!present(json, key))
        return fallback;
    return json.at(key).get<bool>();
}

// Text that is not a date-time reads as now; a non-text value is a wrong type.
DemoTime time(const Json &json, const char *key, DemoTime now)
{
    if (!present(json, key))
        return now;
    // Stands outside the try block on purpose of type checking: a value that is not text must
    // throw, while only a parse failure is turned into the current time below.
    const QString value = QString::fromStdString(json.at(key).get<std::string>());
    try {
        return DemoTime::parseIso(value).toLocal();
    } catch (const std::exception &) {
        return now;
    }
}

// An absent value is written as null instead of leaving the key out, so the set of keys is the
// same for each record; present() reads the null back as absent.
OJson optionalJson(const std::optional<QString> &value)
{
    return value ? OJson(value->toStdString()) : OJson(nullptr);
}

std::string iso(const DemoTime &t) { return t.toLocal().toIsoString().toStdString(); }

// A missing key gives an empty name, which matches no table entry, so missing and unknown names
// both end as none. Nothing but an exact, case-sensitive match counts.
ZarnVerificationStatus status(const Json &json, const char *key)
{
    const QString name = text(json, key, QString());
    for (std::size_t i = 0; i < kStatusNames.size(); ++i)
        if (name == QLatin1String(kStatusNames[i]))
            return ZarnVerificationStatus(i);
    return ZarnVerificationStatus::none;
}

// Reads an array of records in stored order, calling the given reader for each object in it. A
// missing or null key gives an empty list.
template <typename T, typename Read>
QList<T> list(const Json &json, const char *key, Read read)
{
    QList<T> out;
    if (!present(json, key))
        return out;
    const Json &value = json.at(key);
    // Checked by hand because a range-for over a JSON object would walk its values, and over a
    // plain value would visit that value once, without any exception. The type_error raised here
    // matches what the scalar readers do for a wrong type.
    if (!value.is_array())
        throw Json::type_error::create(302, std::string("type must be array for ") + key, &value);
    // Elements that are not objects are skipped: an array of one object, the number 5 and a null
    // gives a list of one.
    for (const Json &element : value)
        if (element.is_object())
            out.append(read(element));
    return out;
}

template <typename T>
OJson listJson(const QList<T> &items)
{
    // Starts as an array because a default-constructed value is null, and an empty list would then
    // be written as null instead of [].
    OJson out = OJson::array();
    for (const T &item : items)
        out.push_back(item.toJson());
    return out;
}

} // namespace

// Indexes the table unchecked, so the value must be one of the declared enumerators; the same
// holds for the event names.
QString verificationStatusName(ZarnVerificationStatus s) { return QString::fromLatin1(kStatusNames[std::size_t(s)]); }
QString securityEventTypeName(ZarnSecurityEventType t) { return QString::fromLatin1(kEventNames[std::size_t(t)]); }

// The enabled flag is replaced on each call, while the secret stays unless told otherwise.
// Clearing wins over a new secret, and copyWith(false) alone switches the flag off but keeps the
// stored secret.
ZarnTwoFactorConfig ZarnTwoFactorConfig::copyWith(bool enabled, std::optional<QString> secret, bool clearSecret) const
{
    ZarnTwoFactorConfig next = *this;
    next.totpEnabled = enabled;
    if (clearSecret)
        next.totpSecretBase32.reset();
    else if (secret)
        next.totpSecretBase32 = secret;
    return next;
}

OJson ZarnTwoFactorConfig::toJson() const
{
    OJson j;
    j["smsProtectionEnabled"] = smsProtectionEnabled;
    j["totpEnabled"] = totpEnabled;
    j["totpSecretBase32"] = optionalJson(totpSecretBase32);
    j["passkeyConfigured"] = passkeyConfigured;
    j["hardwareKeyConfigured"] = hardwareKeyConfigured;
    return j;
}

ZarnTwoFactorConfig ZarnTwoFactorConfig::fromJson(const Json &json)
{
    ZarnTwoFactorConfig c;
    // Anything but an object gives the defaults, with every factor off, instead of an exception.
    if (!json.is_object())
        return c;
    c.smsProtectionEnabled = flag(json, "smsProtectionEnabled", false);
    c.totpEnabled = flag(json, "totpEnabled", false);
    c.totpSecretBase32 = optionalText(json, "totpSecretBase32");
    c.passkeyConfigured = flag(json, "passkeyConfigured", false);
    c.hardwareKeyConfigured = flag(json, "hardwareKeyConfigured", false);
    return c;
}

// Without a time the copy keeps its earlier lastSeenAt; the active flag is set in any case.
ZarnDeviceSession ZarnDeviceSession::copyWith(bool isActive, std::optional<DemoTime> seen) const
{
    ZarnDeviceSession next = *this;
    next.active = isActive;
    if (seen)
        next.lastSeenAt = *seen;
    return next;
}

OJson ZarnDeviceSession::toJson() const
{
    OJson j;
    j["sessionId"] = sessionId.toStdString();
    j["deviceName"] = deviceName.toStdString();
    j["osName"] = osName.toStdString();
    j["lastSeenAt"] = iso(lastSeenAt);
    j["isCurrent"] = isCurrent;
    j["active"] = active;
    j["remoteRevocationSupported"] = remoteRevocationSupported;
    return j;
}

ZarnDeviceSession ZarnDeviceSession::fromJson(const Json &json, DemoTime now)
{
    ZarnDeviceSession s;
    // The fallbacks come from the freshly built record, so the default texts are kept in one
    // place, the header.
    s.sessionId = text(json, "sessionId", s.sessionId);
    s.deviceName = text(json, "deviceName", s.deviceName);
    s.osName = text(json, "osName", s.osName);
    s.lastSeenAt = time(json, "lastSeenAt", now);
    s.isCurrent = flag(json, "isCurrent", false);
    // A record without these two keys reads as active and as revocable from afar, matching the
    // member defaults, whereas isCurrent has to be stated.
    s.active = flag(json, "active", true);
    s.remoteRevocationSupported = flag(json, "remoteRevocationSupported", true);
    return s;
}

OJson ZarnSecurityEvent::toJson() const
{
    OJson j;
    j["id"] = id.toStdString();
    j["type"] = securityEventTypeName(type).toStdString();
    j["title"] = title.toStdString();
    j["summary"] = summary.toStdString();
    j["timestamp"] = iso(timestamp);
    j["deviceLabel"] = deviceLabel.toStdString();
    return j;
}

ZarnSecurityEvent ZarnSecurityEvent::fromJson(const Json &json, DemoTime now)
{
    ZarnSecurityEvent e;
    e.id = text(json, "id", e.id);
    const QString typeName = text(json, "type", QString());
    // A name that is not in the table leaves e.type at its default, securitySettingChanged, so an
    // event of an unknown kind is kept in the history. Writing it again then stores that default
    // name.
    for (std::size_t i = 0; i < kEventNames.size(); ++i)
        if (typeName == QLatin1String(kEventNames[i]))
            e.type = ZarnSecurityEventType(i);
    e.title = text(json, "title", e.title);
    e.summary = text(json, "summary", QString());
    e.timestamp = time(json, "timestamp", now);
    e.deviceLabel = text(json, "deviceLabel", e.deviceLabel);
    return e;
}

OJson ZarnSecurityNotification::toJson() const
{
    OJson j;
    j["id"] = id.toStdString();
    j["category"] = category.toStdString();
    j["message"] = message.toStdString();
    j["timestamp"] = iso(timestamp);
    j["read"] = read;
    return j;
}

ZarnSecurityNotification ZarnSecurityNotification::fromJson(const Json &json, DemoTime now)
{
    ZarnSecurityNotification n;
    n.id = text(json, "id", n.id);
    n.category = text(json, "category", n.category);
    n.message = text(json, "message", QString());
    n.timestamp = time(json, "timestamp", now);
    n.read = flag(json, "read", false);
    return n;
}

// Joins the country code as it stands with the ASCII digits of the number, dropping spaces,
// brackets and dashes: "+90" with "(555) 01-02" gives "+905550102". Digits of other scripts are
// dropped too, and no length is checked.
std::optional<QString> ZarnAccountProfile::fullPhoneE164() const
{
    if (!phoneNumber || phoneNumber->trimmed().isEmpty())
        return std::nullopt;
    QString digits;
    for (const QChar c : *phoneNumber)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return phoneCountryCode + digits;
}

// Starts from a full copy and overwrites what the change set names. An empty optional means "leave
// alone", so it cannot also mean "remove"; the clear flags do that, and they win when a value is
// given too. With clearAvatar and avatarTag both set, the tag ends up empty. Account id, e-mail,
// phone and creation time are not part of Changes and are carried over.
ZarnAccountProfile ZarnAccountProfile::copyWith(const Changes &c) const
{
    ZarnAccountProfile next = *this;
    if (c.username)
        next.username = *c.username;
    if (c.clearAvatar)
        next.avatarTag.reset();
    else if (c.avatarTag)
        next.avatarTag = c.avatarTag;
    if (c.clearFirstName)
        next.firstName.reset();
    else if (c.firstName)
        next.firstName = c.firstName;
    if (c.clearLastName)
        next.lastName.reset();
    else if (c.lastName)
        next.lastName = c.lastName;
    if (c.clearBirthDate)
        next.birthDateIso.reset();
    else if (c.birthDateIso)
        next.birthDateIso = c.birthDateIso;
    if (c.biometricEnabled)
        next.biometricEnabled = *c.biometricEnabled;
    if (c.recoveryBackupConfirmed)
        next.recoveryBackupConfirmed = *c.recoveryBackupConfirmed;
    if (c.securityNotificationsEnabled)
        next.securityNotificationsEnabled = *c.securityNotificationsEnabled;
    if (c.twoFactor)
        next.twoFactor = *c.twoFactor;
    // Lists are replaced whole, not merged: a caller adding an entry has to pass the old entries
    // along with it.
    if (c.sessions)
        next.sessions = *c.sessions;
    if (c.securityHistory)
        next.securityHistory = *c.securityHistory;
    if (c.notifications)
        next.notifications = *c.notifications;
    return next;
}

OJson ZarnAccountProfile::toJson() const
{
    // The assignments fix the key order of the output, as ordered_json keeps insertion order.
    OJson j;
    j["accountId"] = accountId.toStdString();
    j["username"] = username.toStdString();
    j["avatarTag"] = optionalJson(avatarTag);
    j["createdAt"] = iso(createdAt);
    j["email"] = optionalJson(email);
    j["emailStatus"] = verificationStatusName(emailStatus).toStdString();
    j["pendingEmail"] = optionalJson(pendingEmail);
    j["phoneCountryCode"] = phoneCountryCode.toStdString();
    j["phoneNumber"] = optionalJson(phoneNumber);
    j["phoneStatus"] = verificationStatusName(phoneStatus).toStdString();
    j["firstName"] = optionalJson(firstName);
    j["lastName"] = optionalJson(lastName);
    j["birthDateIso"] = optionalJson(birthDateIso);
    j["isDemoSyntheticAccount"] = isDemoSyntheticAccount;
    j["biometricEnabled"] = biometricEnabled;
    j["recoveryBackupConfirmed"] = recoveryBackupConfirmed;
    j["securityNotificationsEnabled"] = securityNotificationsEnabled;
    j["twoFactor"] = twoFactor.toJson();
    j["sessions"] = listJson(sessions);
    j["securityHistory"] = listJson(securityHistory);
    j["notifications"] = listJson(notifications);
    return j;
}

// Builds the profile key by key, so a JSON object with no keys gives a default profile created
// now. The first mistyped value throws and no partly filled profile is returned. The same time is
// passed down to the nested records, so their missing date-times agree with this one.
ZarnAccountProfile ZarnAccountProfile::fromJson(const Json &json, DemoTime now)
{
    ZarnAccountProfile p;
    p.accountId = text(json, "accountId", p.accountId);
    p.username = text(json, "username", p.username);
    p.avatarTag = optionalText(json, "avatarTag");
    p.createdAt = time(json, "createdAt", now);
    p.email = optionalText(json, "email");
    p.emailStatus = status(json, "emailStatus");
    p.pendingEmail = optionalText(json, "pendingEmail");
    p.phoneCountryCode = text(json, "phoneCountryCode", p.phoneCountryCode);
    p.phoneNumber = optionalText(json, "phoneNumber");
    p.phoneStatus = status(json, "phoneStatus");
    p.firstName = optionalText(json, "firstName");
    p.lastName = optionalText(json, "lastName");
    p.birthDateIso = optionalText(json, "birthDateIso");
    p.isDemoSyntheticAccount = flag(json, "isDemoSyntheticAccount", false);
    p.biometricEnabled = flag(json, "biometricEnabled", false);
    p.recoveryBackupConfirmed = flag(json, "recoveryBackupConfirmed", false);
    p.securityNotificationsEnabled = flag(json, "securityNotificationsEnabled", true);
    // The nested reader accepts any JSON type, so the test here is about absence: a missing or
    // null key leaves the default configuration in place.
    if (present(json, "twoFactor"))
        p.twoFactor = ZarnTwoFactorConfig::fromJson(json.at("twoFactor"));
    p.sessions = list<ZarnDeviceSession>(json, "sessions", [&](const Json &e) { return ZarnDeviceSession::fromJson(e, now); });
    p.securityHistory = list<ZarnSecurityEvent>(json, "securityHistory", [&](const Json &e) { return ZarnSecurityEvent::fromJson(e, now); });
    p.notifications = list<ZarnSecurityNotification>(json, "notifications",
                                                     [&](const Json &e) { return ZarnSecurityNotification::fromJson(e, now); });
    return p;
}

} // namespace zarn
