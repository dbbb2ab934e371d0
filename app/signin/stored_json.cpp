/*
 * Parses JSON text into a tree after a cheap scan has bounded its length and nesting.
 */
#include "signin/stored_json.h"

namespace zarn {

std::optional<nlohmann::json> parseStoredJson(const QString &text, qsizetype maxChars, int maxDepth)
{
    if (text.size() > maxChars)
        return std::nullopt;
    const std::string utf8 = text.toStdString();
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings do not count: {"a":"[["} reaches depth 1. With maxDepth 16, the
    // seventeenth open bracket is refused. Mismatched brackets are left to the parser.
    for (char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // The false turns exceptions off, so malformed text yields a discarded value.
    nlohmann::json json = nlohmann::json::parse(utf8, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

} // namespace zarn
