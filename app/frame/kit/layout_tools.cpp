/*
 * Helpers that empty a layout, make an icon button, put a column in a scroll area and keep a
 * dialog's height in step with its wrapped texts. The last one works through an event filter that
 * lives as a child of the dialog: showing the dialog or changing its layout posts a single fit,
 * which runs when control returns to the event loop and resizes the dialog if its height is off.
 */
#include "frame/kit/layout_tools.h"

#include "frame/kit/kit_style.h"

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace zarn {
namespace {

class DialogFit final : public QObject {
public:
    explicit DialogFit(QDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        setObjectName(QString::fromLatin1(kName));
        dialog->installEventFilter(this);
    }
    static constexpr char kName[] = "zarn-dialog-fit";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The flag folds a burst of layout requests into one posted fit.
        if (watched == m_dialog && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) && !m_posted) {
            m_posted = true;
            QPointer<DialogFit> self(this);
            // After the layout has taken the change in.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->fit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        // Cleared before any early return, or one skipped fit would block all later ones.
        m_posted = false;
        QLayout *layout = m_dialog ? m_dialog->layout() : nullptr;
        // A hidden dialog is left alone, since its Show event posts a fit again.
        if (!layout || !layout->hasHeightForWidth() || !m_dialog->isVisible())
            return;
        layout->activate();
        // The height for the width can be less than the layout's minimum, so the larger wins: 180
        // against 200 gives 200.
        const int wanted = qMax(layout->totalHeightForWidth(m_dialog->width()), layout->totalMinimumSize().height());
        // Skipping an equal height lets the chain of resize and layout request come to rest.
        if (wanted > 0 && wanted != m_dialog->height())
            m_dialog->resize(m_dialog->width(), wanted);
    }

    QDialog *m_dialog;
    bool m_posted = false;
};

} // namespace

void zarnFitDialogToText(QDialog *dialog)
{
    // The helper is found by name, so a second call adds nothing. Only direct children count, as a
    // nested dialog may have its own.
    if (dialog && !dialog->findChild<QObject *>(QString::fromLatin1(DialogFit::kName), Qt::FindDirectChildrenOnly))
        new DialogFit(dialog);
}

void zarnClearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller; deleting it does not delete its widget.
        delete item;
    }
}

QToolButton *zarnIconButton(QWidget *parent, const QString &objectName, const QString &toolTip, const QString &icon,
                            const QString &fallback)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFont(ZarnKitIcons::font(22));
    // The fallback stands in only for a missing font, so the icon name must be one the table
    // knows.
    button->setText(ZarnKitIcons::available() ? ZarnKitIcons::glyph(icon) : fallback);
    return button;
}

QVBoxLayout *zarnAddScrollingColumn(QBoxLayout *into, QWidget *parent, int maxContentWidth)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Narrower than the window: the column stands in the middle, not at the left edge.
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    content->setMaximumWidth(maxContentWidth);
    // The column is set on the content before setWidget(), as QScrollArea requires for the content
    // to show properly.
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    into->addWidget(scroll, 1);
    return column;
}

} // namespace zarn
