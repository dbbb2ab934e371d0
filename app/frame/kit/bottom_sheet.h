#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

namespace zarn {

// A modal sheet that rises from the foot of its window and holds one content view.
// Escape or a tap on the scrim closes it without a result (rejected). Callers open
// it with open() and await finished(); never exec(), so a lock can close it.
class ZarnBottomSheet : public QDialog {
    Q_OBJECT
public:
    ZarnBottomSheet(QWidget *content, QWidget *parent);

    QWidget *content() const { return m_content; }
    // Opens the sheet and yields its result code (QDialog::Accepted or Rejected).
    static QCoro::Task<int> showModal(QWidget *parent, QWidget *content);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void place();
    QWidget *m_content;
};

} // namespace zarn
