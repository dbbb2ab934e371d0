/*
 * Shows a page in a frameless modal dialog laid over the whole program window and lets a coroutine
 * wait for its end. showAndWait builds the window, opens it and awaits WindowClosed, which turns
 * the dialog's finished or destroyed signal into one posted resumption. Each show event takes the
 * geometry afresh from the outermost window of the parent chain.
 */
#include "frame/kit/page_window.h"

#include "frame/kit/kit_style.h"

#include <QTimer>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace zarn {
namespace {

// The program window under a stack of dialogs.
QWidget *programWindow(QWidget *w)
{
    QWidget *window = w ? w->window() : nullptr;
    // Each step goes to the window holding the current window's parent, so a sheet over a dialog
    // over the main window ends at the main window.
    for (int i = 0; window && window->parentWidget() && i < 64; ++i)
        window = window->parentWidget()->window();
    return window;
}

// Resumes once the window has finished or is gone (its opener's window closed under
// it); posted, never inside the signal.
struct WindowClosed {
    QPointer<QDialog> window;
    std::shared_ptr<bool> resumed = std::make_shared<bool>(false);

    bool await_ready() const { return !window || !window->isVisible(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = this->resumed;
        // Closing emits finished and, through WA_DeleteOnClose, destroyed later, so both
        // connections can run this. The shared flag lets only the first one resume the handle, and
        // the lambda keeps its own copy because the awaiter may be gone by the second call.
        auto resume = [handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            QTimer::singleShot(0, [handle] { handle.resume(); });
        };
        QObject::connect(window.data(), &QDialog::finished, resume);
        QObject::connect(window.data(), &QObject::destroyed, resume);
    }
    void await_resume() const {}
};

} // namespace

ZarnPageWindow::ZarnPageWindow(QWidget *page, QWidget *over) : QDialog(over ? over->window() : nullptr), m_page(page)
{
    setObjectName(QStringLiteral("zarn-page-window"));
    setProperty("zarnPageWindow", true);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlag(Qt::FramelessWindowHint, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
    setPalette(pal);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (page) {
        layout->addWidget(page);
        setWindowTitle(page->windowTitle());
    }
}

QDialog *ZarnPageWindow::modalAround(const QWidget *from)
{
    if (!from)
        return nullptr;
    auto *dialog = qobject_cast<QDialog *>(from->window());
    return dialog && dialog->isModal() && dialog->isVisible() ? dialog : nullptr;
}

void ZarnPageWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    place();
}

void ZarnPageWindow::place()
{
    QWidget *program = programWindow(parentWidget());
    if (!program || program == this)
        return;
    // A top-level window is placed in global coordinates, hence the mapping of the program
    // window's corner.
    setGeometry(QRect(program->mapToGlobal(QPoint(0, 0)), program->size()));
}

QCoro::Task<void> ZarnPageWindow::showAndWait(QWidget *page, QWidget *over)
{
    auto *window = new ZarnPageWindow(page, over);
    // Unlike exec(), open() returns at once without a nested event loop. The window deletes itself
    // on close, so the pointer must not be used after the await.
    window->open();
    WindowClosed closed{window};
    co_await closed;
}

} // namespace zarn
