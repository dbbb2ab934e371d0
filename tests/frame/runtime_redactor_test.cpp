#include <gtest/gtest.h>

#include "frame/runtime/console_redaction.h"
#include "frame/runtime/sensitive_log_redactor.h"

#include <QStringList>

using namespace zarn;

namespace {

QString hexRun(int digits)
{
    QString s;
    for (int i = 0; i < digits; ++i)
        s.append(QLatin1Char("0123456789abcdef"[(i * 7 + 3) % 16]));
    return s;
}

QString words(int count, const char *word = "abcd")
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QString::fromLatin1(word));
    return list.join(QLatin1Char(' '));
}

} // namespace

TEST(RuntimeRedactor, RemovesSecretsAndLeavesTheRest)
{
    const QString hex64 = hexRun(64);
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"password field, blanks around the colon", R"({"user":"ali","password" :  "hunter2"})",
         R"({"user":"ali","password":"[REDACTED]"})"},
        {"field name keeps its letters", R"({"PrivateKey":"abc"})", R"({"PrivateKey":"[REDACTED]"})"},
        {"other secret fields", R"({"mnemonic":"x","seedPhrase":"y","totpSecret":"z","secretKey":""})",
         R"({"mnemonic":"[REDACTED]","seedPhrase":"[REDACTED]","totpSecret":"[REDACTED]","secretKey":"[REDACTED]"})"},
        {"field named pwd untouched", R"({"pwd":"hunter2"})", R"({"pwd":"hunter2"})"},
        // An escaped quote inside the value must not end the match early.
        {"escaped quote inside the value", R"({"password":"hun\"ter2 tail","next":1})",
         R"({"password":"[REDACTED]","next":1})"},
        {"escaped backslash before the closing quote", R"({"password":"abc\\","next":"visible"})",
         R"({"password":"[REDACTED]","next":"visible"})"},
        // A JSON body quoted inside another JSON string.
        {"field inside an escaped JSON text", R"({"error":"{\"seed\":\"tiger\\\"s 42\",\"code\":7}"})",
         R"({"error":"{\"seed\":\"[REDACTED]\",\"code\":7}"})"},
        {"bearer token in lower case", "Authorization: bearer abc.DEF-123_~+/xyz==",
         "Authorization: Bearer [REDACTED]"},
        {"64 hex digits", QStringLiteral("key=") + hex64, "key=[REDACTED_HEX_SECRET]"},
        {"64 hex digits with 0x", QStringLiteral("key 0x") + hex64.toUpper() + QStringLiteral(" end"),
         "key [REDACTED_HEX_SECRET] end"},
        // A 64-byte seed or an Ed25519 secret key is 128 digits.
        {"128 hex digits", QStringLiteral("seed ") + hexRun(128) + QStringLiteral("."), "seed [REDACTED_HEX_SECRET]."},
        {"65 hex digits", QStringLiteral("k=") + hexRun(65), "k=[REDACTED_HEX_SECRET]"},
        {"63 hex digits untouched", QStringLiteral("k=") + hexRun(63), QStringLiteral("k=") + hexRun(63)},
        {"hex run inside a word untouched", QStringLiteral("xyz") + hex64 + QStringLiteral("xyz"),
         QStringLiteral("xyz") + hex64 + QStringLiteral("xyz")},
        {"twelve lower-case words", QStringLiteral("phrase: ") + words(12), "phrase: [REDACTED_MNEMONIC_CANDIDATE]"},
        {"twenty-four words", words(24, "zebra"), "[REDACTED_MNEMONIC_CANDIDATE]"},
        {"eleven words untouched", words(11), words(11)},
        {"a capitalised word breaks the run", words(6) + QStringLiteral(" Abcd ") + words(6),
         words(6) + QStringLiteral(" Abcd ") + words(6)},
        {"plain text untouched", "RPC_HTTP_500: node unreachable", "RPC_HTTP_500: node unreachable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZarnSensitiveLogRedactor::redact(c.input), c.expected);
        EXPECT_EQ(zarnRedactForConsole(c.input), c.expected);
    }
}

TEST(RuntimeRedactor, RedactionIsStable)
{
    // Redacting twice changes nothing more: the markers themselves are not secrets.
    const QString once = ZarnSensitiveLogRedactor::redact(
        QStringLiteral(R"({"password":"p"} Bearer tok )") + hexRun(128) + QStringLiteral(" ") + words(12));
    EXPECT_EQ(ZarnSensitiveLogRedactor::redact(once), once);
    EXPECT_FALSE(once.contains(hexRun(64)));
}
