/*
 * Catches what event handlers throw and routes it to one process-wide handler, or to stderr.
 * notify() wraps Qt's dispatch and gives the caught exception to reportUnhandledException(), which
 * consults the handler stored in installed().
 */
#include "engine/engine_application.h"

#include <cstdio>

namespace zarn::engine {
namespace {

UnhandledExceptionHandler &installed()
{
    static UnhandledExceptionHandler handler;
    return handler;
}

} // namespace

void setUnhandledExceptionHandler(UnhandledExceptionHandler handler) { installed() = std::move(handler); }

UnhandledExceptionHandler unhandledExceptionHandler() { return installed(); }

bool reportUnhandledException(std::exception_ptr error)
{
    try {
        // A set handler's answer is final, even false. Printing happens when none is set or when
        // the handler itself throws; its own exception is then dropped.
        if (auto &h = installed())
            return h(error);
    } catch (...) {
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception\n");
    }
    return false;
}

EngineApplication::EngineApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool EngineApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUnhandledException(std::current_exception());
        return false;
    }
}

} // namespace zarn::engine
