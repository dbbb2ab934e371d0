#pragma once

#include "engine/engine_context.h"
#include "engine/engine_project.h"
#include "engine/message_channel.h"
#include "engine/plugin_registrar.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLibrary;

namespace zarn::engine {

int version();

// Loads the application module and runs its default entry inside a view. The entry
// runs on the event loop's next turn after start(), so plug-ins registered right after
// start() are in place before the module's first call. While the engine runs, its
// messenger is the default messenger.
class Engine final : public QObject {
public:
    explicit Engine(EngineProject project);
    ~Engine() override;

    // Loads the module and resolves its entry; false (with errorString) when either fails.
    bool start(QWidget *view);
    bool isRunning() const { return m_entry != nullptr; }
    bool entryHasRun() const { return m_entryRan; }
    QString errorString() const { return m_error; }

    const EngineProject &project() const { return m_project; }
    BinaryMessenger &messenger() { return m_messenger; }
    QWidget *view() const { return m_view; }

    // The registrar of a plug-in, created on first request; the same one afterwards.
    PluginRegistrar *registrarForPlugin(const QString &pluginName);
    // Plug-in names in the order their registrars were first requested.
    QStringList pluginNames() const { return m_pluginOrder; }

    // One-shot: runs after the next frame of the view has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    // Draws a frame soon: on screen when the view is visible, else off screen, so a
    // hidden window still learns when its first frame exists.
    void scheduleFrame();

    // The application font changed: the module's root widgets are told (Qt tells only
    // top-level windows), so they take it up again, and a frame is drawn.
    void reloadSystemFonts();

    // Top-level window events offered to the engine (and its plug-ins) first.
    using TopLevelEventHandler = std::function<bool(QEvent *)>;
    void addTopLevelEventHandler(TopLevelEventHandler handler) { m_topLevelHandlers.push_back(std::move(handler)); }
    bool handleTopLevelEvent(QEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runEntry();
    void frameDrawn();
    void drawOffscreen();

    EngineProject m_project;
    BinaryMessenger m_messenger;
    EngineContext m_context;
    std::unique_ptr<QLibrary> m_library;
    ModuleEntry m_entry = nullptr;
    bool m_entryRan = false;
    QPointer<QWidget> m_view;
    QString m_error;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_pluginOrder;
    std::vector<std::function<void()>> m_nextFrame;
    bool m_framePending = false;
    std::vector<TopLevelEventHandler> m_topLevelHandlers;
};

} // namespace zarn::engine
