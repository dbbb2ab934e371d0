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
#include <optional>

namespace zarn {

namespace {

using Kind = ZarnQrImageDecodeResult::Kind;

constexpr int kImageAllocationMb = 128; // decoded pixels, at 4 bytes each for colour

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

quint32 be32(const char *p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) | quint32(quint8(p[3]));
}

// Every chunk lies within the file, IHDR comes first, and only the chunks a picture
// needs are kept: text, profiles and the like would have the image library allocate
// what their header claims, before the size and pixel caps apply.
std::optional<QByteArray> vettedPng(const QByteArray &bytes)
{
    static const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    static const QList<QByteArray> kept = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs"};
    const qint64 size = bytes.size();
    QByteArray out = signature;
    bool dropped = false;
    qint64 pos = signature.size();
    bool first = true;
    while (pos < size) {
        if (size - pos < 12)
            return std::nullopt;
        const quint32 length = be32(bytes.constData() + pos);
        const QByteArray type = bytes.mid(pos + 4, 4);
        if (length > 0x7FFFFFFFu || qint64(length) > size - pos - 12)
            return std::nullopt;
        for (const char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return std::nullopt;
        if (first && (type != "IHDR" || length != 13))
            return std::nullopt;
        first = false;
        const qint64 whole = 12 + qint64(length);
        if (kept.contains(type))
            out += bytes.mid(pos, whole);
        else if (type[0] >= 'A' && type[0] <= 'Z')
            return std::nullopt; // a critical chunk no picture of ours needs
        else
            dropped = true;
        pos += whole;
        if (type == "IEND")
            break;
    }
    if (first)
        return std::nullopt;
    if (!dropped && pos == size)
        return bytes;
    return out;
}

// Every marker segment's length lies within the file; entropy-coded data runs to the
// next marker.
bool soundJpeg(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    const auto at = [&](qint64 i) { return quint8(bytes.at(i)); };
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qint64 pos = 2;
    while (pos < size) {
        if (at(pos) != 0xFF)
            return false;
        while (pos < size && at(pos) == 0xFF)
            ++pos; // fill bytes
        if (pos >= size)
            return false;
        const quint8 marker = at(pos++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0x00 || marker == 0xD8 || size - pos < 2)
            return false;
        const qint64 length = (qint64(at(pos)) << 8) | at(pos + 1);
        if (length < 2 || length > size - pos)
            return false;
        pos += length;
        if (marker != 0xDA)
            continue;
        // Scan data: up to the next marker that is neither stuffing nor a restart.
        while (pos < size) {
            if (at(pos) == 0xFF && pos + 1 < size && at(pos + 1) != 0x00 && !(at(pos + 1) >= 0xD0 && at(pos + 1) <= 0xD7))
                break;
            ++pos;
        }
    }
    return true; // cut after the last scan: the library reads what is there
}

struct Vetted {
    QByteArray bytes;
    QByteArray format;
};

// The bytes the image library may see, and the one format it reads them as; nothing
// for a container whose structure does not hold or a format no picture is sent in.
std::optional<Vetted> vetted(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray::fromHex("89504e470d0a1a0a"))) {
        auto png = vettedPng(bytes);
        if (!png)
            return std::nullopt;
        return Vetted{std::move(*png), "png"};
    }
    if (bytes.startsWith("\xFF\xD8"))
        return soundJpeg(bytes) ? std::optional<Vetted>(Vetted{bytes, "jpeg"}) : std::nullopt;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Vetted{bytes, "gif"};
    if (bytes.startsWith("BM"))
        return Vetted{bytes, "bmp"};
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        // The RIFF size covers the rest of the file at most.
        const quint32 riff = quint32(quint8(bytes[4])) | (quint32(quint8(bytes[5])) << 8) | (quint32(quint8(bytes[6])) << 16)
            | (quint32(quint8(bytes[7])) << 24);
        if (qint64(riff) > bytes.size() - 8)
            return std::nullopt;
        return Vetted{bytes, "webp"};
    }
    return std::nullopt;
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
    const auto picture = vetted(bytes);
    if (!picture)
        return failure(Kind::unreadable);
    QBuffer buffer;
    buffer.setData(picture->bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, picture->format);
    reader.setDecideFormatFromContent(false);
    // The header's dimensions, before any pixel memory is taken.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > limits.maxSide || declared.height() > limits.maxSide
        || qint64(declared.width()) * declared.height() > limits.maxPixels)
        return failure(Kind::unreadable);
    reader.setAutoTransform(true);
    // Pinned rather than left to the Qt version: with it, a file under the size cap
    // stays well under 300 MB at its peak, a progressive JPEG's coefficients included.
    reader.setAllocationLimit(kImageAllocationMb);
    const QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > limits.maxPixels)
        return failure(Kind::unreadable);
    return decodeImage(image);
}

QSize ZarnQrImageDecoder::declaredSize(const QByteArray &bytes)
{
    const auto picture = vetted(bytes);
    if (!picture)
        return {};
    QBuffer buffer;
    buffer.setData(picture->bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, picture->format);
    reader.setDecideFormatFromContent(false);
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
