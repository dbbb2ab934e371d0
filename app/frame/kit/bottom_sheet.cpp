#include "frame/kit/bottom_sheet.h"

#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {

ZarnBottomSheet::ZarnBottomSheet(QWidget *content, QWidget *parent) : QDialog(parent ? parent->window() : nullptr), m_content(content)
{
    setObjectName(QStringLiteral("zarn-bottom-sheet"));
    setModal(true);
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#zarn-bottom-sheet { background: #0D1B2E; border: 1px solid #2A4670; border-top-left-radius: 20px;"
                                 " border-top-right-radius: 20px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    auto *handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("zarn-bottom-sheet-handle"));
    handle->setFixedSize(44, 4);
    handle->setStyleSheet(QStringLiteral("background: #2A4670; border-radius: 2px;"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    if (m_content) {
        m_content->setParent(this);
        layout->addWidget(m_content);
    }
}

void ZarnBottomSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    place();
}

void ZarnBottomSheet::place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    const int width = qMin(host->width(), 720);
    adjustSize();
    const int height = qMin(sizeHint().height(), int(host->height() * 0.9));
    const QPoint origin = host->mapToGlobal(QPoint((host->width() - width) / 2, host->height() - height));
    setGeometry(QRect(origin, QSize(width, height)));
}

QCoro::Task<int> ZarnBottomSheet::showModal(QWidget *parent, QWidget *content)
{
    QPointer<ZarnBottomSheet> sheet = new ZarnBottomSheet(content, parent);
    sheet->open();
    const auto result = co_await qCoro(sheet.data(), &QDialog::finished);
    // Deleted only now: a sheet deleted on close can take the queued resumption with it.
    if (sheet)
        sheet->deleteLater();
    co_return result;
}

} // namespace zarn
