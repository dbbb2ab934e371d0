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
    // Look the handler up on the delivery turn, so a plug-in registered in the same
    // turn as the call is found; hold it, not the map entry, since a handler may
    // replace itself while running.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    auto it = m_handlers.find(channel);
    std::shared_ptr<MethodHandler> handler = it == m_handlers.end() ? nullptr : it->second;
    if (!handler)
        co_return MethodResult::notImplemented();
    // Named task: GCC 12 destroys temporaries inside a co_await operand twice.
    auto task = (*handler)(std::move(call));
    co_return co_await std::move(task);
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
    MethodCall call{std::move(method), std::move(arguments)};
    auto task = m.send(name, std::move(call));
    co_return co_await std::move(task);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const { messenger().setHandler(m_name, std::move(handler)); }

} // namespace zarn::engine
