/*
 * Serves a window icon straight from a PNG file. Construction reads only the header, and the size
 * found there answers every size query; the picture itself is decoded anew on each request for a
 * pixmap, including each paint. An unreadable header leaves the size invalid, which makes the icon
 * count as null.
 */
#include "host/png_icon.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <cstring>

namespace zarn::host {
namespace {

// The bytes are read as unsigned so that values from 0x80 up are not sign-extended: 00 00 01 00
// gives 256.
quint32 bigEndian32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

} // namespace

QSize pngHeaderSize(const QString &path)
{
    // Signature, then the first chunk, which must be IHDR of 13 bytes: width, height.
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // 24 bytes are 8 of signature, then 4 each for chunk length, chunk type, width and height.
    const QByteArray head = file.read(24);
    if (head.size() != 24 || std::memcmp(head.constData(), kSignature, 8) != 0 || bigEndian32(head.constData() + 8) != 13
        || std::memcmp(head.constData() + 12, "IHDR", 4) != 0)
        return {};
    const quint32 width = bigEndian32(head.constData() + 16);
    const quint32 height = bigEndian32(head.constData() + 20);
    // The format allows up to 2^31 - 1 each; zero is not a picture.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return {};
    return QSize(int(width), int(height));
}

// m_size is read through m_path, so m_path must stay declared first.
PngIconEngine::PngIconEngine(QString path) : m_path(std::move(path)), m_size(pngHeaderSize(m_path)) {}

QPixmap PngIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    QImageReader file(m_path, "png");
    file.setAutoDetectImageFormat(false);
    const QImage image = file.read();
    // A failed read gives a null pixmap; an exact match skips the scaling.
    if (image.isNull() || image.size() == size)
        return QPixmap::fromImage(image);
    return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PngIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
}

QSize PngIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    // Never larger than the file's picture: for a 256 × 256 file, a request for 512 × 512 gives
    // 256 × 256, and one for 64 × 32 gives 32 × 32.
    return m_size.isValid() ? m_size.scaled(size.boundedTo(m_size), Qt::KeepAspectRatio) : QSize();
}

QList<QSize> PngIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return m_size.isValid() ? QList<QSize>{m_size} : QList<QSize>{};
}

} // namespace zarn::host
