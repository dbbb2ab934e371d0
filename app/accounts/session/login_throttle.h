#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "wallet/store/secure_key_value_store.h"

namespace zarn {

// Counts failed sign-ins and imposes growing waits: 30 s at the fifth failure, then
// doubling at every third further failure up to one hour. Time comes from the
// platform clock.
class LoginThrottle {
public:
    static constexpr const char *kStoreKey = "zarn_x_demo_throttle_v23";
    static constexpr int kMaxFailures = 100000;
    static constexpr qint64 kLongestBlockMs = 3600 * 1000;

    int failures = 0;
    std::optional<QDateTime> blockedUntil; // UTC

    static LoginThrottle fromJson(const nlohmann::json &json);
    nlohmann::ordered_json toJson() const;

    void failure();
    void success();

    std::chrono::milliseconds remaining() const;
    bool blocked() const { return remaining().count() > 0; }
    QString message() const;
    // After a wrong password: what went wrong and when to try again, as one Turkish
    // source sentence (translated where it is shown, so each language orders it).
    QString wrongCredentialsMessage() const;

    static QString formatInstant(const QDateTime &utc);

    // The record under kStoreKey: absent or unreadable JSON gives a fresh throttle;
    // store errors reach the caller (a throttle that cannot be read must not
    // silently reset the count).
    static QCoro::Task<LoginThrottle> load(SecureKeyValueStore store);
    QCoro::Task<void> save(SecureKeyValueStore store) const;
};

} // namespace zarn
