#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace zarn {

// The small records of the sign-in screens as read back from the secure store:
// refused (nullopt) when larger than the cap, nested deeper than the limit or not
// JSON. Size and depth are checked on the text before any tree is built.
std::optional<nlohmann::json> parseStoredJson(const QString &text, qsizetype maxChars = 64 * 1024, int maxDepth = 16);

} // namespace zarn
