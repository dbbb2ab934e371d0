/*
 * Creates the view and starts an engine on it, keeping both only when the start succeeds, so
 * engine() and view() are both set or both null.
 */
#include "engine/view_controller.h"

#include <QVBoxLayout>

namespace zarn::engine {

ViewController::ViewController(int width, int height, const EngineProject &project)
{
    auto view = std::make_unique<QWidget>();
    view->setObjectName(QStringLiteral("zarn-engine-view"));
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->resize(width, height);

    auto engine = std::make_unique<Engine>(project);
    // On failure the locals go in reverse order, engine before view, and only the error text
    // remains.
    if (!engine->start(view.get())) {
        m_error = engine->errorString();
        return;
    }
    m_view = std::move(view);
    m_engine = std::move(engine);
}

ViewController::~ViewController()
{
    // The module's widgets go first, while the messenger and plug-ins still exist.
    m_view.reset();
    m_engine.reset();
}

void ViewController::forceRedraw()
{
    if (m_engine)
        m_engine->scheduleFrame();
}

} // namespace zarn::engine
