// Draws the ZARN mark: a cyan ring around a bold "Z" on a navy disc.
//   draw_logo [out.png [size]]   the mark as a PNG, size × size pixels (default 256;
//                                assets/images/zarn_logo_c.png is this, committed)
//   draw_logo --svg out.svg      the same mark as SVG, for the scalable desktop icon
// The build makes the desktop icons with it; by hand:
//   g++ -std=c++17 -fPIC draw_logo.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_logo && ./draw_logo out.png
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

// Drawn on a 512-pixel canvas; every measure is a share of it.
constexpr int kCanvas = 512;

struct Mark {
    qreal s = kCanvas;
    QPointF c{s / 2.0, s / 2.0};
    qreal discRadius = s * 0.40, ringWidth = s * 0.045;
    qreal l = s * 0.30, r = s * 0.70, t = s * 0.31, b = s * 0.69, bar = s * 0.085;

    // The "Z": top bar, diagonal, bottom bar as one filled shape.
    QPolygonF z() const
    {
        return QPolygonF({{l, t}, {r, t}, {r, t + bar}, {l + bar * 1.9, b - bar}, {r, b - bar}, {r, b}, {l, b}, {l, b - bar},
                          {r - bar * 1.9, t + bar}, {l, t + bar}});
    }
};

QImage draw()
{
    const Mark m;
    const qreal s = m.s;
    const QPointF c = m.c;
    QImage img(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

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
    p.drawEllipse(c, m.discRadius, m.discRadius);

    // Ring.
    QConicalGradient ring(c, 90);
    ring.setColorAt(0.0, QColor(0x67, 0xE8, 0xF9));
    ring.setColorAt(0.5, QColor(0x0E, 0xA5, 0xA4));
    ring.setColorAt(1.0, QColor(0x67, 0xE8, 0xF9));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(ring), m.ringWidth));
    p.drawEllipse(c, m.discRadius, m.discRadius);

    QPainterPath z;
    z.addPolygon(m.z());
    z.closeSubpath();
    QLinearGradient zg(m.l, m.t, m.r, m.b);
    zg.setColorAt(0, QColor(0xCF, 0xFA, 0xFE));
    zg.setColorAt(0.5, QColor(0x22, 0xD3, 0xEE));
    zg.setColorAt(1, QColor(0x06, 0xB6, 0xD4));
    p.setPen(Qt::NoPen);
    p.setBrush(zg);
    // The "Z" stays whole: a stroke across its middle read as a dark bar at the small
    // sizes of the welcome screen and the app bar.
    p.drawPath(z);
    p.end();
    return img;
}

QString n(qreal v) { return QString::number(v, 'f', 2); }

// SVG has no conical gradient: the ring's runs light at the top to teal at the
// bottom, as the conical one does along either side.
QString svg()
{
    const Mark m;
    const qreal s = m.s;
    QString z;
    for (const QPointF &pt : m.z())
        z += (z.isEmpty() ? QStringLiteral("M") : QStringLiteral(" L")) + n(pt.x()) + QLatin1Char(',') + n(pt.y());
    z += QStringLiteral(" Z");
    const QString size = QString::number(kCanvas);
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
               "  <defs>\n"
               "    <radialGradient id=\"halo\" gradientUnits=\"userSpaceOnUse\" cx=\"%2\" cy=\"%2\" r=\"%2\">\n"
               "      <stop offset=\"0.7\" stop-color=\"#22D3EE\" stop-opacity=\"0.275\"/>\n"
               "      <stop offset=\"1\" stop-color=\"#22D3EE\" stop-opacity=\"0\"/>\n"
               "    </radialGradient>\n"
               "    <linearGradient id=\"disc\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"%1\" y2=\"%1\">\n"
               "      <stop offset=\"0\" stop-color=\"#122B4A\"/>\n"
               "      <stop offset=\"1\" stop-color=\"#050D1A\"/>\n"
               "    </linearGradient>\n"
               "    <linearGradient id=\"ring\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"%3\" x2=\"0\" y2=\"%4\">\n"
               "      <stop offset=\"0\" stop-color=\"#67E8F9\"/>\n"
               "      <stop offset=\"1\" stop-color=\"#0EA5A4\"/>\n"
               "    </linearGradient>\n"
               "    <linearGradient id=\"z\" gradientUnits=\"userSpaceOnUse\" x1=\"%5\" y1=\"%6\" x2=\"%7\" y2=\"%8\">\n"
               "      <stop offset=\"0\" stop-color=\"#CFFAFE\"/>\n"
               "      <stop offset=\"0.5\" stop-color=\"#22D3EE\"/>\n"
               "      <stop offset=\"1\" stop-color=\"#06B6D4\"/>\n"
               "    </linearGradient>\n"
               "  </defs>\n"
               "  <circle cx=\"%2\" cy=\"%2\" r=\"%2\" fill=\"url(#halo)\"/>\n"
               "  <circle cx=\"%2\" cy=\"%2\" r=\"%9\" fill=\"url(#disc)\" stroke=\"url(#ring)\" stroke-width=\"%10\"/>\n"
               "  <path d=\"%11\" fill=\"url(#z)\"/>\n"
               "</svg>\n")
        .arg(size, n(s / 2), n(s / 2 - m.discRadius), n(s / 2 + m.discRadius), n(m.l), n(m.t), n(m.r), n(m.b), n(m.discRadius))
        .arg(n(m.ringWidth), z);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--svg")) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(svg().toUtf8()) > 0 ? 0 : 1;
    }
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("zarn_logo_c.png");
    const int size = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 256;
    if (size < 16 || size > kCanvas) {
        std::fprintf(stderr, "size must be 16 to %d pixels\n", kCanvas);
        return 2;
    }
    const QImage out = draw().scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out.save(path) ? 0 : 1;
}
