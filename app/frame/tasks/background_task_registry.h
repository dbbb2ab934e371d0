#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace zarn {

// Named cancel callbacks of running background tasks; one registry per owner.
class ZarnBackgroundTaskRegistry {
public:
    using Cancel = std::function<void()>;

    // Cancels the task already held under the name, then holds the new one.
    void registerTask(const QString &name, Cancel cancel);
    bool cancel(const QString &name);
    int cancelAll();

    bool contains(const QString &name) const;
    int cancellations() const { return m_cancellations; }

private:
    std::vector<std::pair<QString, Cancel>> m_tasks; // insertion order
    int m_cancellations = 0;
};

} // namespace zarn
