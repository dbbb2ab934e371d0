#include "engine/message_channel.h"

#include <qcoro/qcorotimer.h>

namespace zarn::engine {
namespace {

BinaryMessenger *&current()
{
    static BinaryMessenger *messenger = nullptr;
    return messenger;
}

} // namespace

void BinaryMessenger::setHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_handlers[channel] = std::make_shared<MethodHandler>(std::move(handler));
    else
        m_handlers.erase(channel);
}

bool BinaryMessenger::hasHandler(const QString &channel) const { return m_handlers.count(channel) != 0; }

QCoro::Task<MethodResult> BinaryMessenger::send(QString channel, MethodCall call)
{
    // Hold the handler, not the map entry: a handler may replace itself while running.
    auto it = m_handlers.find(channel);
    std::shared_ptr<MethodHandler> handler = it == m_handlers.end() ? nullptr : it->second;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!handler)
        co_return MethodResult::notImplemented();
    co_return co_await (*handler)(std::move(call));
}

BinaryMessenger &defaultMessenger()
{
    static BinaryMessenger standalone;
    return current() ? *current() : standalone;
}

void setDefaultMessenger(BinaryMessenger *messenger) { current() = messenger; }

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    BinaryMessenger &m = messenger();
    const QString name = m_name;
    co_return co_await m.send(name, MethodCall{std::move(method), std::move(arguments)});
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const { messenger().setHandler(m_name, std::move(handler)); }

} // namespace zarn::engine
