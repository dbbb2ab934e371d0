#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace zarn {

// The frame of a records page that stands behind a notice while the vault is locked
// (the dApp sandbox, the permission centre): the page frame, the centred locked
// notice and the content, which opens with an orange warning line. The page fills
// content(), then closes it with finish(); showUnlocked() switches between notice
// and content, and the title goes with the content.
class ZarnVaultLockedPageFrame {
public:
    ZarnVaultLockedPageFrame(QWidget *page, const QString &turkishTitle, const QString &accessibleName,
                             const QString &turkishLockedText, const QString &lockedObjectName, const QString &turkishWarning);

    QVBoxLayout *content() const { return m_content; }
    // A grey foot under the content, then the content into the page's column.
    void finish(const QString &turkishFoot);
    void showUnlocked(bool unlocked) const;

private:
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_locked = nullptr;
    QWidget *m_contentWidget = nullptr;
    QVBoxLayout *m_content = nullptr;
};

} // namespace zarn
