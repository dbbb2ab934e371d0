/*
 * Puts a secret on the system clipboard and starts one delayed wipe per copy; a generation counter
 * makes each wipe but the newest do nothing.
 */
#include "signin/sensitive_clipboard_service.h"

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <qcoro/qcorotask.h>

namespace zarn {

ZarnSensitiveClipboardService &ZarnSensitiveClipboardService::shared()
{
    static ZarnSensitiveClipboardService service;
    return service;
}

void ZarnSensitiveClipboardService::copy(const QString &secret)
{
    Platform::clipboard().setText(secret);
    m_copied = secret;
    m_pending = true;
    const quint64 generation = ++m_generation;
    // The pointer and generation are parameters, not captures: parameters live in the coroutine
    // frame, while captures would go with the temporary lambda before the sleep ends.
    [](ZarnSensitiveClipboardService *self, quint64 g) -> QCoro::Task<void> {
        co_await Platform::clock().sleep(kWipeAfter);
        self->wipeIfCurrent(g);
    }(this, generation);
}

void ZarnSensitiveClipboardService::wipeIfCurrent(quint64 generation)
{
    if (generation != m_generation || !m_pending)
        return; // a newer copy restarted the 30 s
    m_pending = false;
    if (Platform::clipboard().text() == m_copied)
        Platform::clipboard().setText(QString());
    m_copied.fill(QChar(0));
    m_copied.clear();
}

} // namespace zarn
