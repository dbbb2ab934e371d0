#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace zarn {

// Pre-check of a pasted partially signed Bitcoin transaction (BIP-174) in hex:
// walks the global map to its separator and reports the global unsigned
// transaction's version and length. Signs nothing; main-network use is always
// reported as blocked.
class ZarnOfflineSigningValidator {
public:
    static constexpr const char kParsed[] = "PSBT_BIP174_PARSED_VERIFIED";
    static constexpr const char kTruncated[] = "PSBT_TRUNCATED_OR_MALFORMED_BINARY_REJECTED";
    static constexpr const char kInvalidHex[] = "PSBT_INVALID_HEX_REJECTED";
    static constexpr const char kMissingUnsignedTx[] = "PSBT_MISSING_GLOBAL_UNSIGNED_TX_REJECTED";

    // {"valid", "code"} and, on success, "unsigned_tx_version", "unsigned_tx_bytes",
    // "mainnet_blocked". Never throws.
    static nlohmann::ordered_json parseBip174PsbtHex(const QString &text);
};

} // namespace zarn
