#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn::engine {

// Named message channels between the module and the native plug-ins. Calls are
// asynchronous method calls with JSON-like arguments (QVariant maps, lists, text,
// numbers, bytes); the messenger copies every message, so neither side keeps a
// reference to the other's data.
struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::Success;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodResult success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}, {}}; }
    static MethodResult error(QString code, QString message = {}, QVariant details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResult notImplemented() { return {Kind::NotImplemented, {}, {}, {}, {}}; }
    bool isSuccess() const { return kind == Kind::Success; }
};

using MethodHandler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

class BinaryMessenger {
public:
    // Registers (or with an empty handler removes) the handler of a channel.
    void setHandler(const QString &channel, MethodHandler handler);
    bool hasHandler(const QString &channel) const;
    // Delivers on a later turn of the event loop, as a platform channel does. A channel
    // without a handler answers NotImplemented (the plug-in is missing).
    QCoro::Task<MethodResult> send(QString channel, MethodCall call);

private:
    std::map<QString, std::shared_ptr<MethodHandler>> m_handlers;
};

// The messenger of the running engine; a standalone one exists for tests and
// before the engine has started.
BinaryMessenger &defaultMessenger();
void setDefaultMessenger(BinaryMessenger *messenger);

class MethodChannel {
public:
    explicit MethodChannel(QString name, BinaryMessenger *messenger = nullptr)
        : m_name(std::move(name)), m_messenger(messenger) {}

    const QString &name() const { return m_name; }
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;
    void setMethodCallHandler(MethodHandler handler) const;

private:
    BinaryMessenger &messenger() const { return m_messenger ? *m_messenger : defaultMessenger(); }
    QString m_name;
    BinaryMessenger *m_messenger;
};

} // namespace zarn::engine
