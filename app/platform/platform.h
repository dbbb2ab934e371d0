#pragma once

#include <memory>

namespace zarn {

class Clock;
class RandomSource;
class HttpTransport;
class AppLifecycle;
class Clipboard;
class Speech;
class DeviceTelemetrySource;

// The seams every service reaches the machine through. Production implementations
// are created on first use; tests install their own before the code under test runs.
class Platform {
public:
    static Clock &clock();
    static std::shared_ptr<Clock> clockPtr();
    static void setClock(std::shared_ptr<Clock> clock);

    static RandomSource &random();
    static std::shared_ptr<RandomSource> randomPtr();
    static void setRandom(std::shared_ptr<RandomSource> random);

    static HttpTransport &http();
    static std::shared_ptr<HttpTransport> httpPtr();
    static void setHttp(std::shared_ptr<HttpTransport> http);

    // Created on first use; needs the Q(Gui)Application to exist.
    static AppLifecycle &lifecycle();
    static std::shared_ptr<AppLifecycle> lifecyclePtr();
    static void setLifecycle(std::shared_ptr<AppLifecycle> lifecycle);

    static Clipboard &clipboard();
    static std::shared_ptr<Clipboard> clipboardPtr();
    static void setClipboard(std::shared_ptr<Clipboard> clipboard);

    static DeviceTelemetrySource &deviceTelemetry();
    static std::shared_ptr<DeviceTelemetrySource> deviceTelemetryPtr();
    static void setDeviceTelemetry(std::shared_ptr<DeviceTelemetrySource> source);

    // Reads text aloud in a separate process; created on first use.
    static Speech &speech();
    static std::shared_ptr<Speech> speechPtr();
    static void setSpeech(std::shared_ptr<Speech> speech);

    // Back to the production implementations.
    static void reset();
};

// The transport of the network library, loaded on the first request (network_library.h).
std::shared_ptr<HttpTransport> createDefaultHttpTransport();

} // namespace zarn
