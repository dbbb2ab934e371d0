#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace zarn {

// What start-up needs from the engine: a place to show the root view and a callback
// after the first frame.
struct ZarnStartupHost {
    // Where the root view will sit, if known: built there, the tree is not moved (and
    // so not polished again under the style sheet) when it is shown.
    QWidget *parent = nullptr;
    std::function<void(QWidget *root)> show;
    std::function<void(std::function<void()>)> addPostFrameCallback;
};

// The module's entry: chooses the first tab, installs the error hooks, runs the
// critical start-up steps (each guarded), shows the root view and drains the deferred
// start-up queue after the first frame. Nothing is awaited.
void zarnMain(const QStringList &arguments, const std::optional<QUrl> &startAddress, const ZarnStartupHost &host);

// The two process-wide error hooks: Qt's messages to the console (as Qt formats
// them, after redaction; categories Qt filters out stay silent) and the uncaught
// asynchronous error hook (printed, reported as handled).
void zarnInstallErrorHooks();

} // namespace zarn
