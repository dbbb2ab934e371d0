/*
 * Builds the two faces of a lockable page inside one column: a centred notice and a content
 * widget, of which showUnlocked() shows one at a time. The constructor creates both, but only
 * finish() puts the content widget into the page's column, so the caller adds its own rows between
 * those two calls.
 */
#include "records/ui/vault_locked_page_frame.h"

#include "frame/kit/page_frame.h"
#include "frame/l10n/zarn_tr.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

ZarnVaultLockedPageFrame::ZarnVaultLockedPageFrame(QWidget *page, const QString &turkishTitle, const QString &accessibleName,
                                                   const QString &turkishLockedText, const QString &lockedObjectName,
                                                   const QString &turkishWarning)
{
    m_column = buildPageFrame(page, turkishTitle, accessibleName);
    // Looked up only after buildPageFrame() has filled the page; the result may be null, hence the
    // check in showUnlocked().
    m_title = page->findChild<QLabel *>(QStringLiteral("page-title"));

    m_locked = pageText(zarnTr(turkishLockedText), 16);
    m_locked->setObjectName(lockedObjectName);
    m_locked->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_locked, 1);

    m_contentWidget = new QWidget;
    m_content = new QVBoxLayout(m_contentWidget);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    auto *warning = pageText(zarnTr(turkishWarning), 13);
    warning->setStyleSheet(QStringLiteral("color: #FB923C;"));
    m_content->addWidget(warning);
}

void ZarnVaultLockedPageFrame::finish(const QString &turkishFoot)
{
    auto *foot = pageText(zarnTr(turkishFoot), 12);
    foot->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    m_content->addWidget(foot);
    // Until this call the content widget has no parent, and showing it would open a separate
    // window.
    m_column->addWidget(m_contentWidget);
    m_column->addStretch(1);
}

void ZarnVaultLockedPageFrame::showUnlocked(bool unlocked) const
{
    m_locked->setVisible(!unlocked);
    m_contentWidget->setVisible(unlocked);
    if (m_title)
        m_title->setVisible(unlocked);
}

} // namespace zarn
