#pragma once

#include <QString>

#include <optional>

namespace zarn {

// A surface check: does the recipient text look like an address of the chosen network?
// Gives the Turkish error message, or nothing when the address passes.
class DemoAddressValidator {
public:
    DemoAddressValidator() = delete;
    static std::optional<QString> validate(const QString &network, const QString &address);
};

} // namespace zarn
