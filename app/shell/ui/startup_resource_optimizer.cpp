/*
 * Caps Qt's pixmap cache: 50,331,648 bytes become 49,152 kilobytes; exceptions are swallowed.
 */
#include "shell/ui/startup_resource_optimizer.h"

#include <QPixmapCache>

namespace zarn {

void ZarnStartupResourceOptimizer::applyStartupBudget()
{
    try {
        QPixmapCache::setCacheLimit(kMaxBytes / 1024); // kilobytes
    } catch (...) {
    }
}

} // namespace zarn
