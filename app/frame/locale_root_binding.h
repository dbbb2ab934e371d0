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
};

} // namespace zarn
