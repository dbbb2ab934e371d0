/*
 * Runs tasks that nobody awaits and turns an exception that escapes one into a single redacted
 * console line. The detached task is awaited inside a guard coroutine, which hands the exception
 * to the report function; that builds the text and passes it to the console writer, where
 * redaction comes before output. The installed redactor and sink are process-wide.
 */
#include "frame/tasks/async_errors.h"

#include "frame/tasks/console_redaction.h"

#include <cstdio>

namespace zarn {
namespace {

// Built on first use, so a setter may already run during static initialisation.
std::function<QString(const QString &)> &redactor()
{
    static std::function<QString(const QString &)> r;
    return r;
}

std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}

// Both parameters are taken by value: they must live in the coroutine frame after the caller has
// returned.
QCoro::Task<void> guarded(QCoro::Task<void> task, QString origin)
{
    try {
        co_await std::move(task);
    } catch (...) {
        zarnReportUncaughtAsyncError(std::current_exception(), origin);
    }
}

} // namespace

static QString redactForConsole(const QString &text)
{
    try {
        if (redactor())
            return redactor()(text);
    } catch (...) {
        // A redactor that fails must not leak the raw text.
        return QStringLiteral("[redaction failed]");
    }
    return zarnRedactForConsole(text);
}

void setZarnConsoleRedactor(std::function<QString(const QString &)> r) { redactor() = std::move(r); }

void setZarnConsoleSink(std::function<void(const QString &)> s) { sink() = std::move(s); }

void zarnWriteConsole(const QString &text)
{
    const QString safe = redactForConsole(text);
    if (sink()) {
        sink()(safe);
        return;
    }
    const QByteArray bytes = safe.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

// The error must not be null, as rethrow_exception requires.
bool zarnReportUncaughtAsyncError(std::exception_ptr error, const QString &origin)
{
    QString what;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
        what = QStringLiteral("unknown error");
    }
    // A sink that throws is swallowed here, which keeps the hook from throwing.
    try {
        QString line = QStringLiteral("Uncaught asynchronous error");
        if (!origin.isEmpty())
            line += QStringLiteral(" in ") + origin;
        zarnWriteConsole(line + QStringLiteral(": ") + what);
    } catch (...) {
    }
    return true;
}

void zarnStartDetached(QCoro::Task<void> task, QString origin)
{
    // The wrapper runs on; its Task object may go, the coroutine frees itself at the end.
    auto wrapper = guarded(std::move(task), std::move(origin));
    (void)wrapper;
}

} // namespace zarn
