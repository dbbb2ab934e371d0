#include "mining/ui/qr_image_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

// Results as UTF-8 text (the library's coming default).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace zarn {

namespace {

using Kind = ZarnQrImageDecodeResult::Kind;

ZarnQrImageDecodeResult failure(Kind kind) { return ZarnQrImageDecodeResult{kind, {}}; }

} // namespace

QString ZarnQrImageDecodeResult::message() const
{
    switch (kind) {
    case Kind::decoded:
        return {};
    case Kind::unreadable:
        return QString::fromUtf8("Görüntü okunamadı.");
    case Kind::noCode:
        return QString::fromUtf8("Görüntüde QR kod bulunamadı.");
    case Kind::severalCodes:
        return QString::fromUtf8("Görüntüde birden fazla QR kod var.");
    }
    return QString::fromUtf8("Görüntü okunamadı.");
}

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeFile(const QString &path, Limits limits)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limits.maxFileBytes)
        return failure(Kind::unreadable);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(Kind::unreadable);
    // Read at most one byte past the cap: a file that grew after the check is still refused.
    const QByteArray bytes = file.read(limits.maxFileBytes + 1);
    if (bytes.size() > limits.maxFileBytes)
        return failure(Kind::unreadable);
    return decodeBytes(bytes, limits);
}

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeBytes(const QByteArray &bytes, Limits limits)
{
    if (bytes.isEmpty() || bytes.size() > limits.maxFileBytes)
        return failure(Kind::unreadable);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The header's dimensions, before any pixel memory is taken.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > limits.maxSide || declared.height() > limits.maxSide
        || qint64(declared.width()) * declared.height() > limits.maxPixels)
        return failure(Kind::unreadable);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > limits.maxPixels)
        return failure(Kind::unreadable);
    return decodeImage(image);
}

QSize ZarnQrImageDecoder::declaredSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeImage(const QImage &image)
{
    if (image.isNull())
        return failure(Kind::unreadable);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return failure(Kind::unreadable);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    // Two are enough to know it is not exactly one.
    hints.setMaxNumberOfSymbols(2);
    const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    int valid = 0;
    std::string text;
    for (const auto &r : results) {
        if (!r.isValid())
            continue;
        ++valid;
        text = r.text();
    }
    if (valid == 0)
        return failure(Kind::noCode);
    if (valid > 1)
        return failure(Kind::severalCodes);
    return ZarnQrImageDecodeResult{Kind::decoded, QString::fromStdString(text)};
}

QCoro::Task<ZarnQrImageDecodeResult> ZarnQrImageDecoder::decodeFileInBackground(QString path, Limits limits)
{
    auto future = QtConcurrent::run([path, limits] { return decodeFile(path, limits); });
    const ZarnQrImageDecodeResult result = co_await std::move(future);
    co_return result;
}

QCoro::Task<ZarnQrImageDecodeResult> ZarnQrImageDecoder::decodeFileInBackground(QString path)
{
    return decodeFileInBackground(std::move(path), Limits{});
}

} // namespace zarn
