/*
 * Exercises a check that measures JSON text against a byte cap, a nesting limit and the syntax,
 * and the two ways of parsing under those bounds. One parser reports refusal with a discarded
 * value, the other by throwing a parse_error, and both must agree on what they refuse.
 */
#include <gtest/gtest.h>

#include "platform/bounded_json.h"
#include "support/hostile_json.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Two levels give {"a":{"a":1}}. The result is well formed at any depth and takes 6 bytes a level
// plus one, so 65 levels are 391 bytes: far under the 4096 cap of its rows, which leaves depth as
// the only ground for refusal.
std::string nestedObjects(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text += std::string(std::size_t(levels), '}');
    return text;
}

} // namespace

TEST(BoundedJson, ChecksSizeDepthAndSyntaxBeforeBuilding)
{
    struct Case {
        const char *name;
        std::string text;
        std::size_t cap;
        JsonBounds expected;
    };
    const std::vector<Case> cases = {
        {"plain reply", R"({"jsonrpc":"2.0","id":1,"result":{"a":[1,2,{"b":null}]}})", 1024, JsonBounds::Fits},
        {"scalar", "42", 16, JsonBounds::Fits},
        {"64 arrays", nestedArrays(kMaxJsonDepth), 4096, JsonBounds::Fits},
        {"65 arrays", nestedArrays(kMaxJsonDepth + 1), 4096, JsonBounds::TooDeep},
        {"64 objects", nestedObjects(kMaxJsonDepth), 4096, JsonBounds::Fits},
        {"65 objects", nestedObjects(kMaxJsonDepth + 1), 4096, JsonBounds::TooDeep},
        {"100,000 levels", deepJsonRpcReply().toStdString(), 1024 * 1024, JsonBounds::TooDeep},
        // Depth is refused even where the text would be malformed later.
        {"deep and unclosed", std::string(100000, '['), 1024 * 1024, JsonBounds::TooDeep},
        {"one byte over the cap", "[1234]", 5, JsonBounds::TooLarge},
        {"exactly the cap", "[1234]", 6, JsonBounds::Fits},
        {"malformed", R"({"a":)", 64, JsonBounds::Malformed},
        {"trailing data", "{} {}", 64, JsonBounds::Malformed},
        {"empty", "", 64, JsonBounds::Malformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkJsonBounds(c.text, c.cap), c.expected);
    }
}

TEST(BoundedJson, RefusedTextParsesAsDiscardedOrThrowsTheParseError)
{
    const QByteArray deep = deepJsonRpcReply(4);
    EXPECT_TRUE(parseBoundedJson(deep).is_discarded());
    EXPECT_TRUE(parseBoundedJson<nlohmann::json>(deep).is_discarded());
    EXPECT_THROW(parseBoundedJsonOrThrow(deep), nlohmann::ordered_json::parse_error);
    EXPECT_THROW(parseBoundedJsonOrThrow<nlohmann::json>(QByteArray("{\"a\":")), nlohmann::json::parse_error);
    // Five bytes against a cap of 3: valid syntax does not save a text that is too long.
    EXPECT_THROW(parseBoundedJsonOrThrow(QByteArray("[1,2]"), 3), nlohmann::ordered_json::parse_error);
    EXPECT_TRUE(parseBoundedJson(QByteArray("[1,2]"), 3).is_discarded());
    // A number beyond double range is malformed text as well, reported as a parse error.
    EXPECT_TRUE(parseBoundedJson(QByteArray("[1e400]")).is_discarded());
    // The library itself reports number overflow as out_of_range, which a handler for parse_error
    // would not catch.
    EXPECT_THROW(parseBoundedJsonOrThrow(QByteArray("[1e400]")), nlohmann::ordered_json::parse_error);

    // What fits parses as the library would, member order kept.
    const auto reply = parseBoundedJson(QByteArray(R"({"z":1,"a":[true,"x"]})"));
    ASSERT_TRUE(reply.is_object());
    // The member z stays ahead of a. Plain nlohmann::json sorts its keys and would dump a first,
    // so this also pins the default result type.
    EXPECT_EQ(reply.dump(), R"({"z":1,"a":[true,"x"]})");
    EXPECT_EQ(parseBoundedJsonOrThrow<nlohmann::json>(std::string_view("[1]")), nlohmann::json::array({1}));
}
