/*
 * Derives Ed25519 key nodes from a seed by chained HMAC-SHA512. derivePath turns the path text
 * into indexes, and derive builds the master node from the seed, then replaces it with one child
 * per index in path order. Master and child nodes come out of the same HMAC helper, so the chain
 * code of one step keys the next. Nothing is kept between calls, and bad input or a library
 * failure ends in an exception.
 */
#include "wallet/keys/slip10.h"

#include "wallet/keys/key_errors.h"

#include <QStringList>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace zarn {
namespace {

// HMAC-SHA512 whose 64-byte output is split into key (left) and chain code (right).
ZarnSlip10Node hmacNode(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    // HMAC is not told the buffer size and writes the full SHA-512 output, so this must hold 64
    // bytes.
    SecretBytes out(64);
    unsigned int len = 0;
    if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) || len != 64)
        throw KeyStateError(QStringLiteral("SLIP10_LIBRARY_FAILURE"));
    return {SecretBytes(out.span().first(32)), SecretBytes(out.span().last(32))};
}

// Spelled as single characters because the array size becomes the HMAC key length: a string
// literal would add a terminating zero and change every derived key.
const std::uint8_t kCurveKey[] = {'e', 'd', '2', '5', '5', '1', '9', ' ', 's', 'e', 'e', 'd'};

} // namespace

std::vector<std::uint32_t> ZarnSlip10::parsePath(const QString &path)
{
    const auto invalid = [&]() { return KeyFormatError(QStringLiteral("INVALID_DERIVATION_PATH")); };
    const QStringList parts = path.trimmed().split(QLatin1Char('/'));
    // An empty path splits into one empty part and fails here. "m" alone passes and gives no
    // indexes, so derivePath then returns the master node.
    if (parts.isEmpty() || parts.front() != QLatin1String("m"))
        throw invalid();
    std::vector<std::uint32_t> indexes;
    indexes.reserve(static_cast<std::size_t>(parts.size() - 1));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part.size() < 2)
            throw invalid();
        const QChar mark = part.back();
        if (mark != QLatin1Char('\'') && mark != QLatin1Char('h') && mark != QLatin1Char('H'))
            throw invalid();
        // Ten digits reach at most 9999999999, so the 64-bit sum below cannot overflow before the
        // range check.
        const QStringView digits = QStringView(part).chopped(1);
        // Digits only: no sign, no blank, no leading zero (one index, one spelling).
        if (digits.size() > 10 || (digits.size() > 1 && digits.front() == QLatin1Char('0')))
            throw invalid();
        std::uint64_t value = 0;
        for (QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                throw invalid();
            value = value * 10 + static_cast<std::uint64_t>(c.unicode() - '0');
        }
        if (value >= kHardened)
            throw invalid();
        // 44' becomes 0x8000002C. The range check keeps the top bit free, otherwise 2147483648
        // would end up as the same index as 0.
        indexes.push_back(static_cast<std::uint32_t>(value) | kHardened);
    }
    return indexes;
}

ZarnSlip10Node ZarnSlip10::masterNode(std::span<const std::uint8_t> seed)
{
    if (seed.empty())
        throw KeyArgumentError(QStringLiteral("SLIP10_EMPTY_SEED"));
    return hmacNode(kCurveKey, seed);
}

ZarnSlip10Node ZarnSlip10::childNode(const ZarnSlip10Node &parent, std::uint32_t index)
{
    if ((index & kHardened) == 0)
        throw KeyArgumentError(QStringLiteral("SLIP10_ED25519_HARDENED_ONLY"));
    // The copy below reads exactly 32 bytes from the parent key, whatever its size.
    if (parent.privateKey.size() != 32 || parent.chainCode.size() != 32)
        throw KeyArgumentError(QStringLiteral("SLIP10_NODE_INVALID"));
    // 0x00 ‖ parent key ‖ index (big-endian), keyed by the parent's chain code.
    SecretBytes data(1 + 32 + 4);
    std::memcpy(data.data() + 1, parent.privateKey.data(), 32);
    data.data()[33] = static_cast<std::uint8_t>(index >> 24);
    data.data()[34] = static_cast<std::uint8_t>(index >> 16);
    data.data()[35] = static_cast<std::uint8_t>(index >> 8);
    data.data()[36] = static_cast<std::uint8_t>(index);
    return hmacNode(parent.chainCode, data);
}

ZarnSlip10Node ZarnSlip10::derive(std::span<const std::uint8_t> seed, std::span<const std::uint32_t> indexes)
{
    ZarnSlip10Node node = masterNode(seed);
    for (std::uint32_t index : indexes)
        node = childNode(node, index);
    return node;
}

ZarnSlip10Node ZarnSlip10::derivePath(std::span<const std::uint8_t> seed, const QString &path)
{
    const auto indexes = parsePath(path);
    return derive(seed, indexes);
}

} // namespace zarn
