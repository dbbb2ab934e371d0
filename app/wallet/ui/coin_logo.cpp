#include "wallet/ui/coin_logo.h"

#include "platform/module_assets.h"

#include <QPainter>
#include <QPainterPath>

namespace zarn {

namespace {

CoinLogo::LogoLookup &lookupSetting()
{
    static CoinLogo::LogoLookup lookup;
    return lookup;
}

QColor badgeColour(const QString &ticker)
{
    // Stable per ticker so a coin keeps its colour between screens.
    const uint hue = qHash(ticker.toUpper()) % 360;
    return QColor::fromHsv(static_cast<int>(hue), 140, 200);
}

} // namespace

CoinLogo::CoinLogo(QString ticker, int size, QWidget *parent)
    : QWidget(parent), m_ticker(std::move(ticker)), m_size(size)
{
    setFixedSize(size, size);
    if (m_ticker.compare(QLatin1String("ZARN"), Qt::CaseInsensitive) == 0) {
        if (const auto bytes = ModuleAssets::read(QStringLiteral("images/zarn_logo_c.png")))
            m_image.loadFromData(*bytes);
    } else if (lookupSetting()) {
        m_image = lookupSetting()(m_ticker);
    }
    setAccessibleName(m_ticker);
}

void CoinLogo::setLogoLookup(LogoLookup lookup) { lookupSetting() = std::move(lookup); }

void CoinLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    if (!m_image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(box);
        painter.setClipPath(clip);
        painter.drawImage(box, m_image);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColour(m_ticker));
    painter.drawEllipse(box);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(6, m_size * 2 / 5));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, m_ticker.left(m_size >= 28 ? 3 : 1).toUpper());
}

} // namespace zarn
