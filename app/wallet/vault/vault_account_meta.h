#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace zarn {

// One entry of the accounts registry on this device.
struct VaultAccountMeta {
    QString accountId;
    QString username;
    std::optional<QString> email;
    QDateTime createdAt; // local time

    // Keys in the order "accountId", "username", "email", "createdAt".
    nlohmann::ordered_json toJson() const;
    // Throws nlohmann::json::type_error for a value of the wrong JSON type.
    static VaultAccountMeta fromJson(const nlohmann::json &json);

    // Local date-time without zone designator, with milliseconds.
    static QString formatLocalDateTime(const QDateTime &local);
    static std::optional<QDateTime> parseLocalDateTime(const QString &text);

    bool operator==(const VaultAccountMeta &other) const = default;
};

} // namespace zarn
