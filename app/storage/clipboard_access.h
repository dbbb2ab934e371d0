#pragma once

#include <QString>

#include <functional>

namespace zarn {

// Plain-text clipboard as the multichain screens use it; tests hand in their own.
struct ZarnClipboardAccess {
    std::function<QString()> readText;
    std::function<void(const QString &)> writeText;

    // The system clipboard of the running application.
    static ZarnClipboardAccess system();
};

} // namespace zarn
