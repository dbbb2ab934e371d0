/*
 * Builds the common frame of a page and decides where a page opens. The frame is a dark
 * background, an app bar and a scrolling column that the caller fills. Opening tries a window
 * above the surrounding dialog first, then the navigator, and last a plain window.
 */
#include "frame/kit/page_frame.h"

#include "frame/kit/layout_tools.h"
#include "frame/kit/page_window.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

QLabel *pageText(const QString &text, int pixelSize, bool selectable)
{
    // Has no parent yet; a layout set on a widget gives it one when the label is added.
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(ZarnKitStyle::textFont(pixelSize));
    label->setStyleSheet(QStringLiteral("color: #E6F1FF;"));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QVBoxLayout *buildPageFrame(QWidget *page, const QString &turkishTitle, const QString &accessibleName)
{
    page->setAccessibleName(accessibleName);
    // A plain child widget does not paint its palette's window colour unless this is on.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
    page->setPalette(pal);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->addWidget(new ZarnAppBar(page, turkishTitle));

    // The page's one scroll area, its content centred and no wider than reads well.
    QVBoxLayout *column = zarnAddScrollingColumn(outer, page);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    return column;
}

void zarnOpenPage(QWidget *from, QWidget *page)
{
    // Opened from a sheet or dialog: above it, where the navigator's pages cannot be.
    if (QDialog *modal = ZarnPageWindow::modalAround(from)) {
        (new ZarnPageWindow(page, modal))->open();
        // Returning here keeps the page from being pushed on the navigator as well.
        return;
    }
    if (ZarnNavigator *nav = ZarnNavigationKey::shared().navigator()) {
        nav->push(page);
        return;
    }
    // No navigator manages the page in this case, so closing its window has to free it.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // setParent() hides the widget, so show() must come after it.
    page->setParent(from ? from->window() : nullptr, Qt::Window);
    page->resize(720, 640);
    page->show();
}

} // namespace zarn
