#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace zarn::engine {

// Called with an exception that escaped an event handler; returns true when it was
// handled. Without a handler the exception is printed and the event dropped.
using UnhandledExceptionHandler = std::function<bool(std::exception_ptr)>;
void setUnhandledExceptionHandler(UnhandledExceptionHandler handler);
UnhandledExceptionHandler unhandledExceptionHandler();
// Passes an exception to the installed handler (or prints it); never throws.
bool reportUnhandledException(std::exception_ptr error);

// The application object of the engine: no exception from an event handler unwinds
// through Qt's event loop (which would end the process).
class EngineApplication final : public QApplication {
public:
    EngineApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace zarn::engine
