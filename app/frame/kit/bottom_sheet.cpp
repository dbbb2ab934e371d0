#include "frame/kit/bottom_sheet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {
namespace {

constexpr int kMaxWidth = 720;
constexpr double kMaxHeightShare = 0.9;
constexpr int kScrimAlpha = 150;

// Dims the window behind the sheet; a child of that window, so it needs no compositor.
class SheetBackdrop final : public QWidget {
public:
    explicit SheetBackdrop(QWidget *host) : QWidget(host)
    {
        setObjectName(QStringLiteral("zarn-bottom-sheet-backdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, kScrimAlpha));
    }
};

} // namespace

ZarnBottomSheet::ZarnBottomSheet(QWidget *content, QWidget *parent) : QDialog(parent ? parent->window() : nullptr), m_content(content)
{
    setObjectName(QStringLiteral("zarn-bottom-sheet"));
    setModal(true);
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#zarn-bottom-sheet { background: #0D1B2E; border: 1px solid #2A4670; border-top-left-radius: 20px;"
                                 " border-top-right-radius: 20px; }"));
    auto *layout = new QVBoxLayout(this);
    // The sheet's size is set by place(), never grown by its content: the content scrolls.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(20, 12, 20, 20);
    auto *handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("zarn-bottom-sheet-handle"));
    handle->setFixedSize(44, 4);
    handle->setStyleSheet(QStringLiteral("background: #2A4670; border-radius: 2px;"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("zarn-bottom-sheet-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Tab walks the content's controls and scrolls them into view; the area itself is no stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    if (m_content) {
        m_scroll->setWidget(m_content);
        m_content->setAutoFillBackground(false);
    }
    layout->addWidget(m_scroll, 1);
    if (QWidget *host = parentWidget()) {
        m_backdrop = new SheetBackdrop(host);
        host->installEventFilter(this);
    }
}

ZarnBottomSheet::~ZarnBottomSheet()
{
    // A plain child of the window that takes no events: it goes with the sheet.
    delete m_backdrop.data();
}

ZarnBottomSheet *ZarnBottomSheet::around(const QWidget *widget)
{
    return widget ? qobject_cast<ZarnBottomSheet *>(widget->window()) : nullptr;
}

void ZarnBottomSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    place();
}

void ZarnBottomSheet::hideEvent(QHideEvent *event)
{
    if (m_backdrop)
        m_backdrop->hide();
    QDialog::hideEvent(event);
}

void ZarnBottomSheet::keyPressEvent(QKeyEvent *event)
{
    if (m_held && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ZarnBottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QDialog::eventFilter(watched, event);
}

void ZarnBottomSheet::place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    if (m_backdrop) {
        m_backdrop->setGeometry(host->rect());
        m_backdrop->raise();
        m_backdrop->show();
    }
    const int width = qMin(host->width(), kMaxWidth);
    // The content's own height at this width, plus the handle and the margins; capped
    // by the window, the rest scrolls.
    const QMargins margins = layout()->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int contentHeight = 0;
    if (m_content)
        contentHeight = qMax(m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : m_content->sizeHint().height(),
                             qMax(m_content->minimumHeight(), m_content->minimumSizeHint().height()));
    const int natural = margins.top() + margins.bottom() + 4 + layout()->spacing() + contentHeight + 2 * m_scroll->frameWidth();
    const int height = qMin(natural, int(host->height() * kMaxHeightShare));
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
