/*
 * Draws the brand header as one centred column: a painted logo, two fixed brand lines, a headline
 * and a subtitle. The headline is taken as finished text and set once, while the subtitle comes
 * from a stored callback. The constructor fills the subtitle through the same routine that a
 * language change runs later, so both paths give the same result.
 */
#include "signin/ui/auth_brand_hero.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/kit_style.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace zarn {
namespace {

// The logo on a circle with a soft gold and cyan glow.
class GlowingLogo final : public QWidget {
public:
    GlowingLogo(int side, QWidget *parent) : QWidget(parent), m_side(side)
    {
        setObjectName(QStringLiteral("zarn-vault-logo"));
        setAccessibleName(QStringLiteral("ZARN Logo"));
        // The extra 16 pixels leave an 8 pixel ring around the disc for the glow: a side of 64
        // gives an 80 pixel widget.
        setFixedSize(side + 16, side + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF c = rect().center();
        QRadialGradient glow(c, width() / 2.0);
        // The gradient ends at the widget's edge. With a side of 64 the radius is 40 and the
        // disc's edge lies at 32 / 40 = 0.8, so the ring shows the fade from the gold stop to
        // transparent.
        glow.setColorAt(0.55, QColor(34, 211, 238, 70));
        glow.setColorAt(0.8, QColor(245, 196, 81, 40));
        glow.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(rect());
        const QRectF square(c.x() - m_side / 2.0, c.y() - m_side / 2.0, m_side, m_side);
        p.setBrush(ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
        p.drawEllipse(square);
        // The pixmap is kept between paints and rendered again when the device pixel ratio
        // changes, as on a move to another screen. A null result is tried again at the next paint.
        if (m_logo.isNull() || !qFuzzyCompare(m_logo.devicePixelRatio(), devicePixelRatioF()))
            m_logo = ZarnGlassCard::logoPixmap(m_side, devicePixelRatioF());
        if (!m_logo.isNull())
            p.drawPixmap(square.toRect(), m_logo);
    }

private:
    int m_side;
    QPixmap m_logo;
};

} // namespace

ZarnAuthBrandHero::ZarnAuthBrandHero(int logoSize, QString headline, Text subtitle, QWidget *parent)
    : QWidget(parent), m_subtitleText(std::move(subtitle))
{
    setObjectName(QStringLiteral("zarn-auth-brand-hero"));
    setAccessibleName(QStringLiteral("ZARN Premium Auth Screens"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(3);
    column->addWidget(new GlowingLogo(logoSize, this), 0, Qt::AlignHCenter);

    auto *brand = new QLabel(QStringLiteral("ZARN X"), this);
    brand->setObjectName(QStringLiteral("zarn-vault-brand-title"));
    brand->setFont(ZarnKitStyle::textFont(34, 900, 6));
    brand->setAlignment(Qt::AlignCenter);
    column->addWidget(brand);

    auto *tagline = new QLabel(QStringLiteral("WALLET & EXCHANGE"), this);
    tagline->setFont(ZarnKitStyle::textFont(12, 600, 4));
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setStyleSheet(QStringLiteral("color: #22D3EE;"));
    column->addWidget(tagline);

    m_headline = new QLabel(std::move(headline), this);
    m_headline->setObjectName(QStringLiteral("zarn-auth-headline"));
    m_headline->setFont(ZarnKitStyle::textFont(20, 700));
    m_headline->setAlignment(Qt::AlignCenter);
    m_headline->setWordWrap(true);
    column->addWidget(m_headline);

    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("zarn-auth-subtitle"));
    m_subtitle->setFont(ZarnKitStyle::textFont(14));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    column->addWidget(m_subtitle);
    // Must come after m_subtitle is created, since it writes to that label.
    retranslate();
}

void ZarnAuthBrandHero::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// An unset callback gives an empty subtitle; calling an empty std::function would throw.
void ZarnAuthBrandHero::retranslate() { m_subtitle->setText(m_subtitleText ? m_subtitleText() : QString()); }

} // namespace zarn
