/*
 * Gives each kind of rejected reply its own exception type, so callers can catch one kind or the
 * common base. The base keeps the message apart from the prefixed text that what() and text()
 * return.
 */
#pragma once

#include <QString>

#include <stdexcept>

namespace zarn {

// Typed errors of the public-chain reply guards. what() is the text form: a fixed
// prefix followed by the message.
class PublicChainGuardException : public std::runtime_error {
public:
    // The base class is initialised before m_message, so message is read for the prefixed text
    // before it is moved from.
    PublicChainGuardException(const QString &prefix, QString message)
        : std::runtime_error((prefix + message).toStdString()), m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString text() const { return QString::fromStdString(what()); }

private:
    QString m_message;
};

#define ZARN_GUARD_EXCEPTION(Name, Prefix)                                                      \
    class Name : public PublicChainGuardException {                                             \
    public:                                                                                     \
        explicit Name(QString message) : PublicChainGuardException(QStringLiteral(Prefix), std::move(message)) {} \
    };

// With the message "HTTPS required", message() returns just that and text() returns "RPC endpoint
// rejected: HTTPS required".
ZARN_GUARD_EXCEPTION(RpcEndpointException, "RPC endpoint rejected: ")
ZARN_GUARD_EXCEPTION(RpcHostAllowlistException, "RPC host rejected: ")
ZARN_GUARD_EXCEPTION(JsonRpcResponseException, "JSON-RPC response rejected: ")
ZARN_GUARD_EXCEPTION(RpcBalanceException, "RPC balance rejected: ")
ZARN_GUARD_EXCEPTION(BitcoinBalanceException, "Bitcoin balance rejected: ")
// The status text is the whole message.
ZARN_GUARD_EXCEPTION(RpcHttpStatusException, "")

#undef ZARN_GUARD_EXCEPTION

class RpcResponseTooLargeException : public PublicChainGuardException {
public:
    // The sentence is passed as the prefix, so it appears in text() and what() while message() is
    // empty.
    RpcResponseTooLargeException() : PublicChainGuardException(QStringLiteral("RPC response exceeds the permitted size."), QString()) {}
};

} // namespace zarn
