/*
 * Declares the account's security record and the smaller records nested in it, all plain values
 * that copy and compare by content. The member defaults serve twice: for a newly made record and,
 * in most readers, as the fallback for a key that is not there. Changes are made by copying,
 * through copyWith() or its Changes set, so code holding an older copy does not see them. Reading
 * takes the current time as an argument and never asks a clock.
 */
#pragma once

#include "records/demo_time.h"

#include <QList>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace zarn {

// The numeric value is the index into the name table in the .cpp file, so both have to be changed
// together. Storage uses the name, not the number.
enum class ZarnVerificationStatus { none, pendingVerification, providerUnavailable, verified };

// Tied by position to the event name table in the same way; a value added here without its name
// there would be looked up past the table's end.
enum class ZarnSecurityEventType {
    loginSuccess,
    loginFailed,
    passwordChanged,
    emailChanged,
    phoneChanged,
    newDeviceConnected,
    securitySettingChanged,
    recoveryViewed,
    sessionRevoked,
    vaultPolicyChecked,
    // Written by the sign-in gate; a build that does not know them reads a setting change.
    signInBlocked,
    walletLocked,
    walletRestored,
};

QString verificationStatusName(ZarnVerificationStatus status);
QString securityEventTypeName(ZarnSecurityEventType type);

// Reading follows one rule for every record: a missing or null key takes its
// default, a value of the wrong JSON type throws nlohmann::json::type_error.
struct ZarnTwoFactorConfig {
    bool smsProtectionEnabled = false;
    bool totpEnabled = false;
    // The JSON from toJson() includes this, so that text has to be handled as a secret as well.
    std::optional<QString> totpSecretBase32;
    bool passkeyConfigured = false;
    bool hardwareKeyConfigured = false;

    // The flag has no "unchanged" value and must be given on each call. An empty secret keeps the
    // old one; removal needs the clear flag, which also wins over a new secret.
    ZarnTwoFactorConfig copyWith(bool totpEnabled, std::optional<QString> totpSecretBase32 = std::nullopt,
                                 bool clearTotpSecret = false) const;
    nlohmann::ordered_json toJson() const;
    static ZarnTwoFactorConfig fromJson(const nlohmann::json &json);
    bool operator==(const ZarnTwoFactorConfig &) const = default;
};

struct ZarnDeviceSession {
    QString sessionId = QStringLiteral("local-session");
    QString deviceName = QStringLiteral("Bu Cihaz");
    QString osName = QStringLiteral("Unknown OS");
    DemoTime lastSeenAt;
    bool isCurrent = false;
    bool active = true;
    bool remoteRevocationSupported = true;

    // An empty time keeps the stored lastSeenAt.
    ZarnDeviceSession copyWith(bool active, std::optional<DemoTime> lastSeenAt = std::nullopt) const;
    nlohmann::ordered_json toJson() const;
    // The given time is used when lastSeenAt is missing or is text that does not parse.
    static ZarnDeviceSession fromJson(const nlohmann::json &json, DemoTime now);
    bool operator==(const ZarnDeviceSession &) const = default;
};

struct ZarnSecurityEvent {
    QString id = QStringLiteral("evt");
    // Also what an unknown stored type name reads as, which is why fromJson() leaves it untouched
    // when no name matches.
    ZarnSecurityEventType type = ZarnSecurityEventType::securitySettingChanged;
    QString title = QStringLiteral("Güvenlik Olayı");
    QString summary;
    DemoTime timestamp;
    QString deviceLabel = QStringLiteral("Yerel Cihaz");

    nlohmann::ordered_json toJson() const;
    static ZarnSecurityEvent fromJson(const nlohmann::json &json, DemoTime now);
    bool operator==(const ZarnSecurityEvent &) const = default;
};

struct ZarnSecurityNotification {
    QString id = QStringLiteral("notif");
    QString category = QStringLiteral("security");
    QString message;
    DemoTime timestamp;
    bool read = false;

    nlohmann::ordered_json toJson() const;
    static ZarnSecurityNotification fromJson(const nlohmann::json &json, DemoTime now);
    bool operator==(const ZarnSecurityNotification &) const = default;
};

// One account's security record. Immutable by convention: every change is a copy.
struct ZarnAccountProfile {
    QString accountId = QStringLiteral("ZARN-ACC-LOCAL");
    QString username = QStringLiteral("ZARN Kullanıcısı");
    std::optional<QString> avatarTag;
    DemoTime createdAt;
    std::optional<QString> email;
    ZarnVerificationStatus emailStatus = ZarnVerificationStatus::none;
    // Not covered by Changes, like the other e-mail and phone fields; copyWith() carries it over.
    std::optional<QString> pendingEmail;
    QString phoneCountryCode = QStringLiteral("+90");
    std::optional<QString> phoneNumber;
    ZarnVerificationStatus phoneStatus = ZarnVerificationStatus::none;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> birthDateIso;
    bool isDemoSyntheticAccount = false;
    bool biometricEnabled = false;
    bool recoveryBackupConfirmed = false;
    bool securityNotificationsEnabled = true;
    ZarnTwoFactorConfig twoFactor;
    QList<ZarnDeviceSession> sessions;
    QList<ZarnSecurityEvent> securityHistory;     // newest first, at most 100
    QList<ZarnSecurityNotification> notifications; // newest first, at most 50

    static constexpr int kMaxHistory = 100;
    static constexpr int kMaxNotifications = 50;

    // Null for a blank number; else the country code and the number's digits.
    std::optional<QString> fullPhoneE164() const;

    // A set of edits for copyWith(): what is left empty stays as it was, so a caller names just
    // the fields it means to change.
    struct Changes {
        std::optional<QString> username;
        std::optional<QString> avatarTag;
        std::optional<QString> firstName;
        std::optional<QString> lastName;
        std::optional<QString> birthDateIso;
        std::optional<bool> biometricEnabled;
        std::optional<bool> recoveryBackupConfirmed;
        std::optional<bool> securityNotificationsEnabled;
        std::optional<ZarnTwoFactorConfig> twoFactor;
        std::optional<QList<ZarnDeviceSession>> sessions;
        std::optional<QList<ZarnSecurityEvent>> securityHistory;
        std::optional<QList<ZarnSecurityNotification>> notifications;
        // Needed because an empty optional above already means "unchanged". They exist for the
        // four text fields that may be absent from a profile and can be edited through this set.
        bool clearAvatar = false;
        bool clearFirstName = false;
        bool clearLastName = false;
        bool clearBirthDate = false;
    };
    ZarnAccountProfile copyWith(const Changes &changes) const;

    // The 21 keys in field order; date-times as local ISO text.
    nlohmann::ordered_json toJson() const;
    // Throws nlohmann::json exceptions for a value of the wrong type.
    static ZarnAccountProfile fromJson(const nlohmann::json &json, DemoTime now);

    // Compares the nested lists too, order included.
    bool operator==(const ZarnAccountProfile &) const = default;
};

} // namespace zarn
