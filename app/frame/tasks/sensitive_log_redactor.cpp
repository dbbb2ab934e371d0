#include "frame/tasks/sensitive_log_redactor.h"

#include <QRegularExpression>

namespace zarn {
namespace {

// Each known name in camelCase, snake_case or kebab-case (letter case is ignored):
// seedPhrase, seed_phrase and seed-phrase are one name. The outer group is the name
// as written.
#define ZARN_SECRET_FIELDS                                                                                             \
    "(mnemonic|seed[_-]?phrase|seed|private[_-]?key|secret[_-]?key|totp[_-]?secret|api[_-]?key|password)"
// A JSON member may carry the name after a prefix: "X-Api-Key", "user_password".
#define ZARN_NAME_PREFIX "(?:[A-Za-z0-9]+[_-])*"

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const Rule *rules(int &count)
{
    static const Rule table[] = {
        // A JSON field: the value runs to the first quote that is not escaped.
        {QRegularExpression(QStringLiteral(R"rx("()rx" ZARN_NAME_PREFIX ZARN_SECRET_FIELDS R"rx()"\s*:\s*"(?:[^"\\]|\\[\s\S])*")rx"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral(R"("\1":"[REDACTED]")")},
        // The same field inside a JSON text that is itself a string value (an error
        // body quoted in another reply): its quotes are written \". The value ends at
        // the first \" whose backslash is not itself escaped; when in doubt the match
        // runs on and redacts more.
        {QRegularExpression(QStringLiteral(R"rx(\\"()rx" ZARN_NAME_PREFIX ZARN_SECRET_FIELDS R"rx()\\"\s*:\s*\\".*?(?<!\\)\\")rx"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral(R"(\"\1\":\"[REDACTED]\")")},
        // name=value and name: value outside JSON (query strings, headers, key-value
        // logs). The name stands on its own (not the tail of a longer word) and is
        // followed by the separator, so "seed" in a sentence stays; the value is one
        // quoted text or one run up to a blank or a separator.
        {QRegularExpression(QStringLiteral(R"rx((?<![A-Za-z0-9]))rx" ZARN_SECRET_FIELDS
                                           R"rx((\s*[=:]\s*)(?:"(?:[^"\\]|\\[\s\S])*"|'[^']*'|[^\s"'&,;]+))rx"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1\\2[REDACTED]")},
        {QRegularExpression(QStringLiteral(R"rx(Bearer\s+[A-Za-z0-9\-._~+/]+=*)rx"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("Bearer [REDACTED]")},
        // 64 digits is a 32-byte key; 128 a 64-byte seed or an Ed25519 secret key.
        {QRegularExpression(QStringLiteral(R"rx(\b(0x)?[0-9a-fA-F]{64,}\b)rx")),
         QStringLiteral("[REDACTED_HEX_SECRET]")},
        {QRegularExpression(QStringLiteral(R"rx(\b([a-z]{3,10}\s+){11,23}[a-z]{3,10}\b)rx")),
         QStringLiteral("[REDACTED_MNEMONIC_CANDIDATE]")},
    };
    count = int(std::size(table));
    return table;
}

#undef ZARN_SECRET_FIELDS
#undef ZARN_NAME_PREFIX

} // namespace

QString ZarnSensitiveLogRedactor::redact(const QString &text)
{
    int count = 0;
    const Rule *table = rules(count);
    QString out = text;
    for (int i = 0; i < count; ++i)
        out.replace(table[i].pattern, table[i].replacement);
    return out;
}

} // namespace zarn
