#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace zarn::engine {

class BinaryMessenger;

// What the engine hands to the module's default entry. Valid while the engine runs;
// the module keeps no pointer into it beyond the engine's life.
struct EngineContext {
    QStringList arguments;        // the entry-point arguments, without the program name
    QString startAddress;         // the module's start address; empty when there is none
    QString assetsPath;           // absolute path of the assets folder
    QWidget *rootHost = nullptr;  // the view: the module places its root widget inside
    BinaryMessenger *messenger = nullptr;
    // Runs once, after the next frame of the view has been drawn.
    std::function<void(std::function<void()>)> setNextFrameCallback;
    // Asks for a frame to be drawn soon.
    std::function<void()> scheduleFrame;
};

// The module's default entry: `extern "C" void zarn_module_main(EngineContext *)`.
inline constexpr const char kDefaultEntryPoint[] = "zarn_module_main";
using ModuleEntry = void (*)(EngineContext *context);

} // namespace zarn::engine

#define ZARN_MODULE_ENTRY extern "C" __attribute__((visibility("default"))) void zarn_module_main(::zarn::engine::EngineContext *context)
