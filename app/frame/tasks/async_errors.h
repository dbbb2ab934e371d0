#pragma once

#include "frame/tasks/console_redaction.h"

#include <QString>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace zarn {

// Every text bound for the console is redacted first (the live security runtime's
// redactor); tests may install another.
void setZarnConsoleRedactor(std::function<QString(const QString &)> redactor);

// The uncaught asynchronous error hook: prints the error (redacted) and reports it
// as handled, so no such error ends the process. Never throws.
bool zarnReportUncaughtAsyncError(std::exception_ptr error, const QString &origin = {});

// Starts a task nobody awaits. An exception that escapes it reaches the hook above
// instead of vanishing with the task.
void zarnStartDetached(QCoro::Task<void> task, QString origin = {});

// Where the console text goes (stderr); tests capture it.
void setZarnConsoleSink(std::function<void(const QString &)> sink);
void zarnWriteConsole(const QString &text);

} // namespace zarn
