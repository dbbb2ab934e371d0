#pragma once

#include <QString>

#include <memory>
#include <vector>

class QWidget;

namespace zarn::engine {

class BinaryMessenger;
class Engine;

// A native plug-in: lives as long as the engine it was registered on.
class Plugin {
public:
    virtual ~Plugin() = default;
};

// What a plug-in gets at registration: the engine's messenger for its channels, the
// view, and a place to keep itself alive.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, Engine *engine) : m_name(std::move(name)), m_engine(engine) {}

    const QString &pluginName() const { return m_name; }
    BinaryMessenger &messenger() const;
    QWidget *view() const;
    void addPlugin(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }

private:
    QString m_name;
    Engine *m_engine;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

} // namespace zarn::engine
