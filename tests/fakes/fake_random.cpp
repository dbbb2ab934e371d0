/*
 * Fills a buffer with SHA-256 digests of the seed and a running counter, so equal seeds and equal
 * call sequences give equal bytes.
 */
#include "fakes/fake_random.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace zarn::test {

bool FakeRandomSource::fill(std::span<std::uint8_t> out)
{
    if (m_failing)
        return false;
    if (m_zeros) {
        std::fill(out.begin(), out.end(), 0);
        return true;
    }
    std::size_t offset = 0;
    while (offset < out.size()) {
        std::uint8_t input[16];
        std::memcpy(input, &m_seed, 8);
        std::memcpy(input + 8, &m_counter, 8);
        ++m_counter;
        std::uint8_t digest[SHA256_DIGEST_LENGTH];
        SHA256(input, sizeof input, digest);
        // The last block is cut to fit: a 40-byte request takes 32 bytes, then 8 of the next
        // digest.
        const std::size_t n = std::min<std::size_t>(sizeof digest, out.size() - offset);
        std::memcpy(out.data() + offset, digest, n);
        offset += n;
    }
    return true;
}

} // namespace zarn::test
