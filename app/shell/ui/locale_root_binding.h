#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace zarn {

class ZarnLocale;

// Ties the language service to the root view: on every notification the whole
// application switches to the text direction of the active language (right-to-left
// for Arabic, Persian, Hebrew, Urdu, Pashto and Central Kurdish) and the root view
// rebuilds. The direction is applied once at connection time as well.
class ZarnLocaleRootBinding {
public:
    // The connection lives as long as root; rebuild may be empty.
    static QMetaObject::Connection connect(ZarnLocale &locale, QObject *root, std::function<void()> rebuild);
    // Sets the application's layout direction from the active language.
    static void applyDirection(const ZarnLocale &locale);
    // The product's wiring: every notification of the process-wide service turns the
    // application and the root view shown at that moment (ZarnXApp::current) to the
    // active language's direction and rebuilds that root. Before a root exists only
    // the application's direction is set, which a root created later takes over.
    // Idempotent.
    static void connectProcessRootView();
};

} // namespace zarn
