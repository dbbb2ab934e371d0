/*
 * Answers the file picker channel from two replies a test can set, before or between calls, and
 * logs each call, unknown methods included. The handler holds a pointer to this object, so it must
 * stay in place for as long as the handler can be called.
 */
#pragma once

#include "engine/message_channel.h"
#include "engine/plugin_channels.h"

#include <QList>
#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace zarn::test {

// The host's file picker as a script: one reply per method, and the calls received.
struct ScriptedFilePicker {
    engine::MethodResult pick = engine::MethodResult::success(QVariant());
    engine::MethodResult save = engine::MethodResult::success(QVariant());
    QList<engine::MethodCall> calls;

    void install(engine::BinaryMessenger &messenger)
    {
        using engine::MethodCall;
        using engine::MethodResult;
        messenger.setHandler(QString::fromLatin1(engine::channels::kFilePicker), [this](MethodCall call) -> QCoro::Task<MethodResult> {
            calls << call;
            // A copy goes out, so the same reply serves the next call too.
            if (call.method == QLatin1String(engine::channels::kPickFiles))
                co_return MethodResult(pick);
            if (call.method == QLatin1String(engine::channels::kSaveFile))
                co_return MethodResult(save);
            co_return MethodResult::notImplemented();
        });
    }

    // A pick answers with a list, here of one path, while a save answers with the bare path.
    static engine::MethodResult picked(const QString &path) { return engine::MethodResult::success(QVariantList{path}); }
    static engine::MethodResult savedAt(const QString &path) { return engine::MethodResult::success(path); }
};

} // namespace zarn::test
