#pragma once

#include <QString>

namespace zarn {

// Removes secrets from error texts before they are shown, logged or kept: values of
// secret names in any spelling (seedPhrase, seed_phrase, seed-phrase) as JSON fields
// (also inside an escaped JSON string), name=value and name: value; bearer tokens,
// long hexadecimal runs (keys, seeds) and runs of 12 to 24 lower-case words
// (recovery phrases).
class ZarnSensitiveLogRedactor {
public:
    static QString redact(const QString &text);
};

} // namespace zarn
