/*
 * Converts an account record to and from JSON, including its creation time as text. toJson writes
 * one fixed local format, while fromJson reads through a parser that accepts several, and replaces
 * missing values with defaults.
 */
#include "wallet/vault/vault_account_meta.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QRegularExpression>

namespace zarn {
namespace {

QString fromStd(const std::string &s) { return QString::fromStdString(s); }

} // namespace

nlohmann::ordered_json VaultAccountMeta::toJson() const
{
    nlohmann::ordered_json j;
    j["accountId"] = accountId.toStdString();
    j["username"] = username.toStdString();
    // The key is written even without an email, as null, which fromJson reads back as no email.
    j["email"] = email ? nlohmann::ordered_json(email->toStdString()) : nlohmann::ordered_json(nullptr);
    j["createdAt"] = formatLocalDateTime(createdAt).toStdString();
    return j;
}

VaultAccountMeta VaultAccountMeta::fromJson(const nlohmann::json &json)
{
    VaultAccountMeta meta;
    // get<std::string>() raises a type_error for any other JSON type.
    meta.accountId = json.contains("accountId") && !json["accountId"].is_null() ? fromStd(json["accountId"].get<std::string>())
                                                                                : QStringLiteral("default");
    meta.username = json.contains("username") && !json["username"].is_null() ? fromStd(json["username"].get<std::string>())
                                                                              : QStringLiteral("ZARN Hesabı");
    if (json.contains("email") && !json["email"].is_null())
        meta.email = fromStd(json["email"].get<std::string>());
    std::optional<QDateTime> created;
    if (json.contains("createdAt") && !json["createdAt"].is_null())
        created = parseLocalDateTime(fromStd(json["createdAt"].get<std::string>()));
    // A missing, null or unreadable time falls back to the present moment. A value that is not a
    // string has already thrown above.
    meta.createdAt = created ? *created : Platform::clock().nowUtc().toLocalTime();
    return meta;
}

QString VaultAccountMeta::formatLocalDateTime(const QDateTime &local)
{
    // QDateTime holds milliseconds only, so the microsecond digits are always zero
    // and never written.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> VaultAccountMeta::parseLocalDateTime(const QString &text)
{
    // Groups 1 to 3 are the date, 4 and 5 hours and minutes, 6 seconds, 7 the fraction and 8 the
    // zone. The last three are optional.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QString frac = m.captured(7);
    // Pads on the right, then cuts to three digits without rounding: "5" gives 500 ms, "123987"
    // gives 123 ms.
    const int ms = frac.isEmpty() ? 0 : frac.leftJustified(3, QLatin1Char('0')).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), ms);
    // The pattern checks digits only, so a date such as 2023-02-30 matches and is rejected here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // Offset in seconds: "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-0300" gives -10800.
        // "Z" keeps 0.
        offset = (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

} // namespace zarn
