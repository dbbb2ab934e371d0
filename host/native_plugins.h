#pragma once

namespace zarn::engine {
class Engine;
}

namespace zarn::host {

// Registers the native plug-ins on the engine, in this order: file picker, secure
// storage, local authentication.
void registerNativePlugins(engine::Engine &engine);

void registerFilePickerPlugin(engine::Engine &engine);
void registerSecureStoragePlugin(engine::Engine &engine);
void registerLocalAuthPlugin(engine::Engine &engine);

} // namespace zarn::host
