#include "mining/ui/qr_image_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "plugins/qr_reader/qr_reader_abi.h"

#include <dlfcn.h>

#include <mutex>

namespace zarn {

namespace {

using Kind = ZarnQrImageDecodeResult::Kind;

ZarnQrImageDecodeResult failure(Kind kind) { return ZarnQrImageDecodeResult{kind, {}}; }

// The reader library sits beside the library this code is in: the module, or in a
// build tree libzarn_app.so, which has a link to it.
QString readerPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&readerPath), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/zarn_qr_reader.so");
    // Never a bare name: the loader would search its paths for it.
    return {};
}

// Loaded once, on the first picture; nullptr when the library is missing.
zarn_qr_read_fn reader()
{
    static zarn_qr_read_fn fn = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        static QLibrary library(readerPath());
        if (library.load())
            fn = reinterpret_cast<zarn_qr_read_fn>(library.resolve(kZarnQrReadSymbol));
    });
    return fn;
}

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
    const zarn_qr_read_fn read = reader();
    if (!read)
        return failure(Kind::unreadable);
    QString text;
    const auto sink = [](void *context, const char *utf8, std::size_t length) {
        *static_cast<QString *>(context) = QString::fromUtf8(utf8, qsizetype(length));
    };
    const int valid = read(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()), sink, &text);
    if (valid < 0)
        return failure(Kind::unreadable);
    if (valid == 0)
        return failure(Kind::noCode);
    if (valid > 1)
        return failure(Kind::severalCodes);
    return ZarnQrImageDecodeResult{Kind::decoded, text};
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
