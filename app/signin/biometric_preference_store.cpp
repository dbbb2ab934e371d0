/*
 * Keeps one JSON record of biometric switches per account in the secure store and decides whether
 * that record overrules the vault. Saving turns the struct into JSON text under a key derived from
 * the device namespace and the account; loading reverses this through a size-bounded parse. Reads
 * and deletes swallow failures, while a failed write reaches the caller. Since loading gives the
 * same all-off record for a missing entry as for a broken one, callers also need the separate
 * presence check before they apply the final decision.
 */
#include "signin/biometric_preference_store.h"

#include "platform/bounded_json.h"

namespace zarn {
namespace {

using Json = nlohmann::json;

// Both records are a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// An absent or null key gives the fallback, but any other non-string value throws, so in load()
// one badly typed field discards the whole record.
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

} // namespace

ZarnAccountBiometricPrefs ZarnAccountBiometricPrefs::copyWith(bool fingerprint, bool face, bool unified) const
{
    // Starting from a full copy carries over the ids and the invalidated flag: turning fingerprint
    // on here does not lift a pending password requirement.
    ZarnAccountBiometricPrefs next = *this;
    next.fingerprintEnabled = fingerprint;
    next.faceEnabled = face;
    next.unifiedBiometricEnabled = unified;
    return next;
}

nlohmann::ordered_json ZarnAccountBiometricPrefs::toJson() const
{
    nlohmann::ordered_json j;
    j["accountId"] = accountId.toStdString();
    j["deviceId"] = deviceId.toStdString();
    j["fingerprintEnabled"] = fingerprintEnabled;
    j["faceEnabled"] = faceEnabled;
    j["unifiedBiometricEnabled"] = unifiedBiometricEnabled;
    j["enrollmentInvalidatedRequiresPassword"] = enrollmentInvalidatedRequiresPassword;
    return j;
}

ZarnAccountBiometricPrefs ZarnAccountBiometricPrefs::fromJson(const nlohmann::json &json)
{
    ZarnAccountBiometricPrefs p;
    p.accountId = readText(json, "accountId", QStringLiteral("default"));
    p.deviceId = readText(json, "deviceId", QStringLiteral("local-device"));
    p.fingerprintEnabled = readFlag(json, "fingerprintEnabled");
    p.faceEnabled = readFlag(json, "faceEnabled");
    p.unifiedBiometricEnabled = readFlag(json, "unifiedBiometricEnabled");
    p.enrollmentInvalidatedRequiresPassword = readFlag(json, "enrollmentInvalidatedRequiresPassword");
    return p;
}

ZarnBiometricPreferenceStore::ZarnBiometricPreferenceStore(SecureKeyValueStore store, QString deviceNamespace)
    : m_store(std::move(store)), m_namespace(std::move(deviceNamespace))
{
}

QString ZarnBiometricPreferenceStore::storageKey(const QString &accountId) const
{
    // The prefix, namespace and account all shape the key, so changing how any of them is formed
    // leaves existing records unreachable.
    return QString::fromLatin1(kKeyPrefix) + SecureKeyValueStore::accountSuffix(m_namespace) + QLatin1Char('_')
        + SecureKeyValueStore::accountSuffix(accountId);
}

QCoro::Task<ZarnAccountBiometricPrefs> ZarnBiometricPreferenceStore::load(QString accountId) const
{
    ZarnAccountBiometricPrefs fallback;
    fallback.accountId = accountId;
    fallback.deviceId = QString::fromLatin1(kLocalDeviceNamespace);
    try {
        const std::optional<QString> text = co_await m_store.read(storageKey(accountId));
        if (!text || text->isEmpty())
            co_return fallback;
        // Oversized or malformed text ends in the catch below or fails the object check, and
        // either way yields the all-off fallback.
        const Json json = parseBoundedJson<Json>(text->toUtf8(), kMaxRecordBytes);
        if (!json.is_object())
            co_return fallback;
        ZarnAccountBiometricPrefs loaded = ZarnAccountBiometricPrefs::fromJson(json);
        co_return loaded;
    } catch (...) {
        co_return fallback;
    }
}

QCoro::Task<bool> ZarnBiometricPreferenceStore::hasStoredPreference(QString accountId) const
{
    try {
        const std::optional<QString> text = co_await m_store.read(storageKey(accountId));
        co_return text && !text->isEmpty();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> ZarnBiometricPreferenceStore::save(ZarnAccountBiometricPrefs prefs) const
{
    const QString key = storageKey(prefs.accountId);
    const QString text = QString::fromStdString(prefs.toJson().dump());
    co_await m_store.write(key, text);
}

QCoro::Task<void> ZarnBiometricPreferenceStore::deleteForAccount(QString accountId) const
{
    try {
        co_await m_store.deleteKey(storageKey(accountId));
    } catch (...) {
        // Nothing stored, or the store is away: either way no choice remains to honour.
    }
}

bool ZarnBiometricPreferenceStore::switchesBiometricOff(bool hasStoredPreference, const ZarnAccountBiometricPrefs &loaded)
{
    // With a stored record, fingerprint on and the invalidated flag set gives true; fingerprint on
    // and the flag clear gives false. Stored text that cannot be parsed loads as all-off, so it
    // also gives true.
    return hasStoredPreference && (loaded.enrollmentInvalidatedRequiresPassword || !loaded.anyEnabled());
}

} // namespace zarn
