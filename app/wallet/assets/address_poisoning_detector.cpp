/*
 * Flags an address that shares its first six and last four characters with a fixed known address
 * without being equal to it, ignoring case and outer spaces. evaluate turns that answer into a
 * JSON status with a code. Nothing is stored between calls.
 */
#include "wallet/assets/address_poisoning_detector.h"

namespace zarn {

namespace {

constexpr qsizetype kMinLength = 12;
constexpr const char *kKnownAddresses[] = {
    "0x71C7656EC7ab88b098defB751B7401B5f6d8976F",
    "zarn1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
};

} // namespace

bool ZarnAddressPoisoningDetector::isLookalikePoisoningAttempt(const QString &address)
{
    const QString a = address.trimmed().toLower();
    if (a.size() < kMinLength)
        return false;
    const QString prefix = a.left(6);
    const QString suffix = a.right(4);
    for (const char *known : kKnownAddresses) {
        const QString k = QString::fromLatin1(known).trimmed().toLower();
        if (k.size() < kMinLength)
            continue;
        // The inequality keeps a known address from being flagged against itself. For the first
        // entry the ends are 0x71c7 and 976f.
        if (k != a && k.startsWith(prefix) && k.endsWith(suffix))
            return true;
    }
    return false;
}

nlohmann::ordered_json ZarnAddressPoisoningDetector::evaluate(const QString &address)
{
    nlohmann::ordered_json out;
    // Tested here as well because the look-alike check answers false for short input, which could
    // not be told from a real non-match.
    if (address.trimmed().size() < kMinLength) {
        out["poisoning_suspected"] = false;
        out["code"] = "ADDRESS_TOO_SHORT_FOR_LOOKALIKE";
    } else if (isLookalikePoisoningAttempt(address)) {
        // Without this the hub's warning could never show: compare with the same known list.
        out["poisoning_suspected"] = true;
        out["code"] = "ADDRESS_POISONING_LOOKALIKE_SUSPECTED";
    } else {
        out["poisoning_suspected"] = false;
        out["code"] = "NO_LOOKALIKE_POISONING_DETECTED";
    }
    return out;
}

} // namespace zarn
