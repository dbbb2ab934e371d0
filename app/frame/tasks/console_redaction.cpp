#include "frame/tasks/console_redaction.h"

#include "frame/tasks/sensitive_log_redactor.h"

namespace zarn {

QString zarnRedactForConsole(const QString &text)
{
    try {
        return ZarnSensitiveLogRedactor::redact(text);
    } catch (...) {
        // Showing nothing is better than showing a secret.
        return QStringLiteral("[REDACTED]");
    }
}

} // namespace zarn
