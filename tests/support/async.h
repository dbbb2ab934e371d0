#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include <qcoro/qcorotask.h>

namespace zarn::test {

// Runs a task to completion on a nested event loop; exceptions reach the test.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Processes events until the condition holds or the bound passes (real time, bounded).
inline bool processEventsUntil(const std::function<bool()> &condition, int maxMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > maxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace zarn::test
