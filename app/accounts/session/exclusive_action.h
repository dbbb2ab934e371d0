#pragma once

// The busy protocol of the second-factor page controllers for one service call.
#include <QPointer>

#include <exception>
#include <utility>

#include <qcoro/qcorotask.h>

namespace zarn {

// Nothing starts while the controller is busy; busy is raised around the call; the answer
// reaches `apply` only while the controller still exists; a failed call changes nothing
// but busy. `start` is called once busy is raised and returns the call's task.
template <typename Controller, typename Start, typename Apply>
QCoro::Task<void> runExclusive(Controller *controller, bool busy, void (Controller::*setBusy)(bool), Start start,
                               Apply apply)
{
    if (busy)
        co_return;
    QPointer<Controller> self(controller);
    (controller->*setBusy)(true);
    try {
        auto call = start();
        auto answer = co_await std::move(call);
        if (!self)
            co_return;
        apply(std::move(answer));
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    (controller->*setBusy)(false);
}

} // namespace zarn
