#pragma once

#include <QString>

#include <functional>
#include <type_traits>

#include <qcoro/qcorotask.h>

class QWidget;

namespace zarn {

// The vault gate's approval dialog: true when the user approved.
using ZarnConfirm = std::function<QCoro::Task<bool>(QString title, QString message)>;
// Locks the vault and returns to the sign-in screen. A lock the user did not ask for
// passes its reason (a Turkish source text), and may pass a note of what it cut short (a
// send whose outcome is not known): the sign-in screen says both until the user acts.
// Callable with or without them; made from a function of none, one or both.
class ZarnOnLock {
public:
    ZarnOnLock() = default;
    template<typename F>
        requires std::is_invocable_v<F &, QString, QString>
    ZarnOnLock(F lock) : m_lock(std::move(lock))
    {
    }
    template<typename F>
        requires(std::is_invocable_v<F &, QString> && !std::is_invocable_v<F &, QString, QString>)
    ZarnOnLock(F lock) : m_lock([lock = std::move(lock)](QString reason, QString) mutable { lock(std::move(reason)); })
    {
    }
    template<typename F>
        requires(std::is_invocable_v<F &> && !std::is_invocable_v<F &, QString>)
    ZarnOnLock(F lock) : m_lock([lock = std::move(lock)](QString, QString) mutable { lock(); })
    {
    }
    void operator()(QString reason = {}, QString note = {}) const
    {
        if (m_lock)
            m_lock(std::move(reason), std::move(note));
    }
    explicit operator bool() const { return static_cast<bool>(m_lock); }

private:
    std::function<void(QString, QString)> m_lock;
};
// A short message to the user.
using ZarnNotify = std::function<void(QString message)>;

} // namespace zarn
