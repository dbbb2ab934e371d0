#pragma once

namespace zarn {

// The decoded-image budget at start-up: 48 MiB in Qt's pixmap cache. Qt limits the
// cache by size only; there is no entry count to set.
class ZarnStartupResourceOptimizer {
public:
    static constexpr int kMaxImages = 120;
    static constexpr int kMaxBytes = 50'331'648;

    static void applyStartupBudget();
};

} // namespace zarn
