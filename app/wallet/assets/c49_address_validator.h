#pragma once

#include <QString>

#include <optional>

namespace zarn {

struct ZarnC49AddressValidation {
    const bool valid;
    const bool mainnetBlocked;
    const bool conversionBlocked;
    const std::optional<QString> code; // absent for a valid address
    const QString message;
};

// The canonical test-network form ("zarn1t...") only; main-network and legacy forms
// are refused and never converted.
class ZarnC49AddressValidator {
public:
    ZarnC49AddressValidator() = delete;
    static ZarnC49AddressValidation validate(const QString &address);
};

} // namespace zarn
