#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// The user's choice of biometric unlock for one account on this device. Holds no
// biometric data and no key material: the envelope belongs to the vault.
struct ZarnAccountBiometricPrefs {
    QString accountId = QStringLiteral("default");
    QString deviceId = QStringLiteral("local-device");
    bool fingerprintEnabled = false;
    bool faceEnabled = false;
    bool unifiedBiometricEnabled = false;
    bool enrollmentInvalidatedRequiresPassword = false;

    ZarnAccountBiometricPrefs copyWith(bool fingerprint, bool face, bool unified) const;
    bool anyEnabled() const { return fingerprintEnabled || faceEnabled || unifiedBiometricEnabled; }

    // Keys in field order, booleans as JSON booleans.
    nlohmann::ordered_json toJson() const;
    // Missing keys take the defaults; a value of the wrong type throws nlohmann::json::type_error.
    static ZarnAccountBiometricPrefs fromJson(const nlohmann::json &json);

    bool operator==(const ZarnAccountBiometricPrefs &) const = default;
};

// One small JSON record per account in the secure store. Every reader (the vault
// gate, the security centre) applies switchesBiometricOff to what it loads.
class ZarnBiometricPreferenceStore {
public:
    static constexpr const char kKeyPrefix[] = "zarn_bio_pref_v1_";
    static constexpr const char kLocalDeviceNamespace[] = "zarn-local-device-v1";

    explicit ZarnBiometricPreferenceStore(SecureKeyValueStore store = {},
                                          QString deviceNamespace = QString::fromLatin1(kLocalDeviceNamespace));

    QString storageKey(const QString &accountId) const;

    // Never fails: any problem gives the all-off record for the account.
    QCoro::Task<ZarnAccountBiometricPrefs> load(QString accountId) const;
    // True when a non-empty value is stored; false on any failure.
    QCoro::Task<bool> hasStoredPreference(QString accountId) const;
    // A store failure reaches the caller.
    QCoro::Task<void> save(ZarnAccountBiometricPrefs prefs) const;
    // Never fails.
    QCoro::Task<void> deleteForAccount(QString accountId) const;

    // A stored choice that is invalidated or has every switch off turns biometric
    // unlock off whatever the vault reports; without one the vault's answer stands.
    static bool switchesBiometricOff(bool hasStoredPreference, const ZarnAccountBiometricPrefs &loaded);

private:
    SecureKeyValueStore m_store;
    QString m_namespace;
};

} // namespace zarn
