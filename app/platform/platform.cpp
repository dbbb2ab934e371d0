/*
 * Keeps one shared instance of each service that reaches the machine. A getter fills an empty slot
 * with the production implementation, a setter replaces the slot, and reset() empties them all so
 * that the next getters build anew. The slots have no lock, so calls that fill or replace them
 * must not overlap between threads.
 */
#include "platform/platform.h"

#include "platform/app_lifecycle.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/device_telemetry.h"
#include "platform/http_transport.h"
#include "platform/random_source.h"
#include "platform/speech.h"

namespace zarn {
namespace {

// A null slot means "not created yet".
struct Seams {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<RandomSource> random;
    std::shared_ptr<HttpTransport> http;
    std::shared_ptr<AppLifecycle> lifecycle;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Speech> speech;
    std::shared_ptr<DeviceTelemetrySource> telemetry;
};

Seams &seams()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation.
    static Seams s;
    return s;
}

} // namespace

std::shared_ptr<Clock> Platform::clockPtr()
{
    auto &s = seams();
    if (!s.clock)
        s.clock = std::make_shared<SystemClock>();
    return s.clock;
}
// The slot may be the only owner behind this reference: setClock() or reset() can then destroy the
// object. Code that keeps it across such a call should hold clockPtr() instead. The same goes for
// the other reference getters.
Clock &Platform::clock() { return *clockPtr(); }
// Passing null empties the slot, and the next clockPtr() creates a SystemClock again.
void Platform::setClock(std::shared_ptr<Clock> clock) { seams().clock = std::move(clock); }

std::shared_ptr<RandomSource> Platform::randomPtr()
{
    auto &s = seams();
    if (!s.random)
        s.random = std::make_shared<SystemRandomSource>();
    return s.random;
}
RandomSource &Platform::random() { return *randomPtr(); }
void Platform::setRandom(std::shared_ptr<RandomSource> random) { seams().random = std::move(random); }

std::shared_ptr<HttpTransport> Platform::httpPtr()
{
    auto &s = seams();
    // Creating the transport does not load the network library; its first send() does.
    if (!s.http)
        s.http = createDefaultHttpTransport();
    return s.http;
}
HttpTransport &Platform::http() { return *httpPtr(); }
void Platform::setHttp(std::shared_ptr<HttpTransport> http) { seams().http = std::move(http); }

std::shared_ptr<AppLifecycle> Platform::lifecyclePtr()
{
    auto &s = seams();
    // QtAppLifecycle looks for the application object only in its constructor. Created too early,
    // it would stay without window and focus tracking until the slot is replaced or reset.
    if (!s.lifecycle)
        s.lifecycle = std::make_shared<QtAppLifecycle>();
    return s.lifecycle;
}
AppLifecycle &Platform::lifecycle() { return *lifecyclePtr(); }
void Platform::setLifecycle(std::shared_ptr<AppLifecycle> lifecycle) { seams().lifecycle = std::move(lifecycle); }

std::shared_ptr<Clipboard> Platform::clipboardPtr()
{
    auto &s = seams();
    if (!s.clipboard)
        s.clipboard = std::make_shared<QtClipboard>();
    return s.clipboard;
}
Clipboard &Platform::clipboard() { return *clipboardPtr(); }
void Platform::setClipboard(std::shared_ptr<Clipboard> clipboard) { seams().clipboard = std::move(clipboard); }

std::shared_ptr<Speech> Platform::speechPtr()
{
    auto &s = seams();
    if (!s.speech)
        s.speech = std::make_shared<ProcessSpeech>();
    return s.speech;
}
Speech &Platform::speech() { return *speechPtr(); }
void Platform::setSpeech(std::shared_ptr<Speech> speech) { seams().speech = std::move(speech); }

std::shared_ptr<DeviceTelemetrySource> Platform::deviceTelemetryPtr()
{
    auto &s = seams();
    if (!s.telemetry)
        s.telemetry = std::make_shared<LinuxDeviceTelemetrySource>();
    return s.telemetry;
}
DeviceTelemetrySource &Platform::deviceTelemetry() { return *deviceTelemetryPtr(); }
void Platform::setDeviceTelemetry(std::shared_ptr<DeviceTelemetrySource> source) { seams().telemetry = std::move(source); }

// Drops this file's share of each service. Objects still held elsewhere live on, but later getters
// return new ones.
void Platform::reset() { seams() = Seams{}; }

} // namespace zarn
