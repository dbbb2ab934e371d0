/*
 * Reads, writes and clears the system clipboard through Qt; without a GUI application object,
 * reads give an empty string and writes do nothing.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zarn {
namespace {

QClipboard *systemClipboard()
{
    // A plain QCoreApplication, or no application yet, gives null here.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

QString QtClipboard::text() const
{
    auto *c = systemClipboard();
    return c ? c->text(QClipboard::Clipboard) : QString();
}

void QtClipboard::setText(const QString &text)
{
    if (auto *c = systemClipboard())
        c->setText(text, QClipboard::Clipboard);
}

void QtClipboard::clear()
{
    if (auto *c = systemClipboard())
        c->clear(QClipboard::Clipboard);
}

} // namespace zarn
