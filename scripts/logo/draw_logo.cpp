// Draws assets/images/zarn_logo_c.png, the ZARN mark: a cyan ring around a bold "Z"
// cut by a light stroke. Run once; the PNG is committed.
//   g++ -std=c++17 -fPIC draw_logo.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_logo && ./draw_logo out.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int s = 512;
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    const QPointF c(s / 2.0, s / 2.0);
    // Soft halo.
    QRadialGradient halo(c, s * 0.5);
    halo.setColorAt(0.70, QColor(34, 211, 238, 70));
    halo.setColorAt(1.0, QColor(34, 211, 238, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, s * 0.5, s * 0.5);

    // Disc with a deep navy fill.
    QLinearGradient disc(0, 0, s, s);
    disc.setColorAt(0, QColor(0x12, 0x2B, 0x4A));
    disc.setColorAt(1, QColor(0x05, 0x0D, 0x1A));
    p.setBrush(disc);
    p.drawEllipse(c, s * 0.40, s * 0.40);

    // Ring.
    QConicalGradient ring(c, 90);
    ring.setColorAt(0.0, QColor(0x67, 0xE8, 0xF9));
    ring.setColorAt(0.5, QColor(0x0E, 0xA5, 0xA4));
    ring.setColorAt(1.0, QColor(0x67, 0xE8, 0xF9));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(ring), s * 0.045));
    p.drawEllipse(c, s * 0.40, s * 0.40);

    // The "Z": top bar, diagonal, bottom bar as one filled shape.
    const qreal l = s * 0.30, r = s * 0.70, t = s * 0.31, b = s * 0.69, bar = s * 0.085;
    QPainterPath z;
    z.moveTo(l, t);
    z.lineTo(r, t);
    z.lineTo(r, t + bar);
    z.lineTo(l + bar * 1.9, b - bar);
    z.lineTo(r, b - bar);
    z.lineTo(r, b);
    z.lineTo(l, b);
    z.lineTo(l, b - bar);
    z.lineTo(r - bar * 1.9, t + bar);
    z.lineTo(l, t + bar);
    z.closeSubpath();
    QLinearGradient zg(l, t, r, b);
    zg.setColorAt(0, QColor(0xCF, 0xFA, 0xFE));
    zg.setColorAt(0.5, QColor(0x22, 0xD3, 0xEE));
    zg.setColorAt(1, QColor(0x06, 0xB6, 0xD4));
    p.setPen(Qt::NoPen);
    p.setBrush(zg);
    p.drawPath(z);

    // A thin horizontal cut through the middle, the "chain link" of the mark.
    p.setPen(QPen(QColor(0x06, 0x0E, 0x1B), s * 0.018, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.36, s * 0.5), QPointF(s * 0.64, s * 0.5));
    p.setPen(QPen(QColor(0xCF, 0xFA, 0xFE, 200), s * 0.008, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.40, s * 0.5), QPointF(s * 0.60, s * 0.5));
    p.end();

    const QImage out = img.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out.save(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("zarn_logo_c.png")) ? 0 : 1;
}
