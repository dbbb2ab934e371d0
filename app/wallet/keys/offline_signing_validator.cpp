/*
 * Decodes a hex PSBT into bytes and walks the key-value records after its five-byte magic. Each
 * record is a key length, key, value length and value, and a zero key length ends the map. The
 * position moves forward only after a length has been checked against the bytes left, so bad input
 * ends in a rejection code instead of a read past the end.
 */
#include "wallet/keys/offline_signing_validator.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zarn {
namespace {

nlohmann::ordered_json rejected(const char *code) { return {{"valid", false}, {"code", code}}; }

// Accepts lower-case digits only; the caller has lowered the text beforehand.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// BIP-174 compact size. Lengths are compared against what is left, never added
// to the position first: an 8-byte length near 2^64 must not wrap around.
std::optional<std::uint64_t> readCompactSize(const std::vector<std::uint8_t> &data, std::size_t &pos)
{
    if (pos >= data.size())
        return std::nullopt;
    const std::uint8_t first = data[pos];
    std::size_t width = 0;
    if (first < 0xfd) {
        ++pos;
        return first;
    }
    width = first == 0xfd ? 2 : first == 0xfe ? 4 : 8;
    if (data.size() - pos - 1 < width)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(data[pos + 1 + i]) << (8 * i);
    pos += 1 + width;
    return value;
}

} // namespace

nlohmann::ordered_json ZarnOfflineSigningValidator::parseBip174PsbtHex(const QString &text)
{
    const QString hex = text.trimmed().toLower();
    if (!hex.startsWith(QLatin1String("70736274ff")) || hex.size() % 2 != 0 || hex.size() < 24)
        return rejected(kTruncated);

    std::vector<std::uint8_t> data(static_cast<std::size_t>(hex.size() / 2));
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int hi = hexValue(hex[static_cast<qsizetype>(2 * i)].unicode());
        const int lo = hexValue(hex[static_cast<qsizetype>(2 * i + 1)].unicode());
        if (hi < 0 || lo < 0)
            return rejected(kInvalidHex);
        data[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }

    // Optional, so that a transaction version of 0 differs from having found no transaction.
    std::optional<std::uint32_t> version;
    std::uint64_t unsignedTxBytes = 0;
    std::size_t pos = 5;
    // For 70736274ff 01 00 04 02000000 00 the key length is 1, the key type 0 and the value length
    // 4, giving version 2 and 4 transaction bytes; the last 00 ends the walk.
    for (;;) {
        if (pos >= data.size())
            return rejected(kMissingUnsignedTx);
        const auto keyLength = readCompactSize(data, pos);
        if (!keyLength)
            return rejected(kTruncated);
        if (*keyLength == 0) {
            if (!version)
                return rejected(kMissingUnsignedTx);
            return {{"valid", true},
                    {"code", kParsed},
                    {"unsigned_tx_version", *version},
                    {"unsigned_tx_bytes", unsignedTxBytes},
                    {"mainnet_blocked", true}};
        }
        // The key, and the value length after it, must lie inside the data.
        if (*keyLength >= data.size() - pos)
            return rejected(kTruncated);
        const std::uint8_t keyType = data[pos];
        pos += static_cast<std::size_t>(*keyLength);
        const auto valueLength = readCompactSize(data, pos);
        if (!valueLength || *valueLength > data.size() - pos)
            return rejected(kTruncated);
        if (keyType == 0x00 && *valueLength >= 4) {
            // Little-endian; each byte is widened before the shift, since a byte of 0x80 or more
            // shifted by 24 would not fit a signed int.
            version = static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
                      static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
            unsignedTxBytes = *valueLength;
        }
        pos += static_cast<std::size_t>(*valueLength);
    }
}

} // namespace zarn
