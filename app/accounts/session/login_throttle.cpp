/*
 * Turns a count of failed sign-ins into waiting times and keeps both in the secure store.
 * failure() and success() change only the object in memory, so a caller must follow them with
 * save() for the change to outlive it. The wait is held as a UTC end time, so it keeps running
 * while the application is closed, and loading caps it again.
 */
#include "accounts/session/login_throttle.h"

#include "wallet/vault/vault_account_meta.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/bounded_json.h"

#include <algorithm>

namespace zarn {
namespace {

QDateTime now() { return Platform::clock().nowUtc(); }

} // namespace

// Each member is read on its own: one that is missing or of the wrong type keeps its default
// without discarding the other. A stored count of -3 becomes 0.
LoginThrottle LoginThrottle::fromJson(const nlohmann::json &json)
{
    LoginThrottle t;
    if (!json.is_object())
        return t;
    if (json.contains("failures") && json["failures"].is_number_integer()) {
        // Read as signed 64-bit first so a huge or negative count cannot overflow.
        const long long raw = json["failures"].is_number_unsigned()
            ? static_cast<long long>(std::min<unsigned long long>(json["failures"].get<unsigned long long>(), kMaxFailures))
            : json["failures"].get<long long>();
        t.failures = static_cast<int>(std::clamp<long long>(raw, 0, kMaxFailures));
    }
    if (json.contains("blockedUntil") && json["blockedUntil"].is_string()) {
        const QString text = QString::fromStdString(json["blockedUntil"].get<std::string>());
        const auto parsed = VaultAccountMeta::parseLocalDateTime(text);
        if (parsed && parsed->isValid()) {
            QDateTime until = parsed->toUTC();
            // A clock that once ran ahead must not lock sign-in for days: no block
            // lasts longer than the longest step from now.
            const QDateTime longest = now().addMSecs(kLongestBlockMs);
            if (until > longest)
                until = longest;
            t.blockedUntil = until;
        }
    }
    return t;
}

nlohmann::ordered_json LoginThrottle::toJson() const
{
    nlohmann::ordered_json j;
    j["failures"] = failures;
    j["blockedUntil"] = blockedUntil ? nlohmann::ordered_json(formatInstant(*blockedUntil).toStdString())
                                     : nlohmann::ordered_json(nullptr);
    return j;
}

QString LoginThrottle::formatInstant(const QDateTime &utc) { return utc.toUTC().toString(Qt::ISODateWithMs); }

QCoro::Task<LoginThrottle> LoginThrottle::load(SecureKeyValueStore store)
{
    const std::optional<QString> text = co_await store.read(QString::fromLatin1(kStoreKey));
    if (!text)
        co_return LoginThrottle{};
    const nlohmann::json json = parseBoundedJson<nlohmann::json>(text->toStdString());
    LoginThrottle loaded = json.is_discarded() ? LoginThrottle{} : fromJson(json);
    co_return loaded;
}

QCoro::Task<void> LoginThrottle::save(SecureKeyValueStore store) const
{
    const QString text = QString::fromStdString(toJson().dump());
    co_await store.write(QString::fromLatin1(kStoreKey), text);
}

void LoginThrottle::failure()
{
    // A failure reported during a wait is not counted, so it neither lengthens the wait nor moves
    // the count on.
    if (blocked())
        return;
    if (failures < kMaxFailures)
        ++failures;
    if (failures == 5) {
        blockedUntil = now().addSecs(30);
    } else if (failures > 5 && (failures - 5) % 3 == 0) {
        // With 8 failures k is 1 and the wait 60 s; with 11 it is 120 s; with 26 the shift gives
        // 3840 s, cut to 3600. Failures in between, such as 6 and 7, set no wait. The upper bound
        // on k keeps the shift small.
        const int k = std::clamp((failures - 5) / 3, 1, 8);
        const qint64 seconds = std::min<qint64>(30LL << k, kLongestBlockMs / 1000);
        blockedUntil = now().addSecs(seconds);
    }
}

void LoginThrottle::success()
{
    failures = 0;
    blockedUntil.reset();
}

std::chrono::milliseconds LoginThrottle::remaining() const
{
    if (!blockedUntil)
        return std::chrono::milliseconds(0);
    // Negative once the end time has passed; the line below turns that into 0, which blocked()
    // reads as free.
    const qint64 ms = now().msecsTo(*blockedUntil);
    return std::chrono::milliseconds(std::max<qint64>(ms, 0));
}

QString LoginThrottle::message() const
{
    const qint64 ms = remaining().count();
    if (ms <= 0)
        return zarnTr(QStringLiteral("Tekrar deneyebilirsiniz."));
    // The added second rounds up, so a wait never shows as 0 seconds: 29500 ms gives 30.
    return zarnTrf(QStringLiteral("Çok fazla hatalı deneme. {0} saniye bekleyin."), {QString::number(ms / 1000 + 1)});
}

QString LoginThrottle::wrongCredentialsMessage() const
{
    const qint64 ms = remaining().count();
    if (ms <= 0)
        return QStringLiteral("Kullanıcı adı veya şifre yanlış. Tekrar deneyebilirsiniz.");
    return QStringLiteral("Kullanıcı adı veya şifre yanlış. Çok fazla hatalı deneme. %1 saniye bekleyin.").arg(ms / 1000 + 1);
}

} // namespace zarn
