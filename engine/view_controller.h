#pragma once

#include "engine/engine.h"

#include <memory>

namespace zarn::engine {

// Owns the engine and its view (the widget the module draws into). When the module
// cannot be loaded there is neither engine nor view and the host gives up.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject &project);
    ~ViewController();

    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return m_engine.get(); }
    QWidget *view() const { return m_view.get(); }
    QString errorString() const { return m_error; }
    void forceRedraw();

private:
    std::unique_ptr<QWidget> m_view;
    std::unique_ptr<Engine> m_engine;
    QString m_error;
};

} // namespace zarn::engine
