#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QScrollArea;

namespace zarn {

// A modal sheet that rises from the foot of its window and holds one content view.
// The window behind it is dimmed; the sheet stays inside the window (at most nine
// tenths of its height) and its content scrolls when taller. Escape closes it without
// a result (rejected), except while a step it started runs (hold). Callers open it
// with open() and await finished(); never exec(), so a lock can close it.
class ZarnBottomSheet : public QDialog {
    Q_OBJECT
public:
    ZarnBottomSheet(QWidget *content, QWidget *parent);
    ~ZarnBottomSheet() override;

    QWidget *content() const { return m_content; }
    QWidget *backdrop() const { return m_backdrop; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The sheet a widget stands in, or null.
    static ZarnBottomSheet *around(const QWidget *widget);
    // While a step of the sheet runs, Escape leaves it open; closing it from the code
    // (a lock, the step's own end) still works.
    void hold() { m_held = true; }
    void release() { m_held = false; }
    bool held() const { return m_held; }
    // Opens the sheet and yields its result code (QDialog::Accepted or Rejected).
    static QCoro::Task<int> showModal(QWidget *parent, QWidget *content);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QWidget *m_content;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_backdrop;
    bool m_held = false;
};

} // namespace zarn
