#include "platform/random_source.h"

#include <sys/random.h>

#include <cerrno>

#include <limits>

namespace zarn {

bool RandomSource::healthCheck()
{
    std::uint8_t probe[32] = {};
    if (!fill(probe))
        return false;
    // A source that hands back all zeros is broken, not lucky.
    for (auto b : probe)
        if (b != 0)
            return true;
    return false;
}

QByteArray RandomSource::bytes(int count)
{
    if (count < 0)
        throw RandomSourceException("negative random byte count");
    QByteArray out(count, Qt::Uninitialized);
    if (!fill({reinterpret_cast<std::uint8_t *>(out.data()), static_cast<std::size_t>(count)}))
        throw RandomSourceException("Secure random source unavailable");
    return out;
}

std::uint32_t RandomSource::uniform(std::uint32_t upperExclusive)
{
    if (upperExclusive == 0)
        throw RandomSourceException("empty random range");
    // Rejection sampling keeps the distribution exact.
    const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() - (std::numeric_limits<std::uint32_t>::max() % upperExclusive);
    for (;;) {
        std::uint32_t v = 0;
        if (!fill({reinterpret_cast<std::uint8_t *>(&v), sizeof v}))
            throw RandomSourceException("Secure random source unavailable");
        if (v < limit)
            return v % upperExclusive;
    }
}

bool SystemRandomSource::fill(std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    // A large request may come back in parts, and a signal may cut one short.
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace zarn
