#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace zarn {

class RandomSourceException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secure random bytes. Callers that make keys or phrases ask healthCheck() first
// and refuse when it fails (fail closed).
class RandomSource {
public:
    virtual ~RandomSource() = default;

    // Fills the buffer completely or returns false.
    virtual bool fill(std::span<std::uint8_t> out) = 0;
    virtual bool healthCheck();

    // Throws RandomSourceException when the source fails.
    QByteArray bytes(int count);
    std::uint32_t uniform(std::uint32_t upperExclusive);
};

// The kernel's generator (getrandom). The process's source: the library's own
// generator costs about 2 MB and 2 ms to set up, which start-up pays only to check it.
class SystemRandomSource final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override;
};

} // namespace zarn
