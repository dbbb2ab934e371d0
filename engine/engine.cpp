/*
 * Loads an application module as a shared library, hands it a context of paths, callbacks and a
 * messenger, and drives its entry and its frames from the Qt event loop. start() resolves the
 * entry and queues runEntry(). Callbacks gathered by setNextFrameCallback() run in frameDrawn(),
 * reached through a paint event seen by eventFilter() or, for a hidden view, through
 * drawOffscreen(). Queued calls are bound to the engine object, so Qt drops them once it is
 * destroyed.
 */
#include "engine/engine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLibrary>

#include <cstdio>

namespace zarn::engine {

int version() { return 1; }

BinaryMessenger &PluginRegistrar::messenger() const { return m_engine->messenger(); }
QWidget *PluginRegistrar::view() const { return m_engine->view(); }

Engine::Engine(EngineProject project) : m_project(std::move(project)) {}

Engine::~Engine()
{
    // The view is not owned here; the QPointer reads null if it was destroyed first.
    if (m_view)
        m_view->removeEventFilter(this);
    // Plug-ins go before the messenger their handlers live in.
    m_registrars.clear();
    // Cleared only while it is still this engine's, so a messenger installed later by another
    // engine stays in place.
    if (&defaultMessenger() == &m_messenger)
        setDefaultMessenger(nullptr);
    // The module stays loaded: its static objects and Qt type registrations must
    // outlive every object it created.
}

bool Engine::start(QWidget *view)
{
    if (!view) {
        m_error = QStringLiteral("no view");
        return false;
    }
    const QString modulePath = EngineProject::resolve(m_project.modulePath);
    m_library = std::make_unique<QLibrary>(modulePath);
    if (!m_library->load()) {
        m_error = m_library->errorString();
        return false;
    }
    m_entry = reinterpret_cast<ModuleEntry>(m_library->resolve(kDefaultEntryPoint));
    if (!m_entry) {
        m_error = QStringLiteral("module has no entry point ") + QLatin1String(kDefaultEntryPoint);
        return false;
    }
    m_view = view;
    m_view->installEventFilter(this);

    m_context.arguments = m_project.entrypointArguments;
    m_context.assetsPath = EngineProject::resolve(m_project.assetsPath);
    m_context.rootHost = view;
    m_context.messenger = &m_messenger;
    m_context.setNextFrameCallback = [this](std::function<void()> cb) { setNextFrameCallback(std::move(cb)); };
    m_context.scheduleFrame = [this] { scheduleFrame(); };
    setDefaultMessenger(&m_messenger);

    QMetaObject::invokeMethod(this, [this] { runEntry(); }, Qt::QueuedConnection);
    return true;
}

void Engine::runEntry()
{
    if (m_entryRan || !m_entry)
        return;
    // Set before the call, so an entry that throws or spins a nested event loop is not run a
    // second time.
    m_entryRan = true;
    try {
        m_entry(&m_context);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "module entry failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "module entry failed\n");
    }
}

PluginRegistrar *Engine::registrarForPlugin(const QString &pluginName)
{
    auto it = m_registrars.find(pluginName);
    if (it != m_registrars.end())
        return it->second.get();
    m_pluginOrder << pluginName;
    return m_registrars.emplace(pluginName, std::make_unique<PluginRegistrar>(pluginName, this)).first->second.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    // Storing a callback asks for no frame; it waits until scheduleFrame() or some other paint of
    // the view.
    if (callback)
        m_nextFrame.push_back(std::move(callback));
}

void Engine::scheduleFrame()
{
    // Requests are merged: three calls before the queued step runs give one frame.
    if (m_framePending)
        return;
    m_framePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so a request made while drawing queues a new frame instead
            // of being swallowed.
            m_framePending = false;
            if (!m_view)
                return;
            if (m_view->isVisible())
                m_view->update();
            else
                drawOffscreen();
        },
        Qt::QueuedConnection);
}

void Engine::drawOffscreen()
{
    // Paints the whole tree once, clipped to a single pixel: cheap, and every widget
    // has been laid out and painted when the callbacks run.
    QImage sink(1, 1, QImage::Format_ARGB32_Premultiplied);
    m_view->render(&sink, QPoint(), QRegion(m_view->rect()), QWidget::DrawChildren);
    frameDrawn();
}

void Engine::frameDrawn()
{
    // The list is moved out first, so a callback that registers another adds it to the next round
    // and doesn't disturb this loop.
    auto callbacks = std::move(m_nextFrame);
    m_nextFrame.clear();
    for (auto &cb : callbacks) {
        try {
            cb();
        } catch (...) {
            std::fprintf(stderr, "next-frame callback failed\n");
        }
    }
}

void Engine::reloadSystemFonts()
{
    if (!m_view)
        return;
    const QList<QWidget *> roots = m_view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *root : roots) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(root, &change);
    }
    scheduleFrame();
}

bool Engine::handleTopLevelEvent(QEvent *event)
{
    // Handlers are asked in the order they were added; the first to return true ends the search.
    for (auto &h : m_topLevelHandlers)
        if (h(event))
            return true;
    return false;
}

bool Engine::eventFilter(QObject *watched, QEvent *event)
{
    // A filter sees the event before the view has painted, so the callbacks are queued to run
    // after it. The event itself is passed on.
    if (watched == m_view && event->type() == QEvent::Paint && !m_nextFrame.empty())
        QMetaObject::invokeMethod(this, [this] { frameDrawn(); }, Qt::QueuedConnection);
    return false;
}

} // namespace zarn::engine
