/*
 * Checks which JSON payloads the outbound guard lets through. Each case is passed to the guard by
 * refusal, which gives either the exception's message or "PASS", so one table can hold both
 * outcomes. The guard judges field names and text values separately, and it descends into maps and
 * lists.
 */
#include <gtest/gtest.h>

#include "lab/outbound_rpc_query_guard.h"
#include "support/qt_printers.h"

using namespace zarn;
using Json = nlohmann::ordered_json;

namespace {

// Only the guard's own exception is turned into text; any other type escapes and fails the test.
QString refusal(const Json &payload)
{
    try {
        ZarnOutboundRpcQueryGuard::assertSafeQueryPayload(payload);
    } catch (const OutboundQueryBlockedError &e) {
        return e.message();
    }
    return QStringLiteral("PASS");
}

// Joins n copies with single blanks and none at the ends: words(2) gives "abandon abandon".
std::string words(int n, const char *word = "abandon")
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + std::string(word);
    return s;
}

} // namespace

TEST(OutboundRpcQueryGuard, SecretsAreRefusedAtAnyDepthAndEverythingElsePasses)
{
    const QString valueRefusal = QString::fromUtf8("PRIVATE_KEY_QUERY_BLOCKED: Hassas gizli anahtar/kurtarma ifadesi ağ sorgusunda engellendi.");
    // With a leading K or L this makes 52 characters, the length of a compressed WIF key.
    const std::string base58_51(51, 'z');
    struct Case {
        const char *name;
        Json payload;
        QString expected;
    };
    // A name is matched trimmed and without regard to case, but quoted back as it was given. The
    // name alone is enough, since seed_phrase is refused even with the number 1. For phrases, 12
    // lower-case words are refused, while 11 or 25 words, or 11 plus a capitalised one, pass.
    const std::vector<Case> cases = {
        {"key with a trailing blank", Json{{"Private_Key ", "x"}}, QString::fromUtf8("PRIVATE_KEY_QUERY_BLOCKED: \"Private_Key \" alanı ağ sorgusuna eklenemez.")},
        {"twelve words with blanks around", Json{{"memo", "  " + words(12) + "  "}}, valueRefusal},
        {"eleven words", Json{{"memo", words(11)}}, "PASS"},
        {"twenty-five words", Json{{"memo", words(25)}}, "PASS"},
        {"one capital word", Json{{"memo", words(11) + " Abandon"}}, "PASS"},
        {"xprv", Json{{"k", "xprv9s21ZrQH143K"}}, valueRefusal},
        {"tprv", Json{{"k", "tprv8ZgxMBicQKsP"}}, valueRefusal},
        {"WIF K", Json{{"k", "K" + base58_51}}, valueRefusal},
        {"WIF L with more after it", Json{{"k", "L" + base58_51 + "tail"}}, valueRefusal},
        {"K and 50", Json{{"k", "K" + std::string(50, 'z')}}, "PASS"},
        {"tpub", Json{{"k", "tpubD6NzVbkrYhZ4"}}, "PASS"},
        {"nested maps", Json{{"a", Json{{"b", Json{{"seed_phrase", 1}}}}}}, QString::fromUtf8("PRIVATE_KEY_QUERY_BLOCKED: \"seed_phrase\" alanı ağ sorgusuna eklenemez.")},
        // Lists are walked too: a map or a phrase inside one is a secret like any other.
        {"map in a list", Json{{"items", Json::array({Json{{"private_key", "x"}}})}},
         QString::fromUtf8("PRIVATE_KEY_QUERY_BLOCKED: \"private_key\" alanı ağ sorgusuna eklenemez.")},
        {"phrase in a list", Json{{"items", Json::array({words(12)})}}, valueRefusal},
        {"the word mnemonic in a list", Json{{"items", Json::array({"mnemonic"})}}, "PASS"},
        {"numbers and flags", Json{{"amount_units", 2500000000LL}, {"ok", true}}, "PASS"},
        {"empty", Json::object(), "PASS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.payload), c.expected);
    }
}
