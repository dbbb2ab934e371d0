/*
 * Feeds hand-built PSBT hex strings to the offline signing pre-check and compares the JSON report
 * it returns. A table pairs an input text with an expected result code and, for accepted inputs,
 * with the version and byte count of the unsigned transaction; one loop runs the table. Accepted
 * reports are compared as a whole, while refused ones must carry nothing beyond the verdict and
 * the code.
 */
#include "wallet/keys/offline_signing_validator.h"

#include <QString>

#include <gtest/gtest.h>

namespace zarn {
namespace {

const std::string kMagic = "70736274ff";
// Global unsigned transaction entry: key length 1, key type 0x00, value length, value.
std::string unsignedTx(const std::string &value, const std::string &length) { return "0100" + length + value; }

TEST(KeysOfflineSigning, PsbtPreCheck)
{
    const std::string v2 = "02000000";
    // The version is four little-endian bytes, so 01000000 reads as 1. With 252 zero bytes behind
    // it the value needs the longer length form fd0001: marker FD, then 00 01 little-endian,
    // 0x0100 = 256.
    std::string big = "01000000" + std::string(2 * 252, '0'); // 256 bytes
    const std::string truncated = ZarnOfflineSigningValidator::kTruncated;
    const std::string invalidHex = ZarnOfflineSigningValidator::kInvalidHex;
    const std::string missing = ZarnOfflineSigningValidator::kMissingUnsignedTx;
    struct Case {
        const char *name;
        std::string text;
        std::string code;
        std::uint32_t version = 0;
        std::uint64_t bytes = 0;
    };
    // The huge lengths aim at position arithmetic that wraps. In the last row but one the value
    // would start at byte 16 (magic 5, key part 2, length field 9), and 16 + (2^64 - 12) wraps to
    // 4, which lies inside the buffer; truncation must still be reported. The plus sign, blank and
    // non-Latin rows insert two characters, so the digit count stays even and the digit check
    // answers, not the length check.
    const std::vector<Case> cases = {
        {"minimal", kMagic + unsignedTx(v2, "04") + "00", ZarnOfflineSigningValidator::kParsed, 2, 4},
        {"upper case and blanks", "  7073627" "4FF0100040200000000\n", ZarnOfflineSigningValidator::kParsed, 2, 4},
        {"largest version", kMagic + unsignedTx("ffffffff", "04") + "00", ZarnOfflineSigningValidator::kParsed, 0xffffffffu, 4},
        {"253 bytes or more behind 0xFD", kMagic + unsignedTx(big, "fd0001") + "00", ZarnOfflineSigningValidator::kParsed, 1, 256},
        {"other entries before and after", kMagic + "02aabb03112233" + unsignedTx(v2 + "ffff", "06") + "01fc00" + "00", ZarnOfflineSigningValidator::kParsed, 2, 6},
        {"later unsigned transaction replaces the first", kMagic + unsignedTx("01000000", "04") + unsignedTx("03000000aa", "05") + "00", ZarnOfflineSigningValidator::kParsed, 3, 5},
        {"three-byte value ignored", kMagic + unsignedTx("020000", "03") + "00", missing},
        {"three-byte value then a real one", kMagic + unsignedTx("020000", "03") + unsignedTx(v2, "04") + "00", ZarnOfflineSigningValidator::kParsed, 2, 4},
        {"separator only (too short)", kMagic + "00", truncated},
        {"23 digits", (kMagic + unsignedTx(v2, "04") + "00").substr(0, 23), truncated},
        {"odd length", kMagic + unsignedTx(v2, "04") + "000", truncated},
        {"wrong magic", "70736274fe" + unsignedTx(v2, "04") + "00", truncated},
        {"no separator, no transaction", kMagic + "0101010a" + "01020100", missing},
        {"no separator after the transaction", kMagic + unsignedTx(v2, "04"), missing},
        {"plus sign and digit", kMagic + unsignedTx(v2, "04") + "+1" + "00", invalidHex},
        {"blank and digit", kMagic + unsignedTx(v2, "04") + " 1" + "00", invalidHex},
        {"non-Latin digit", kMagic + unsignedTx(v2, "04") + "\xd9\xa1" "0" + "00", invalidHex},
        {"key runs past the end", kMagic + "0f" + "00112233445566", truncated},
        {"key ends at the end", kMagic + "07" + "00112233445566", truncated},
        {"value runs past the end", kMagic + "0100" + "08" + v2 + "000000", truncated},
        {"compact size cut short", kMagic + "0100" + "fe0100" , truncated},
        {"key length 2^64-1", kMagic + "ffffffffffffffffff" + "00" + "0000", truncated},
        {"key length 2^64-8", kMagic + "fff8ffffffffffffff" + "00" + "0000", truncated},
        {"value length 2^64-1", kMagic + "0100" + "ffffffffffffffffff" + v2 + "00", truncated},
        {"value length wraps the position", kMagic + "0100" + "fff4ffffffffffffff" + v2 + "00" + "0000", truncated},
        {"4-byte key length", kMagic + "feffffffff" + "0000", truncated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ZarnOfflineSigningValidator::parseBip174PsbtHex(QString::fromUtf8(c.text.c_str()));
        EXPECT_EQ(result.at("code").get<std::string>(), c.code);
        const bool ok = c.code == ZarnOfflineSigningValidator::kParsed;
        EXPECT_EQ(result.at("valid").get<bool>(), ok);
        if (ok) {
            // Comparing the dumps fixes the member order too, since ordered_json keeps members as
            // inserted.
            EXPECT_EQ(result.dump(), nlohmann::ordered_json({{"valid", true}, {"code", c.code}, {"unsigned_tx_version", c.version},
                                                             {"unsigned_tx_bytes", c.bytes}, {"mainnet_blocked", true}}).dump());
        } else {
            // Only valid and code may be present, so a refused text never reports a version or
            // size.
            EXPECT_EQ(result.size(), 2u);
        }
    }
}

} // namespace
} // namespace zarn
