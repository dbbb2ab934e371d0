#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace zarn {

// A page opened from a sheet or dialog. The navigator's pages sit in the program's
// window, below every modal window, so such a page gets a modal window of its own
// above the one it came from, over the whole program window. Leaving the page
// (its back, Escape) closes the window; the page goes with it.
class ZarnPageWindow final : public QDialog {
    Q_OBJECT
public:
    ZarnPageWindow(QWidget *page, QWidget *over);

    QWidget *page() const { return m_page; }
    // The sheet or dialog a widget stands in, or null in the program's own window.
    static QDialog *modalAround(const QWidget *from);
    // Shows the page above `over` and resumes once its window has closed.
    static QCoro::Task<void> showAndWait(QWidget *page, QWidget *over);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void place();
    QPointer<QWidget> m_page;
};

} // namespace zarn
