/*
 * A container that keeps one content widget in its layout and lets widgets below it find the
 * unlocked flag by climbing their parents.
 */
#include "signin/ui/vault_session_scope.h"

#include <QVBoxLayout>

namespace zarn {

VaultSessionScope::VaultSessionScope(ZarnObservableValue<bool> *unlocked, QWidget *parent) : QWidget(parent), m_unlocked(unlocked)
{
    setObjectName(QStringLiteral("vault-session-scope"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void VaultSessionScope::setContent(QWidget *view)
{
    if (view == m_content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        // Deletion waits for the event loop, since the call may come from a handler inside the old
        // content.
        m_content->deleteLater();
    }
    m_content = view;
    if (view) {
        layout()->addWidget(view);
        view->show(); // added to a shown parent: not shown by itself
    }
}

ZarnObservableValue<bool> &VaultSessionScope::read(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        // A scope built with a null flag is passed over and the climb goes on.
        if (auto *scope = qobject_cast<const VaultSessionScope *>(w); scope && scope->m_unlocked)
            return *scope->m_unlocked;
    }
    throw VaultSessionUnavailableError();
}

} // namespace zarn
