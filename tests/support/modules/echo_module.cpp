// A stand-in application module for engine and host tests: shows its arguments in a
// label and answers on one channel, so tests see what the engine handed over.
#include "engine/engine_context.h"
#include "engine/message_channel.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace {

QCoro::Task<zarn::engine::MethodResult> echo(zarn::engine::MethodCall call)
{
    co_return zarn::engine::MethodResult::success(call.arguments);
}

void bumpFrames(QLabel *label) { label->setProperty("frames", label->property("frames").toInt() + 1); }

} // namespace

ZARN_MODULE_ENTRY
{
    auto *label = new QLabel(context->arguments.join(QLatin1Char('|')), context->rootHost);
    label->setObjectName(QStringLiteral("echo-arguments"));
    label->setProperty("assetsPath", context->assetsPath);
    label->setProperty("defaultMessengerIsEngines", &zarn::engine::defaultMessenger() == context->messenger);
    if (context->rootHost->layout())
        context->rootHost->layout()->addWidget(label);
    context->setNextFrameCallback([label] { bumpFrames(label); });
    context->messenger->setHandler(QStringLiteral("echo"), &echo);
    context->scheduleFrame();
}
