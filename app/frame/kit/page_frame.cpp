#include "frame/kit/page_frame.h"

#include "frame/kit/layout_tools.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

QLabel *chainText(const QString &text, int pixelSize, bool selectable)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(ZarnKitStyle::textFont(pixelSize));
    label->setStyleSheet(QStringLiteral("color: #E6F1FF;"));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QVBoxLayout *buildChainPageFrame(QWidget *page, const QString &turkishTitle, const QString &accessibleName)
{
    page->setAccessibleName(accessibleName);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
    page->setPalette(pal);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 12, 16, 12);
    auto *header = new QHBoxLayout;
    auto *back = new ZarnGlassButton(QStringLiteral("Geri"), QStringLiteral("arrow_back"), [page] { closeChainPage(page); }, 40);
    back->setObjectName(QStringLiteral("page-back"));
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    header->addWidget(back, 0);
    auto *title = chainText(zarnTr(turkishTitle), 20);
    title->setObjectName(QStringLiteral("page-title"));
    header->addWidget(title, 1);
    outer->addLayout(header);

    // The page's one scroll area, its content centred and no wider than reads well.
    QVBoxLayout *column = zarnAddScrollingColumn(outer, page);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    return column;
}

void closeChainPage(QWidget *page)
{
    if (ZarnNavigator *nav = ZarnNavigationKey::shared().navigator(); nav && nav->indexOf(page) >= 0) {
        while (nav->top() && nav->top() != page)
            nav->pop();
        nav->pop();
        return;
    }
    page->close();
}

void openChainPage(QWidget *from, QWidget *page)
{
    if (ZarnNavigator *nav = ZarnNavigationKey::shared().navigator()) {
        nav->push(page);
        return;
    }
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setParent(from ? from->window() : nullptr, Qt::Window);
    page->resize(720, 640);
    page->show();
}

} // namespace zarn
