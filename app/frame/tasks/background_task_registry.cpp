/*
 * Keeps cancel callbacks by name in a list. Cancelling takes the entry out, counts it and then
 * calls it; replacing a task and cancelling all of them go through that same step.
 */
#include "frame/tasks/background_task_registry.h"

#include <algorithm>

namespace zarn {

void ZarnBackgroundTaskRegistry::registerTask(const QString &name, Cancel cancel)
{
    // The parameter hides the method of the same name, hence this->.
    this->cancel(name);
    m_tasks.emplace_back(name, std::move(cancel));
}

bool ZarnBackgroundTaskRegistry::cancel(const QString &name)
{
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const auto &t) { return t.first == name; });
    if (it == m_tasks.end())
        return false;
    // Out of the table before the callback runs: it may register again.
    Cancel callback = std::move(it->second);
    m_tasks.erase(it);
    ++m_cancellations;
    if (callback)
        callback();
    return true;
}

int ZarnBackgroundTaskRegistry::cancelAll()
{
    // Callbacks may change the list, so the loop runs over copied names.
    std::vector<QString> names;
    names.reserve(m_tasks.size());
    for (const auto &t : m_tasks)
        names.push_back(t.first);
    int called = 0;
    for (const auto &name : names)
        if (cancel(name))
            ++called;
    return called;
}

bool ZarnBackgroundTaskRegistry::contains(const QString &name) const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(), [&](const auto &t) { return t.first == name; });
}

} // namespace zarn
