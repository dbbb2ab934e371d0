#include "mining/ui/qr_image_decoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "plugins/qr_reader/qr_reader_abi.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <cstdlib>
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

// Little-endian fields of GIF, BMP and WebP headers; the caller has checked the bytes exist.
quint32 le(const QByteArray &bytes, qint64 at, int width)
{
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | quint8(bytes.at(at + i));
    return v;
}

// What a picture's header says it costs to decode: its dimensions, and the memory the
// image library keeps beside the picture for the whole image (a progressive JPEG's
// coefficients, a GIF frame's saved background, a lossless WebP's pixels).
struct Vetted {
    QByteArray bytes;
    QByteArray format;
    QSize size;
    qint64 workingBytes = 0;
    int bytesPerPixel = 4; // of the decoded picture: colour, or grey for a one-component JPEG
    int scans = 0;          // of a JPEG
    qint64 scanBlocks = 0;  // blocks a JPEG's scans pass over, all scans together
};

// Every chunk lies within the file, IHDR comes first, and only the chunks a picture
// needs are kept: text, profiles and the like would have the image library allocate
// what their header claims, before the size and pixel caps apply.
std::optional<Vetted> vettedPng(const QByteArray &bytes)
{
    static const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    static const QList<QByteArray> kept = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs"};
    const qint64 size = bytes.size();
    QByteArray out = signature;
    bool dropped = false;
    qint64 pos = signature.size();
    bool first = true;
    QSize declared;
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
        if (first) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            const quint32 width = be32(bytes.constData() + pos + 8);
            const quint32 height = be32(bytes.constData() + pos + 12);
            if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
                return std::nullopt;
            declared = QSize(int(width), int(height));
        }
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
    return Vetted{!dropped && pos == size ? bytes : out, "png", declared, 0};
}

// Every marker segment's length lies within the file; entropy-coded data runs to the
// next marker. One frame of 8-bit samples with one, three or four components, of a
// process the library decodes (sequential or progressive, Huffman or arithmetic).
std::optional<Vetted> vettedJpeg(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    const auto at = [&](qint64 i) { return quint8(bytes.at(i)); };
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return std::nullopt;
    struct Component {
        int id = 0;
        int h = 1;
        int v = 1;
        qint64 blocks = 0;
    };
    QList<Component> components;
    QSize frame;
    bool progressive = false;
    bool everyComponentInFirstScan = true;
    bool scanned = false;
    int scans = 0;
    qint64 scanBlocks = 0;
    qint64 pos = 2;
    while (pos < size) {
        if (at(pos) != 0xFF)
            return std::nullopt;
        while (pos < size && at(pos) == 0xFF)
            ++pos; // fill bytes
        if (pos >= size)
            return std::nullopt;
        const quint8 marker = at(pos++);
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0x00 || marker == 0xD8 || size - pos < 2)
            return std::nullopt;
        const qint64 length = (qint64(at(pos)) << 8) | at(pos + 1);
        if (length < 2 || length > size - pos)
            return std::nullopt;
        const qint64 body = pos + 2;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Lossless and hierarchical frames are not read; a second frame is an error.
            if (frame.isValid() || !(marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA))
                return std::nullopt;
            if (length < 8)
                return std::nullopt;
            const int count = at(body + 5);
            if (at(body) != 8 || !(count == 1 || count == 3 || count == 4) || length != 8 + 3 * count)
                return std::nullopt;
            frame = QSize((int(at(body + 3)) << 8) | at(body + 4), (int(at(body + 1)) << 8) | at(body + 2));
            if (frame.isEmpty())
                return std::nullopt; // a height left to a later marker is not read either
            for (int i = 0; i < count; ++i) {
                const quint8 factors = at(body + 6 + 3 * i + 1);
                const Component c{at(body + 6 + 3 * i), factors >> 4, factors & 0x0F};
                if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
                    return std::nullopt;
                components.append(c);
            }
            // Blocks of each component: 8 x 8 samples, rows and columns rounded up to
            // its sampling factors.
            int hMax = 1;
            int vMax = 1;
            for (const Component &c : std::as_const(components)) {
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
            }
            const auto blocks = [](qint64 samples, int factor, int maxFactor) {
                const qint64 n = (samples * factor + maxFactor * 8 - 1) / (maxFactor * 8);
                return (n + factor - 1) / factor * factor;
            };
            for (Component &c : components)
                c.blocks = blocks(frame.width(), c.h, hMax) * blocks(frame.height(), c.v, vMax);
            progressive = marker == 0xC2 || marker == 0xCA;
        }
        pos += length;
        if (marker != 0xDA)
            continue;
        if (!frame.isValid() || length < 3)
            return std::nullopt;
        // Each scan passes over every block of its components, whatever its data: a
        // few bytes a scan can ask for hours of decoding.
        const int inScan = at(body);
        if (inScan < 1 || inScan > 4 || length != 6 + 2 * inScan)
            return std::nullopt;
        for (int i = 0; i < inScan; ++i) {
            const int id = at(body + 1 + 2 * i);
            const auto c = std::find_if(components.cbegin(), components.cend(), [id](const Component &k) { return k.id == id; });
            if (c == components.cend())
                return std::nullopt;
            scanBlocks += c->blocks;
        }
        ++scans;
        if (!scanned)
            everyComponentInFirstScan = inScan >= components.size();
        scanned = true;
        // Scan data: up to the next marker that is neither stuffing nor a restart.
        while (pos < size) {
            if (at(pos) == 0xFF && pos + 1 < size && at(pos + 1) != 0x00 && !(at(pos + 1) >= 0xD0 && at(pos + 1) <= 0xD7))
                break;
            ++pos;
        }
    }
    // Cut after the last scan: the library reads what is there.
    if (!frame.isValid())
        return std::nullopt;
    qint64 working = 0;
    if (progressive || !everyComponentInFirstScan) {
        // The library keeps every coefficient of such a file until the last scan: 64
        // of two bytes per block.
        for (const Component &c : std::as_const(components))
            working += c.blocks * 128;
    }
    return Vetted{bytes, "jpeg", frame, working, components.size() == 1 ? 1 : 4, scans, scanBlocks};
}

// Sub-blocks from `pos` up to and including the empty one that ends them; -1 when they
// run past the file.
qint64 afterSubBlocks(const QByteArray &bytes, qint64 pos)
{
    while (pos < bytes.size()) {
        const int n = quint8(bytes.at(pos));
        pos += 1 + n;
        if (n == 0)
            return pos;
    }
    return -1;
}

// The screen and colour table, then extensions and images whose blocks all lie within
// the file, up to the trailer or the end (a file cut between blocks shows what it holds). The first
// image is what is read: the canvas is the screen, or the frame where the screen is
// smaller, and a frame that is to be restored afterwards has its background saved.
std::optional<Vetted> vettedGif(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < 13)
        return std::nullopt;
    const int screenWidth = int(le(bytes, 6, 2));
    const int screenHeight = int(le(bytes, 8, 2));
    qint64 pos = 13;
    if (quint8(bytes.at(10)) & 0x80)
        pos += 3LL << ((quint8(bytes.at(10)) & 0x07) + 1);
    std::optional<QSize> firstFrame;
    bool restored = false;
    int disposal = 0;
    while (pos < size) {
        const quint8 introducer = quint8(bytes.at(pos));
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            if (size - pos < 2)
                return std::nullopt;
            const quint8 label = quint8(bytes.at(pos + 1));
            if (label == 0xF9 && size - pos >= 4 && quint8(bytes.at(pos + 2)) >= 1)
                disposal = (quint8(bytes.at(pos + 3)) >> 2) & 0x07;
            pos = afterSubBlocks(bytes, pos + 2);
        } else if (introducer == 0x2C) {
            if (size - pos < 11)
                return std::nullopt;
            const quint8 flags = quint8(bytes.at(pos + 9));
            if (!firstFrame) {
                firstFrame = QSize(int(le(bytes, pos + 5, 2)), int(le(bytes, pos + 7, 2)));
                restored = disposal == 3;
            }
            disposal = 0;
            pos += 10;
            if (flags & 0x80)
                pos += 3LL << ((flags & 0x07) + 1);
            if (pos >= size)
                return std::nullopt;
            const int codeSize = quint8(bytes.at(pos));
            if (codeSize < 1 || codeSize > 11)
                return std::nullopt;
            pos = afterSubBlocks(bytes, pos + 1);
        } else {
            return std::nullopt;
        }
        if (pos < 0 || pos > size)
            return std::nullopt;
    }
    if (!firstFrame || pos > size)
        return std::nullopt;
    const QSize canvas(std::max(screenWidth, firstFrame->width()), std::max(screenHeight, firstFrame->height()));
    const qint64 saved = restored ? qint64(canvas.width()) * canvas.height() * 4 : 0;
    return Vetted{bytes, "gif", canvas, saved};
}

// A header the library knows, a positive width, a palette that fits its depth and lies
// within the file, and for uncompressed pixels every row within the file.
std::optional<Vetted> vettedBmp(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < 26)
        return std::nullopt;
    const qint64 pixelsAt = le(bytes, 10, 4);
    const qint64 header = le(bytes, 14, 4);
    static const QList<qint64> headers = {12, 40, 52, 56, 64, 108, 124};
    if (!headers.contains(header) || 14 + header > size)
        return std::nullopt;
    const bool core = header == 12;
    const qint64 width = core ? qint64(le(bytes, 18, 2)) : qint64(qint32(le(bytes, 18, 4)));
    const qint64 signedHeight = core ? qint64(le(bytes, 20, 2)) : qint64(qint32(le(bytes, 22, 4)));
    const int planes = int(le(bytes, core ? 22 : 26, 2));
    const int depth = int(le(bytes, core ? 24 : 28, 2));
    const quint32 compression = core ? 0 : le(bytes, 30, 4);
    const qint64 height = std::abs(signedHeight);
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || planes != 1)
        return std::nullopt;
    if (!(depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32))
        return std::nullopt;
    const bool consistent = compression == 0 || (compression == 1 && depth == 8) || (compression == 2 && depth == 4)
        || (compression == 3 && (depth == 16 || depth == 32));
    if (!consistent || ((compression == 1 || compression == 2) && signedHeight < 0))
        return std::nullopt;
    qint64 colours = core ? 0 : le(bytes, 46, 4);
    if (depth <= 8 && (colours == 0 || core))
        colours = 1LL << depth;
    if (depth <= 8 && colours > (1LL << depth))
        return std::nullopt;
    const qint64 masks = !core && header == 40 && compression == 3 ? 12 : 0;
    const qint64 tables = 14 + header + masks + (depth <= 8 ? colours * (core ? 3 : 4) : 0);
    if (tables > size || pixelsAt < 14 + header || pixelsAt >= size)
        return std::nullopt;
    if (compression == 0 || compression == 3) {
        const qint64 row = (width * depth + 31) / 32 * 4;
        if (row * height > size - pixelsAt)
            return std::nullopt;
    }
    return Vetted{bytes, "bmp", QSize(int(width), int(height)), 0};
}

// The RIFF size covers the rest of the file at most, every chunk lies within it, and
// the first chunk is an image or the extended header that gives the canvas. A lossless
// image keeps a second copy of its pixels while it is decoded, an animation composes
// frames on a canvas of its own, and an alpha plane takes a byte a pixel.
std::optional<Vetted> vettedWebp(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < 20)
        return std::nullopt;
    const qint64 riff = le(bytes, 4, 4);
    if (riff > size - 8 || riff < 12)
        return std::nullopt;
    const qint64 end = 8 + riff;
    qint64 pos = 12;
    QSize canvas;
    bool lossless = false;
    bool animated = false;
    bool alpha = false;
    bool image = false;
    bool first = true;
    while (pos < end) {
        if (end - pos < 8)
            return std::nullopt;
        const QByteArray type = bytes.mid(pos, 4);
        const qint64 length = le(bytes, pos + 4, 4);
        if (length > end - pos - 8)
            return std::nullopt;
        const qint64 body = pos + 8;
        if (type == "VP8X") {
            if (!first || length < 10)
                return std::nullopt;
            const quint8 flags = quint8(bytes.at(body));
            animated = flags & 0x02;
            alpha = flags & 0x10;
            canvas = QSize(int(le(bytes, body + 4, 3)) + 1, int(le(bytes, body + 7, 3)) + 1);
        } else if (type == "VP8 ") {
            if (length < 10 || (quint8(bytes.at(body)) & 0x01) || bytes.mid(body + 3, 3) != QByteArray::fromHex("9d012a"))
                return std::nullopt;
            if (first)
                canvas = QSize(int(le(bytes, body + 6, 2) & 0x3FFF), int(le(bytes, body + 8, 2) & 0x3FFF));
            image = true;
        } else if (type == "VP8L") {
            if (length < 5 || quint8(bytes.at(body)) != 0x2F)
                return std::nullopt;
            const quint32 bits = le(bytes, body + 1, 4);
            if (first)
                canvas = QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
            lossless = true;
            image = true;
        } else if (type == "ANMF") {
            // A frame holds its own image chunks: any of them may be lossless.
            lossless = lossless || bytes.mid(body, length).contains("VP8L");
            image = true;
        } else if (first) {
            return std::nullopt;
        }
        first = false;
        pos = body + length + (length & 1);
    }
    if (!image || canvas.isEmpty())
        return std::nullopt;
    const qint64 pixels = qint64(canvas.width()) * canvas.height();
    const qint64 working = (lossless ? pixels * 4 : 0) + (animated ? pixels * 4 : 0) + (alpha ? pixels : 0);
    return Vetted{bytes, "webp", canvas, working};
}

// The bytes the image library may see, the one format it reads them as, and what their
// header declares; nothing for a container whose structure does not hold or a format
// no picture is sent in.
std::optional<Vetted> vetted(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray::fromHex("89504e470d0a1a0a")))
        return vettedPng(bytes);
    if (bytes.startsWith("\xFF\xD8"))
        return vettedJpeg(bytes);
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return vettedGif(bytes);
    if (bytes.startsWith("BM"))
        return vettedBmp(bytes);
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return vettedWebp(bytes);
    return std::nullopt;
}

// The limit is the image library's, for the whole process: set once, as the library
// this code is in is loaded, never from a worker while another thread reads an image.
[[maybe_unused]] const bool kAllocationLimitSet = [] {
    QImageReader::setAllocationLimit(kImageAllocationMb);
    return true;
}();

// The picture's bytes as the image library reads them: as much as each read asks for (a
// JPEG a few kilobytes at a time) and none once the decode is abandoned, so a decoder
// stops at its next read (a JPEG reads the end of its data there). Not a QBuffer: the
// library would take a buffer's bytes all at once.
class AbandonableDevice : public QIODevice {
public:
    AbandonableDevice(const QByteArray &bytes, const std::function<bool()> &abandoned) : m_bytes(bytes), m_abandoned(abandoned)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_bytes.size(); }

protected:
    // Whole reads, as a buffer gives them: some readers take a short read for an error.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_abandoned && m_abandoned())
            return -1;
        const qint64 n = std::min(maxSize, qint64(m_bytes.size()) - pos());
        if (n <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), std::size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    const std::function<bool()> &m_abandoned;
};

// The picture as the library decodes it, without turning it by its orientation: a
// turned copy would double the memory, and the code is found at any angle. `mirrored`
// tells whether the orientation reflects it, which a code cannot be read through.
QImage readPicture(const Vetted &picture, const ZarnQrImageDecoder::Limits &limits, const std::function<bool()> &abandoned, bool *mirrored)
{
    AbandonableDevice device(picture.bytes, abandoned);
    QImageReader reader(&device, picture.format);
    reader.setDecideFormatFromContent(false);
    // The library's own reading of the header, before any pixel memory is taken. A
    // top-down BMP has its height read as negative.
    const QSize read = reader.size();
    const QSize declared(std::abs(read.width()), std::abs(read.height()));
    if (!declared.isValid() || declared.isEmpty() || declared.width() > limits.maxSide || declared.height() > limits.maxSide
        || qint64(declared.width()) * declared.height() > limits.maxPixels)
        return {};
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations turn = reader.transformation();
    *mirrored = bool(turn & QImageIOHandler::TransformationMirror) != bool(turn & QImageIOHandler::TransformationFlip);
    QImage image = reader.read(); // the reader and what its decoder holds are gone on return
    if (abandoned && abandoned())
        return {};
    return image;
}

ZarnQrImageDecodeResult readCode(const QImage &grey)
{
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

namespace {

// The decode in the background that is still wanted; every later call, an abandon or
// the quit moves it on.
std::atomic<quint64> g_wantedDecode{0};
std::atomic<bool> g_quitting{false};

ZarnQrImageDecodeResult decodeFileUnless(const QString &path, const ZarnQrImageDecoder::Limits &limits,
                                         const std::function<bool()> &abandoned)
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
    return ZarnQrImageDecoder::decodeBytes(bytes, limits, abandoned);
}

} // namespace

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeFile(const QString &path, Limits limits)
{
    return decodeFileUnless(path, limits, {});
}

void ZarnQrImageDecoder::abandonDecoding() { ++g_wantedDecode; }

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeBytes(const QByteArray &bytes, Limits limits)
{
    return decodeBytes(bytes, limits, {});
}

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeBytes(const QByteArray &bytes, Limits limits, const std::function<bool()> &abandoned)
{
    if (bytes.isEmpty() || bytes.size() > limits.maxFileBytes)
        return failure(Kind::unreadable);
    const auto picture = vetted(bytes);
    // WebP is no kind of picture this reader takes: the library's lossless decoder may
    // take far more memory than the picture's size tells.
    if (!picture || picture->format == "webp")
        return failure(Kind::unreadable);
    if (picture->scans > limits.maxScans || picture->scanBlocks > limits.maxScanBlocks)
        return failure(Kind::unreadable);
    // What the header declares, and what decoding it would hold at once, before any
    // pixel memory is taken.
    const QSize declared = picture->size;
    if (!declared.isValid() || declared.isEmpty() || declared.width() > limits.maxSide || declared.height() > limits.maxSide)
        return failure(Kind::unreadable);
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > limits.maxPixels || pixels * picture->bytesPerPixel + picture->workingBytes > limits.maxDecodeBytes)
        return failure(Kind::unreadable);
    bool mirrored = false;
    QImage image = readPicture(*picture, limits, abandoned, &mirrored);
    if (image.isNull() || qint64(image.width()) * image.height() > limits.maxPixels)
        return failure(Kind::unreadable);
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    image = QImage(); // the code is looked for in the grey copy alone
    if (grey.isNull())
        return failure(Kind::unreadable);
    if (mirrored)
        grey.mirror(true, false);
    return readCode(grey);
}

QSize ZarnQrImageDecoder::declaredSize(const QByteArray &bytes)
{
    const auto picture = vetted(bytes);
    return picture ? picture->size : QSize();
}

ZarnQrImageDecodeResult ZarnQrImageDecoder::decodeImage(const QImage &image)
{
    if (image.isNull())
        return failure(Kind::unreadable);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return failure(Kind::unreadable);
    return readCode(grey);
}

QCoro::Task<ZarnQrImageDecodeResult> ZarnQrImageDecoder::decodeFileInBackground(QString path, Limits limits)
{
    if (auto *app = QCoreApplication::instance()) {
        static std::once_flag watching;
        std::call_once(watching, [app] {
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_quitting = true; });
        });
        if (app->closingDown())
            g_quitting = true;
    }
    const quint64 wanted = ++g_wantedDecode;
    auto future = QtConcurrent::run([path, limits, wanted] {
        return decodeFileUnless(path, limits, [wanted] { return g_quitting || g_wantedDecode != wanted; });
    });
    const ZarnQrImageDecodeResult result = co_await std::move(future);
    co_return result;
}

QCoro::Task<ZarnQrImageDecodeResult> ZarnQrImageDecoder::decodeFileInBackground(QString path)
{
    return decodeFileInBackground(std::move(path), Limits{});
}

} // namespace zarn
