#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarn {

// Every document our protocols, stores and tables use nests far less than this. A
// deeper one is refused before a tree exists: building, copying or dumping one
// recurses per level, and a stack overflow is no exception any catch could stop.
inline constexpr int kMaxJsonDepth = 64;
// Cap for callers whose transport or file has none of its own.
inline constexpr std::size_t kDefaultMaxJsonBytes = 1024 * 1024;

enum class JsonBounds { Fits, TooLarge, TooDeep, Malformed };

// One pass without building anything: size first, then nesting depth and syntax.
// A caller whose documents nest less may ask for a lower depth.
JsonBounds checkJsonBounds(std::string_view text, std::size_t maxBytes, int maxDepth = kMaxJsonDepth);
QString jsonBoundsMessage(JsonBounds bounds);

// parse(text, nullptr, false) for outside text: the discarded value when the text is
// malformed, nests deeper than kMaxJsonDepth or is longer than maxBytes.
template <class BasicJson = nlohmann::ordered_json>
BasicJson parseBoundedJson(std::string_view text, std::size_t maxBytes = kDefaultMaxJsonBytes, int maxDepth = kMaxJsonDepth)
{
    if (checkJsonBounds(text, maxBytes, maxDepth) != JsonBounds::Fits)
        return BasicJson(BasicJson::value_t::discarded);
    return BasicJson::parse(text.begin(), text.end(), nullptr, false);
}

template <class BasicJson = nlohmann::ordered_json>
BasicJson parseBoundedJson(const QByteArray &bytes, std::size_t maxBytes = kDefaultMaxJsonBytes, int maxDepth = kMaxJsonDepth)
{
    return parseBoundedJson<BasicJson>(std::string_view(bytes.constData(), std::size_t(bytes.size())), maxBytes, maxDepth);
}

// parse(text) for outside text: throws the library's parse_error when the text is
// malformed, too deep or too large, as the unbounded parse throws for malformed text.
template <class BasicJson = nlohmann::ordered_json>
BasicJson parseBoundedJsonOrThrow(std::string_view text, std::size_t maxBytes = kDefaultMaxJsonBytes)
{
    const JsonBounds bounds = checkJsonBounds(text, maxBytes);
    if (bounds == JsonBounds::TooLarge || bounds == JsonBounds::TooDeep)
        throw BasicJson::parse_error::create(101, 0, jsonBoundsMessage(bounds).toStdString(), nullptr);
    // Malformed text fails here with the parser's own position and reason; whatever
    // precedes the fault was checked for depth. A number out of range is malformed
    // text too, so callers see one error type.
    try {
        return BasicJson::parse(text.begin(), text.end());
    } catch (const typename BasicJson::parse_error &) {
        throw;
    } catch (const typename BasicJson::exception &e) {
        throw BasicJson::parse_error::create(101, 0, e.what(), nullptr);
    }
}

template <class BasicJson = nlohmann::ordered_json>
BasicJson parseBoundedJsonOrThrow(const QByteArray &bytes, std::size_t maxBytes = kDefaultMaxJsonBytes)
{
    return parseBoundedJsonOrThrow<BasicJson>(std::string_view(bytes.constData(), std::size_t(bytes.size())), maxBytes);
}

} // namespace zarn
