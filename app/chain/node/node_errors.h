#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace zarn {

// Errors of the own-node client, the reference ledger and the receipt guards. The
// text form (what() / text()) is the bare message unless a kind says otherwise.
class NodeError : public std::runtime_error {
public:
    explicit NodeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }
    virtual QString text() const { return m_message; }

private:
    QString m_message;
};

// A refusal: endpoint, chain identity, height, ledger rule.
class NodeStateError : public NodeError {
public:
    using NodeError::NodeError;
};

// Malformed input or reply.
class NodeFormatError : public NodeError {
public:
    using NodeError::NodeError;
};

// A value outside its allowed range.
class NodeArgumentError : public NodeError {
public:
    using NodeError::NodeError;
};

// A status other than 200; the message is "RPC_HTTP_<status>".
class NodeHttpError : public NodeError {
public:
    NodeHttpError(const QString &message, QUrl uri) : NodeError(message), m_uri(std::move(uri)) {}
    const QUrl &uri() const { return m_uri; }

private:
    QUrl m_uri;
};

// One step of an exchange exceeded its limit.
class NodeTimeoutError : public NodeError {
public:
    using NodeError::NodeError;
};

// Raised by the coalescer while its circuit is open.
class StaleDataRejectedException : public NodeError {
public:
    explicit StaleDataRejectedException(const QString &code) : NodeError(code) {}
    const QString &code() const { return message(); }
    QString text() const override { return QStringLiteral("StaleDataRejectedException(%1)").arg(message()); }
};

// Text form of any error that reaches a caller as a message.
QString nodeErrorText(const std::exception &error);

} // namespace zarn
