#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zarn {

// A payload about to leave the wallet carried a secret; the message says which.
class OutboundQueryBlockedError : public std::logic_error {
public:
    explicit OutboundQueryBlockedError(const QString &message) : std::logic_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Run on every key-value payload just before it goes to another process or a
// server. Throws when a key is named like a private key or recovery phrase, or a
// text looks like a recovery phrase or an extended or WIF private key, at any depth
// of nested maps and lists.
class ZarnOutboundRpcQueryGuard {
public:
    static void assertSafeQueryPayload(const nlohmann::ordered_json &payload);
    static void assertSafeQueryPayload(const nlohmann::json &payload);
};

} // namespace zarn
