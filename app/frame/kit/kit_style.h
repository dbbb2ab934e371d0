#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;

namespace zarn {

// The shared look of the UI kit: colours, text fonts and the icon font.
struct ZarnKitStyle {
    static constexpr QRgb kCyan = 0xFF22D3EE;      // accent, also the theme seed
    static constexpr QRgb kTeal = 0xFF0EA5A4;
    static constexpr QRgb kNavy = 0xFF0D1B2E;      // surfaces
    static constexpr QRgb kNavyDeep = 0xFF060E1B;  // screen background
    static constexpr QRgb kNavyLight = 0xFF15294A;
    static constexpr QRgb kGreyBlue = 0xFF8FA3BF;
    static constexpr QRgb kBorderBlue = 0xFF2A4670;
    static constexpr QRgb kInk = 0xFF04111F;       // dark text on the glow button
    static constexpr QRgb kLive = 0xFF22C55E;      // the test network is live
    static constexpr qreal kDisabledOpacity = 0.45;

    static QColor color(QRgb rgb, int alpha = 255)
    {
        QColor c = QColor::fromRgba(rgb);
        c.setAlpha(alpha);
        return c;
    }

    // Noto first, with the script families behind it so Arabic, Hebrew, Devanagari,
    // Thai, CJK and the rest render. Weight on the 100-900 scale, size in pixels.
    static QFont textFont(qreal pixelSize, int weight = 400, qreal letterSpacing = 0);
};

// Icons of the Material Icons font, by name ("settings", "account_balance_wallet").
class ZarnKitIcons {
public:
    static QFont font(qreal pixelSize);
    // The glyph for the name; empty for an unknown name.
    static QString glyph(const QString &name);
    static bool available(); // the icon font could be loaded
    // Icons that point along the reading direction (arrows, chevrons, send) are
    // mirrored in right-to-left layouts.
    static bool mirrorsInRtl(const QString &name);
    static void paint(QPainter &p, const QRectF &rect, const QString &name, const QColor &color, qreal pixelSize, bool rtl);
};

} // namespace zarn
