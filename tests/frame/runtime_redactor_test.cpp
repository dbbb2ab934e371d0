#include <gtest/gtest.h>

#include "frame/tasks/console_redaction.h"
#include "frame/tasks/sensitive_log_redactor.h"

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

// Every known name in each of its spellings, in each of the three forms; and texts
// that only look near a secret stay as they are.
TEST(RuntimeRedactor, KnownNamesInEverySpellingAndForm)
{
    const std::vector<const char *> names = {
        "private_key", "privateKey", "private-key", "PRIVATE_KEY", "seed_phrase", "seedPhrase", "seed-phrase", "seed",
        "api-key",     "apiKey",     "api_key",     "X-Api-Key",   "secret_key",  "secretKey",  "totp_secret", "totpSecret",
        "mnemonic",    "password",
    };
    for (const char *raw : names) {
        const QString name = QString::fromLatin1(raw);
        SCOPED_TRACE(raw);
        EXPECT_EQ(ZarnSensitiveLogRedactor::redact(QStringLiteral(R"({"%1":"abc","n":1})").arg(name)),
                  QStringLiteral(R"({"%1":"[REDACTED]","n":1})").arg(name));
        EXPECT_EQ(ZarnSensitiveLogRedactor::redact(QStringLiteral("GET /x?%1=abc&n=1").arg(name)),
                  QStringLiteral("GET /x?%1=[REDACTED]&n=1").arg(name));
        EXPECT_EQ(ZarnSensitiveLogRedactor::redact(QStringLiteral("%1: abc\nnext line").arg(name)),
                  QStringLiteral("%1: [REDACTED]\nnext line").arg(name));
    }

    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    const QString address = QStringLiteral("ZARN1") + hexRun(40);
    const std::vector<Case> cases = {
        {"quoted value after =", R"(private_key="a b\"c" next)", R"(private_key=[REDACTED] next)"},
        {"blanks around the separator", "seed_phrase = tiger, next", "seed_phrase = [REDACTED], next"},
        {"an address stays", QStringLiteral("recipient=") + address, QStringLiteral("recipient=") + address},
        {"a transaction id stays", "tx_id=tx_7f3a91 status: PENDING", "tx_id=tx_7f3a91 status: PENDING"},
        {"seed in a sentence stays", "The seed of the demo ledger is fixed.", "The seed of the demo ledger is fixed."},
        {"a longer word ending in a name stays", "reseed=1 passwords: 3", "reseed=1 passwords: 3"},
        {"a non-text JSON value stays", R"({"seed":42})", R"({"seed":42})"},
        {"names that only contain a known one stay", R"({"seed_hash":"ab","public_key":"cd","password_policy":"ef"})",
         R"({"seed_hash":"ab","public_key":"cd","password_policy":"ef"})"},
        {"a prefixed member is a secret", R"({"user_password":"ab"})", R"({"user_password":"[REDACTED]"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZarnSensitiveLogRedactor::redact(c.input), c.expected);
    }
}

TEST(RuntimeRedactor, RedactionIsStable)
{
    // Redacting twice changes nothing more: the markers themselves are not secrets.
    const QString once = ZarnSensitiveLogRedactor::redact(
        QStringLiteral(R"({"password":"p"} api_key=k secretKey: s Bearer tok )") + hexRun(128) + QStringLiteral(" ") + words(12));
    EXPECT_EQ(ZarnSensitiveLogRedactor::redact(once), once);
    EXPECT_FALSE(once.contains(hexRun(64)));
}
