/*
 * Checks JSON text for size, depth and syntax before anyone builds a tree from it. checkJsonBounds
 * compares the length first, then runs the library's event parser over DepthSax, which stops the
 * parse by returning false and records the reason in a flag. The flags are needed because the
 * parser itself reports just success or failure.
 */
#include "platform/bounded_json.h"

#include <QString>

#include <algorithm>

namespace zarn {

namespace {

// Counts open containers and stops the parser at the first one too deep; no value
// is kept, so the pass costs no memory beyond the parser's own state.
class DepthSax final : public nlohmann::json_sax<nlohmann::json> {
public:
    // A caller can lower the limit but not raise it above kMaxJsonDepth.
    explicit DepthSax(int maxDepth) : m_maxDepth(std::min(maxDepth, kMaxJsonDepth)) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        // Numbers too large for a double, such as 1e999, arrive here as well and count as
        // malformed.
        m_malformed = true;
        return false;
    }

    bool tooDeep() const { return m_tooDeep; }
    bool malformed() const { return m_malformed; }

private:
    bool open()
    {
        // The outermost container is level 1: with a limit of 2, [[1]] fits and the third bracket
        // of [[[1]]] stops the parse.
        if (++m_depth > m_maxDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    int m_maxDepth;
    int m_depth = 0;
    bool m_tooDeep = false;
    bool m_malformed = false;
};

} // namespace

JsonBounds checkJsonBounds(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    // Text of exactly maxBytes still passes.
    if (text.size() > maxBytes)
        return JsonBounds::TooLarge;
    DepthSax sax(maxDepth);
    const bool complete = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    // Asked before completeness, since a parse stopped for depth is incomplete too and would
    // otherwise be reported as malformed.
    if (sax.tooDeep())
        return JsonBounds::TooDeep;
    if (!complete || sax.malformed())
        return JsonBounds::Malformed;
    return JsonBounds::Fits;
}

QString jsonBoundsMessage(JsonBounds bounds)
{
    switch (bounds) {
    case JsonBounds::Fits:
        return {};
    case JsonBounds::TooLarge:
        return QStringLiteral("JSON document larger than its cap");
    case JsonBounds::TooDeep:
        return QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth);
    case JsonBounds::Malformed:
        // Leaves the switch for the shared return below, which also answers a value outside the
        // enum.
        break;
    }
    return QStringLiteral("malformed JSON");
}

} // namespace zarn
