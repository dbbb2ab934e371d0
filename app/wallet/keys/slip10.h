#pragma once

#include "wallet/keys/secret_bytes.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace zarn {

// One node of an Ed25519 key tree: the 32-byte private key (an Ed25519 private
// seed) and the 32-byte chain code.
struct ZarnSlip10Node {
    SecretBytes privateKey;
    SecretBytes chainCode;
};

// SLIP-10 key derivation for Ed25519. The curve allows hardened children only.
// Plain functions without state; cheap enough for the UI thread.
class ZarnSlip10 {
public:
    static constexpr std::uint32_t kHardened = 0x80000000u;

    // "m/44'/9999'/0'/0'" (also "h" or "H" for hardened) → child indexes with the
    // hardened bit set. Throws KeyFormatError for anything else, including a
    // level that is not hardened or an index of 2^31 or more.
    static std::vector<std::uint32_t> parsePath(const QString &path);

    // Throws KeyArgumentError for an empty seed.
    static ZarnSlip10Node masterNode(std::span<const std::uint8_t> seed);
    // Throws KeyArgumentError for an index without the hardened bit.
    static ZarnSlip10Node childNode(const ZarnSlip10Node &parent, std::uint32_t index);
    static ZarnSlip10Node derive(std::span<const std::uint8_t> seed, std::span<const std::uint32_t> indexes);
    static ZarnSlip10Node derivePath(std::span<const std::uint8_t> seed, const QString &path);
};

} // namespace zarn
