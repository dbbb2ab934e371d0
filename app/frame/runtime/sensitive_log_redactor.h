#pragma once

#include <QString>

namespace zarn {

// Removes secrets from error texts before they are shown, logged or kept: secret
// JSON fields (also inside an escaped JSON string), bearer tokens, long hexadecimal
// runs (keys, seeds) and runs of 12 to 24 lower-case words (recovery phrases).
class ZarnSensitiveLogRedactor {
public:
    static QString redact(const QString &text);
};

} // namespace zarn
