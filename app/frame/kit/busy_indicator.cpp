#include "frame/kit/busy_indicator.h"

#include "frame/kit/theme.h"
#include "frame/l10n/zarn_tr.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace zarn {

namespace {

// The name is read when assistive technology asks, in the language then in use.
// Setting it on the widget would send a name-change event, and the first such event
// makes Qt connect its accessibility bridge to the session bus; the vault gate builds
// this before its window is shown, and that connection (dbus-launch where no bus is
// advertised) belongs after the window is up, as for any window.
class BusyIndicatorAccessible final : public QAccessibleWidget {
public:
    explicit BusyIndicatorAccessible(QWidget *w) : QAccessibleWidget(w) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return zarnTr(QStringLiteral("Yükleniyor"));
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *busyIndicatorFactory(const QString &, QObject *object)
{
    if (auto *busy = qobject_cast<ZarnBusyIndicator *>(object))
        return new BusyIndicatorAccessible(busy);
    return nullptr;
}

} // namespace

ZarnBusyIndicator::ZarnBusyIndicator(QWidget *parent) : QWidget(parent), m_sweep(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    static const bool named = [] {
        QAccessible::installFactory(busyIndicatorFactory);
        return true;
    }();
    Q_UNUSED(named);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(1200);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
}

bool ZarnBusyIndicator::animating() const { return m_sweep->state() == QAbstractAnimation::Running; }

void ZarnBusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_sweep->start();
}

void ZarnBusyIndicator::hideEvent(QHideEvent *event)
{
    // Nothing ticks for a screen nobody sees.
    m_sweep->stop();
    QWidget::hideEvent(event);
}

void ZarnBusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    p.setBrush(QColor::fromRgba(theme::kOutline));
    p.drawRoundedRect(track, radius, radius);
    // A segment a third of the track long, entering on the left and leaving on the right.
    const double length = track.width() / 3;
    const double centre = track.left() - length / 2 + m_phase * (track.width() + length);
    const QRectF segment = QRectF(centre - length / 2, track.top(), length, track.height()).intersected(track);
    if (segment.width() <= 0)
        return;
    p.setBrush(QColor::fromRgba(theme::kSeed));
    p.drawRoundedRect(segment, radius, radius);
}

} // namespace zarn
