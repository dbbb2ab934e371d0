#include "frame/runtime/sensitive_log_redactor.h"

#include <QRegularExpression>

namespace zarn {
namespace {

#define ZARN_SECRET_FIELDS "(mnemonic|seedPhrase|seed|privateKey|secretKey|totpSecret|password)"

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const Rule *rules(int &count)
{
    static const Rule table[] = {
        // A JSON field: the value runs to the first quote that is not escaped.
        {QRegularExpression(QStringLiteral(R"rx(")rx" ZARN_SECRET_FIELDS R"rx("\s*:\s*"(?:[^"\\]|\\[\s\S])*")rx"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral(R"("\1":"[REDACTED]")")},
        // The same field inside a JSON text that is itself a string value (an error
        // body quoted in another reply): its quotes are written \". The value ends at
        // the first \" whose backslash is not itself escaped; when in doubt the match
        // runs on and redacts more.
        {QRegularExpression(QStringLiteral(R"rx(\\")rx" ZARN_SECRET_FIELDS R"rx(\\"\s*:\s*\\".*?(?<!\\)\\")rx"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral(R"(\"\1\":\"[REDACTED]\")")},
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
