/*
 * Wraps the application clipboard in two callables that look it up anew on each call; while none
 * exists, reads give an empty string and writes do nothing.
 */
#include "storage/clipboard_access.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zarn {

ZarnClipboardAccess ZarnClipboardAccess::system()
{
    return {
        [] {
            const QClipboard *clipboard = QGuiApplication::clipboard();
            return clipboard ? clipboard->text() : QString();
        },
        [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        },
    };
}

} // namespace zarn
