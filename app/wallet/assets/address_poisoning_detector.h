#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace zarn {

// Look-alikes of a short fixed list of known addresses, and the status the advanced
// wallet hub shows.
class ZarnAddressPoisoningDetector {
public:
    ZarnAddressPoisoningDetector() = delete;

    static bool isLookalikePoisoningAttempt(const QString &address);
    // {"poisoning_suspected": bool, "code": text}; a look-alike of a known address is suspected.
    static nlohmann::ordered_json evaluate(const QString &address);
};

} // namespace zarn
