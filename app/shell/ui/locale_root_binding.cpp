/*
 * Carries the active language's direction to the application and has the root view rebuilt, either
 * for a root given by the caller or for whichever root is current when the language changes.
 */
#include "shell/ui/locale_root_binding.h"

#include "frame/l10n/locale.h"
#include "shell/ui/x_app.h"

#include <QGuiApplication>

namespace zarn {

void ZarnLocaleRootBinding::applyDirection(const ZarnLocale &locale)
{
    const Qt::LayoutDirection dir = locale.direction();
    if (QGuiApplication::layoutDirection() != dir)
        QGuiApplication::setLayoutDirection(dir);
}

QMetaObject::Connection ZarnLocaleRootBinding::connect(ZarnLocale &locale, QObject *root, std::function<void()> rebuild)
{
    applyDirection(locale);
    // The direction is set before the rebuild so that widgets created by it already see the new
    // one. Using root as the context object drops the connection when root is destroyed.
    return QObject::connect(&locale, &ZarnLocale::changed, root, [&locale, rebuild = std::move(rebuild)] {
        applyDirection(locale);
        if (rebuild)
            rebuild();
    });
}

void ZarnLocaleRootBinding::connectProcessRootView()
{
    // The static initialiser runs once, so repeated calls add no second connection and a change
    // causes one rebuild through this path.
    static const bool connected = [] {
        auto &locale = ZarnLocale::instance();
        QObject::connect(&locale, &ZarnLocale::changed, &locale, [&locale] {
            const Qt::LayoutDirection dir = locale.direction();
            // Looked up at each notification rather than captured, so a root created or replaced
            // after connecting is still the one updated.
            if (auto *root = ZarnXApp::current()) {
                root->setLayoutDirectionForLanguage(dir);
                root->rebuild();
            } else {
                QGuiApplication::setLayoutDirection(dir);
            }
        });
        return true;
    }();
    Q_UNUSED(connected);
}

} // namespace zarn
