#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zarn {

// A buffer of secret bytes (seed, private key, entropy) of a fixed size that is
// overwritten with zeros when it is wiped, reassigned or destroyed. Every copy
// is a buffer of its own that cleans up after itself.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    static SecretBytes fromByteArray(const QByteArray &bytes);

    SecretBytes(const SecretBytes &other);
    SecretBytes &operator=(const SecretBytes &other);
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    ~SecretBytes();

    std::uint8_t *data() { return m_data.get(); }
    const std::uint8_t *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::span<std::uint8_t> span() { return {m_data.get(), m_size}; }
    std::span<const std::uint8_t> span() const { return {m_data.get(), m_size}; }
    operator std::span<const std::uint8_t>() const { return span(); }

    // Zeros every byte; the size stays.
    void wipe();
    bool isAllZero() const;
    // A plain copy for an API that needs one; the caller must clean it up.
    QByteArray toByteArray() const;

    friend bool operator==(const SecretBytes &a, const SecretBytes &b);

private:
    void release();

    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
};

// Overwrites a plain byte array that held secret material (when no other copy shares it) and empties it.
void cleanseByteArray(QByteArray &bytes);

} // namespace zarn
