#pragma once

#include <QString>

#include <optional>

namespace zarn {

enum class ZarnValidatedChain { zarnNative, evmEthereum, bitcoin, tron, solana, unknownInvalid };

// "ZarnValidatedChain." + member name.
QString toString(ZarnValidatedChain chain);

struct ZarnQrAddressValidationResult {
    const bool valid;
    const ZarnValidatedChain chain;
    const QString normalizedAddress;
    const bool isBurnOrZero;
    const std::optional<QString> code; // only when not valid
};

// What kind of address a scanned or typed text holds, and whether it burns funds.
class ZarnQrAndAddressValidator {
public:
    ZarnQrAndAddressValidator() = delete;
    static ZarnQrAddressValidationResult validateQrOrAddress(const QString &text);
};

} // namespace zarn
