#pragma once

#include "platform/whole_match.h"

namespace zarn::address_pattern {

// The validators' name for the project's whole-string match.
inline bool wholeMatch(const QRegularExpression &re, const QString &text) { return zarn::wholeMatch(re, text); }

} // namespace zarn::address_pattern
