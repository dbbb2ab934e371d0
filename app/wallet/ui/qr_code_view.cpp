/*
 * Turns text into a QR matrix with libqrencode and paints it. setText() encodes once and stores
 * the matrix; the widget's paint event and renderImage() then share paintMatrix(), so the screen
 * and an exported image follow the same layout rules. Text that is empty or cannot be encoded
 * gives width 0 and a plain white area.
 */
#include "wallet/ui/qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zarn {

namespace {

constexpr int kQuietZoneModules = 4;

void paintMatrix(QPainter &painter, const ZarnQrMatrix &matrix, const QRectF &area)
{
    painter.fillRect(area, Qt::white);
    if (matrix.width <= 0)
        return;
    // The quiet zone counts on both sides. For 25 modules in a 220 pixel square, total is 33, a
    // module is floor(6.67) = 6 pixels and 198 are drawn, so the first dark module can start at 11
    // + 24 = 35.
    const int total = matrix.width + 2 * kQuietZoneModules;
    const qreal side = std::min(area.width(), area.height());
    // Whole pixels per module keep the edges sharp for cameras; centre what is left.
    const qreal module = std::max<qreal>(1.0, std::floor(side / total));
    const qreal drawn = module * total;
    const QPointF origin(area.left() + (area.width() - drawn) / 2 + module * kQuietZoneModules,
                         area.top() + (area.height() - drawn) / 2 + module * kQuietZoneModules);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < matrix.width; ++y) {
        for (int x = 0; x < matrix.width; ++x) {
            if (matrix.isDark(x, y))
                painter.drawRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module));
        }
    }
}

} // namespace

ZarnQrMatrix ZarnQrMatrix::encode(const QString &text)
{
    ZarnQrMatrix out;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return out;
    // Version 0 lets the library choose the smallest symbol that fits. The result is heap memory
    // of the library and must go back through QRcode_free.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(utf8.size(), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_H),
        &QRcode_free);
    if (!code)
        return out;
    out.width = code->width;
    out.dark.resize(static_cast<std::size_t>(code->width) * code->width);
    // Only the lowest bit of each byte tells dark from light; the others describe the module's
    // role in the symbol.
    for (std::size_t i = 0; i < out.dark.size(); ++i)
        out.dark[i] = (code->data[i] & 0x01) != 0;
    return out;
}

ZarnQrCodeView::ZarnQrCodeView(QWidget *parent) : QWidget(parent)
{
    // Allowed because paintMatrix() first fills the whole rectangle, even without a symbol.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZarnQrCodeView::setText(const QString &text)
{
    // An unchanged text is skipped only if it is empty or already has a symbol; one that failed to
    // encode is tried again.
    if (text == m_text && (isEncoded() || text.isEmpty()))
        return;
    m_text = text;
    m_matrix = ZarnQrMatrix::encode(text);
    update();
}

QImage ZarnQrCodeView::renderImage(int side) const
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintMatrix(painter, m_matrix, QRectF(0, 0, side, side));
    return image;
}

QSize ZarnQrCodeView::sizeHint() const { return {220, 220}; }

void ZarnQrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintMatrix(painter, m_matrix, QRectF(rect()));
}

} // namespace zarn
