/*
 * Implements an owning buffer whose contents are wiped before its memory is given back.
 * Destruction and move assignment both go through release(), and copy assignment reaches it
 * through the move. An empty buffer has a null pointer and size 0, which the copy, wipe and
 * compare steps guard against.
 */
#include "wallet/keys/secret_bytes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace zarn {

// The trailing () zeroes the new bytes, so a sized buffer never shows old heap contents.
SecretBytes::SecretBytes(std::size_t size) : m_data(size ? new std::uint8_t[size]() : nullptr), m_size(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size())
{
    if (!bytes.empty())
        std::memcpy(m_data.get(), bytes.data(), bytes.size());
}

SecretBytes SecretBytes::fromByteArray(const QByteArray &bytes)
{
    return SecretBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                     static_cast<std::size_t>(bytes.size())));
}

SecretBytes::SecretBytes(const SecretBytes &other) : SecretBytes(other.span()) {}

SecretBytes &SecretBytes::operator=(const SecretBytes &other)
{
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves the target unchanged.
        SecretBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept : m_data(std::move(other.m_data)), m_size(other.m_size)
{
    // Without this the source would report its old size over a null pointer.
    other.m_size = 0;
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        // Replacing m_data directly would free the old bytes without wiping them.
        release();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes() { release(); }

void SecretBytes::release()
{
    wipe();
    m_data.reset();
    m_size = 0;
}

void SecretBytes::wipe()
{
    // OPENSSL_cleanse is used because a plain memset just before freeing may be optimised away.
    if (m_data && m_size)
        OPENSSL_cleanse(m_data.get(), m_size);
}

bool SecretBytes::isAllZero() const
{
    // An empty buffer counts as all zero.
    return std::all_of(m_data.get(), m_data.get() + m_size, [](std::uint8_t b) { return b == 0; });
}

QByteArray SecretBytes::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char *>(m_data.get()), static_cast<qsizetype>(m_size));
}

bool operator==(const SecretBytes &a, const SecretBytes &b)
{
    // CRYPTO_memcmp takes the same time wherever the bytes differ; only a size mismatch returns
    // early.
    return a.m_size == b.m_size && (a.m_size == 0 || CRYPTO_memcmp(a.m_data.get(), b.m_data.get(), a.m_size) == 0);
}

// Calling data() on a shared array would detach it and wipe a fresh copy, so isDetached() is
// tested first.
void cleanseByteArray(QByteArray &bytes)
{
    // A shared buffer still belongs to another holder; only the last one is overwritten.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace zarn
