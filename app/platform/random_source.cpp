#include "platform/random_source.h"

#include <openssl/rand.h>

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

bool OpenSslRandomSource::fill(std::span<std::uint8_t> out)
{
    if (out.empty())
        return true;
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool OpenSslRandomSource::healthCheck()
{
    return RAND_status() == 1 && RandomSource::healthCheck();
}

} // namespace zarn
