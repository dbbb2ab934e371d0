/*
 * Plays the local authentication plug-in on its channel: a known method gets the reply held in its
 * field, any other gets notImplemented. Replies are read when a call comes in, so a test may
 * change them after install. The handler points back to this object, which must not move or go
 * away while it is installed. Unless a test changes them, the support and biometrics checks say
 * yes, the list of kinds is empty and the prompt succeeds.
 */
#pragma once

#include "engine/message_channel.h"
#include "engine/plugin_channels.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace zarn::test {

// The local authentication plug-in as a script: one reply per method, and a log of
// what the module asked.
struct ScriptedLocalAuth {
    engine::MethodResult supported = engine::MethodResult::success(true);
    engine::MethodResult canCheck = engine::MethodResult::success(true);
    engine::MethodResult kinds = engine::MethodResult::success(QVariantList{});
    engine::MethodResult prompt = engine::MethodResult::success(true);
    QStringList calls;
    QVariantMap promptArgs;

    void install(engine::BinaryMessenger &messenger)
    {
        using engine::MethodCall;
        using engine::MethodResult;
        // Replies are returned as copies: co_return of an lvalue moves from it.
        messenger.setHandler(QString::fromLatin1(engine::channels::kLocalAuth), [this](MethodCall call) -> QCoro::Task<MethodResult> {
            calls << call.method;
            if (call.method == QLatin1String("isDeviceSupported"))
                co_return MethodResult(supported);
            if (call.method == QLatin1String("canCheckBiometrics"))
                co_return MethodResult(canCheck);
            if (call.method == QLatin1String("getAvailableBiometrics"))
                co_return MethodResult(kinds);
            if (call.method == QLatin1String("authenticate")) {
                // Holds the last prompt's arguments only; the log above still gets one entry per
                // prompt.
                promptArgs = call.arguments.toMap();
                co_return MethodResult(prompt);
            }
            co_return MethodResult::notImplemented();
        });
    }

    static engine::MethodResult kindList(const QStringList &names)
    {
        QVariantList list;
        for (const auto &k : names)
            list << k;
        return engine::MethodResult::success(list);
    }
};

} // namespace zarn::test
