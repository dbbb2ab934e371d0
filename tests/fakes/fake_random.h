#pragma once

#include "platform/random_source.h"

#include <cstdint>

namespace zarn::test {

// Deterministic bytes (SHA-256 counter stream over a seed) with switches for failure.
class FakeRandomSource final : public RandomSource {
public:
    explicit FakeRandomSource(std::uint64_t seed = 1) : m_seed(seed) {}

    bool fill(std::span<std::uint8_t> out) override;
    bool healthCheck() override { return m_healthy && RandomSource::healthCheck(); }

    void setFailing(bool failing) { m_failing = failing; }
    void setHealthy(bool healthy) { m_healthy = healthy; }
    // Returns zeros (a broken source that still "succeeds").
    void setZeros(bool zeros) { m_zeros = zeros; }

private:
    std::uint64_t m_seed;
    std::uint64_t m_counter = 0;
    bool m_failing = false;
    bool m_healthy = true;
    bool m_zeros = false;
};

} // namespace zarn::test
