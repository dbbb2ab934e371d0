#include "mining/ui/qr_image_decoder.h"
#include "wallet/ui/qr_code_view.h"

#include "support/async.h"
#include "support/qt_printers.h"
#include "support/subprocess.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QImageReader>
#include <QTimer>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace zarn::test {
namespace {

using Kind = ZarnQrImageDecodeResult::Kind;

const QString kText = QStringLiteral("zarn://pair?pid=img_1&dev=Firefox&pub=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&net=testnet");

QImage qrImage(const QString &text, int side)
{
    ZarnQrCodeView view;
    view.setText(text);
    return view.renderImage(side);
}

// An image on a white canvas, turned by the angle.
QImage rotated(const QImage &image, qreal degrees)
{
    QImage canvas(image.width() * 2, image.height() * 2, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(canvas.width() / 2.0, canvas.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    p.end();
    return canvas;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray be32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data) { return be32(quint32(data.size())) + type + data + be32(crc32(type + data)); }

// A few hundred bytes whose header declares an image of the given size.
QByteArray declaredPng(quint32 width, quint32 height)
{
    QByteArray ihdr = be32(width) + be32(height);
    ihdr += QByteArray::fromHex("0802000000"); // 8-bit RGB, no interlace
    const QByteArray idat = QByteArray::fromHex("789c030000000001"); // an empty zlib stream
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

// A 32 x 32 grey PNG whose next chunk claims `length` bytes of `type` and holds a
// dozen (53 bytes for a text chunk).
QByteArray claimingPng(const QByteArray &type, quint32 length)
{
    const QByteArray ihdr = be32(32) + be32(32) + QByteArray::fromHex("0800000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr) + be32(length) + type + QByteArray("Comment\0abcd", 12);
}

// A PNG with a chunk put in right after its header.
QByteArray withChunk(const QByteArray &png, const QByteArray &type, const QByteArray &data)
{
    return png.left(33) + chunk(type, data) + png.mid(33);
}

QByteArray be16(int v) { return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF); }
QByteArray le16(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }
QByteArray le32(quint32 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); }

QByteArray jpegSegment(quint8 marker, const QByteArray &body) { return QByteArray(1, '\xFF') + char(marker) + be16(int(body.size()) + 2) + body; }

// A JPEG cut a few bytes into its first scan: the frame header alone makes the library
// set up its decoder, and the missing data reads as blank. `factors` holds each
// component's sampling factors (0x11: one by one); the first scan holds the first
// `inFirstScan` components (the DC of a progressive file, or all of a sequential one).
QByteArray jpegHeader(quint8 frame, int width, int height, const QList<quint8> &factors, int inFirstScan)
{
    QByteArray out = QByteArray::fromHex("ffd8");
    out += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray sof = QByteArray(1, 8) + be16(height) + be16(width) + char(factors.size());
    for (int i = 0; i < factors.size(); ++i)
        sof += QByteArray(1, char(i + 1)) + char(factors[i]) + char(0);
    out += jpegSegment(frame, sof);
    // One one-bit code for symbol 0, in a DC and an AC table.
    const QByteArray oneCode = QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, '\0');
    out += jpegSegment(0xC4, QByteArray(1, '\x00') + oneCode) + jpegSegment(0xC4, QByteArray(1, '\x10') + oneCode);
    QByteArray sos(1, char(inFirstScan));
    for (int i = 0; i < inFirstScan; ++i)
        sos += QByteArray(1, char(i + 1)) + char(0);
    const bool progressive = frame == 0xC2;
    sos += progressive ? QByteArray::fromHex("000000") : QByteArray::fromHex("003f00");
    return out + jpegSegment(0xDA, sos) + QByteArray(16, '\0');
}

// The picture's bytes in a format Qt writes.
QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return out;
}

// A JPEG with an Exif orientation (1 upright, 2 mirrored, 6 turned a quarter).
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff = QByteArray("MM\0\x2a", 4) + be32(8) + be16(1) + be16(0x0112) + be16(3) + be32(1) + be16(orientation) + be16(0) + be32(0);
    return jpeg.left(2) + jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff) + jpeg.mid(2);
}

// A black-and-white GIF of the image. A clear code before every two pixels keeps every
// code at three bits, so no compressor is needed; `disposal` 3 asks for the background
// under the frame to be restored after it.
QByteArray gifOf(const QImage &image, int screenWidth, int screenHeight, int disposal = 0)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray out = QByteArray("GIF89a") + le16(screenWidth) + le16(screenHeight) + QByteArray::fromHex("800000") + QByteArray::fromHex("000000ffffff");
    out += QByteArray::fromHex("21f904") + char(disposal << 2) + QByteArray::fromHex("00000000");
    out += QByteArray(1, '\x2c') + le16(0) + le16(0) + le16(grey.width()) + le16(grey.height()) + char(0) + char(2);
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            data += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            if ((y * grey.width() + x) % 2 == 0)
                put(4);
            put(grey.pixelColor(x, y).value() > 127 ? 1 : 0);
        }
    }
    put(5);
    if (count > 0)
        data += char(bits & 0xFF);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size()) + block;
    }
    return out + QByteArray(1, '\0') + QByteArray(1, '\x3b');
}

// A grey progressive JPEG with `scans` scans after its first, each of no data: a pass
// over every block of the picture for a dozen bytes.
QByteArray manyScans(int width, int height, int scans, quint8 component = 1)
{
    QByteArray out = jpegHeader(0xC2, width, height, {0x11}, 1);
    const QByteArray scan = jpegSegment(0xDA, QByteArray(1, '\x01') + char(component) + QByteArray::fromHex("00013f00"));
    out.reserve(out.size() + qsizetype(scans) * scan.size() + 2);
    for (int i = 0; i < scans; ++i)
        out += scan;
    return out + QByteArray::fromHex("ffd9");
}

// A lossless WebP's header: the RIFF container and the start of its one image chunk.
QByteArray webpLossless(int width, int height)
{
    const QByteArray chunk = QByteArray("VP8L") + le32(5) + char(0x2f) + le32(quint32(width - 1) | (quint32(height - 1) << 14)) + char(0);
    return QByteArray("RIFF") + le32(quint32(4 + chunk.size())) + "WEBP" + chunk;
}

// The process's peak resident memory in KiB (its own, unlike getrusage's, which
// carries the parent's over a fork).
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

class QrImageDecoder : public testing::Test {
protected:
    QString save(const QImage &image, const QString &name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString write(const QByteArray &bytes, const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(QrImageDecoder, ReadsTheOneCodeAlsoScaledAndRotated)
{
    const QImage base = qrImage(kText, 240);
    const std::vector<std::pair<const char *, QImage>> images = {
        {"plain.png", base},
        {"scaled.png", base.scaled(base.width() * 3, base.height() * 3)},
        {"quarter_turn.png", base.transformed(QTransform().rotate(90))},
        {"tilted.png", rotated(base, 30)},
        {"upside_down.jpg", base.transformed(QTransform().rotate(180))},
        {"plain.bmp", base},
    };
    for (const auto &[name, image] : images) {
        SCOPED_TRACE(name);
        const auto result = ZarnQrImageDecoder::decodeFile(save(image, QString::fromLatin1(name)));
        EXPECT_EQ(result.kind, Kind::decoded);
        EXPECT_EQ(result.text, kText);
        EXPECT_TRUE(result.message().isEmpty());
    }
    if (const QByteArray out = qgetenv("ZARN_SCREENSHOT_DIR"); !out.isEmpty())
        rotated(base, 30).save(QString::fromLocal8Bit(out) + QStringLiteral("/qr_image_tilted.png"));

    // On the worker, awaited.
    const auto background = runTask(ZarnQrImageDecoder::decodeFileInBackground(dir.filePath(QStringLiteral("scaled.png"))));
    EXPECT_EQ(background.kind, Kind::decoded);
    EXPECT_EQ(background.text, kText);
}

TEST_F(QrImageDecoder, NoCodeSeveralCodesAndUnreadableFilesAreTold)
{
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage two(560, 280, QImage::Format_RGB32);
    two.fill(Qt::white);
    {
        QPainter p(&two);
        p.drawImage(0, 0, qrImage(kText, 270));
        p.drawImage(285, 0, qrImage(QStringLiteral("zarn://pair?pid=other"), 270));
    }
    struct Case {
        const char *what;
        QString path;
        Kind kind;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"blank", save(blank, QStringLiteral("blank.png")), Kind::noCode, "Görüntüde QR kod bulunamadı."},
        {"two codes", save(two, QStringLiteral("two.png")), Kind::severalCodes, "Görüntüde birden fazla QR kod var."},
        {"text named .png", write("zarn://pair?pid=p1\n", QStringLiteral("note.png")), Kind::unreadable, "Görüntü okunamadı."},
        {"empty file", write({}, QStringLiteral("empty.png")), Kind::unreadable, "Görüntü okunamadı."},
        {"cut short", write(declaredPng(100, 100).left(30), QStringLiteral("cut.png")), Kind::unreadable, "Görüntü okunamadı."},
        {"missing", dir.filePath(QStringLiteral("none.png")), Kind::unreadable, "Görüntü okunamadı."},
        {"a folder", dir.path(), Kind::unreadable, "Görüntü okunamadı."},
        {"declares 30000 x 30000", write(declaredPng(30000, 30000), QStringLiteral("huge.png")), Kind::unreadable, "Görüntü okunamadı."},
        {"declares 16385 x 1", write(declaredPng(16385, 1), QStringLiteral("wide.png")), Kind::unreadable, "Görüntü okunamadı."},
    };
    // The huge one is refused from its header: it does declare that size.
    EXPECT_EQ(ZarnQrImageDecoder::declaredSize(declaredPng(30000, 30000)), QSize(30000, 30000));
    EXPECT_FALSE(ZarnQrImageDecoder::declaredSize("zarn://pair?pid=p1\n").isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = ZarnQrImageDecoder::decodeFile(c.path);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_EQ(result.message(), QString::fromUtf8(c.message));
    }
}

TEST_F(QrImageDecoder, LimitsAreCheckedBeforeDecoding)
{
    const QString path = save(qrImage(kText, 240), QStringLiteral("code.png"));
    const qint64 size = QFileInfo(path).size();
    ZarnQrImageDecoder::Limits limits;
    limits.maxFileBytes = size;
    EXPECT_EQ(ZarnQrImageDecoder::decodeFile(path, limits).kind, Kind::decoded) << "exactly at the cap";
    limits.maxFileBytes = size - 1;
    EXPECT_EQ(ZarnQrImageDecoder::decodeFile(path, limits).kind, Kind::unreadable);

    limits = {};
    limits.maxPixels = 240 * 240;
    EXPECT_EQ(ZarnQrImageDecoder::decodeFile(path, limits).kind, Kind::decoded);
    limits.maxPixels = 240 * 240 - 1;
    EXPECT_EQ(ZarnQrImageDecoder::decodeFile(path, limits).kind, Kind::unreadable) << "refused from the header";
    limits = {};
    limits.maxSide = 239;
    EXPECT_EQ(ZarnQrImageDecoder::decodeFile(path, limits).kind, Kind::unreadable);
}

// Decodes each file named and prints its result and how far the peak memory rose.
ZARN_TEST_SUBPROCESS(qr_image_peak_memory)
{
    ZarnQrImageDecoder::decodeImage(qrImage(kText, 120)); // libraries loaded and warm
    for (const QString &path : args) {
        const qint64 before = peakKb();
        if (before < 0)
            return 2;
        const auto result = ZarnQrImageDecoder::decodeFile(path);
        std::printf("%d %lld\n", int(result.kind), static_cast<long long>(peakKb() - before));
    }
    return 0;
}

// A few dozen bytes must never cost more than a few megabytes: chunk and segment
// lengths are checked against the file before the image library reads a header.
TEST_F(QrImageDecoder, ContainersThatClaimMoreThanTheFileHoldsAreRefusedWithoutTheMemory)
{
    QByteArray jpeg = QByteArray::fromHex("ffd8ffe1ffff") + QByteArray("Exif\0\0", 6);
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"text chunk of 2 GiB", claimingPng("tEXt", 0x7FFFFFFFu)},
        {"compressed text chunk of 2 GiB", claimingPng("zTXt", 0x7FFFFFFFu)},
        {"international text chunk of 2 GiB", claimingPng("iTXt", 0x7FFFFFFFu)},
        {"profile chunk of 2 GiB", claimingPng("iCCP", 0x7FFFFFFFu)},
        {"data chunk of 2 GiB", claimingPng("IDAT", 0x7FFFFFFFu)},
        {"chunk length past 2^31", claimingPng("tEXt", 0xFFFFFFF0u)},
        {"JPEG segment past the end", jpeg},
    };
    ASSERT_EQ(cases[0].bytes.size(), 53);
    QStringList paths;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        paths << write(c.bytes, QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
        EXPECT_FALSE(ZarnQrImageDecoder::declaredSize(c.bytes).isValid());
    }
    QProcess child;
    startSubprocess(child, QStringLiteral("qr_image_peak_memory"), paths);
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QStringList fields = lines[qsizetype(i)].split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 2);
        EXPECT_EQ(fields[0].toInt(), int(Kind::unreadable));
        EXPECT_LT(fields[1].toLongLong(), 64 * 1024) << "peak rose by KiB";
    }
}

// A small file may declare a picture whose decoding holds far more than the picture:
// a progressive or non-interleaved JPEG keeps every coefficient (two bytes a sample of
// each component), a GIF frame to be restored keeps a second canvas. Such a header is
// refused from what it declares when picture and buffers pass the cap together.
TEST_F(QrImageDecoder, PicturesWhoseDecodingWouldHoldTooMuchAreRefusedFromTheirHeader)
{
    const QList<quint8> cmyk = {0x11, 0x11, 0x11, 0x11};
    const QList<quint8> rgb = {0x11, 0x11, 0x11};
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"progressive CMYK 4:4:4 of 5792 x 5792", jpegHeader(0xC2, 5792, 5792, cmyk, 4)},
        {"progressive RGB 4:4:4 of 5792 x 5792", jpegHeader(0xC2, 5792, 5792, rgb, 3)},
        {"sequential RGB, one component a scan", jpegHeader(0xC0, 5792, 5792, rgb, 1)},
        {"GIF frame of 5792 x 5792 to be restored", gifOf(QImage(8, 8, QImage::Format_Grayscale8), 5792, 5792, 3)},
        {"GIF without a screen, frame to be restored", gifOf(QImage(8, 8, QImage::Format_Grayscale8), 0, 0, 3).replace(13 + 6 + 8 + 5, 4, le16(5792) + le16(5792))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.bytes.size(), 400);
        EXPECT_TRUE(ZarnQrImageDecoder::declaredSize(c.bytes).isValid()) << "a sound header";
        EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(c.bytes, {}).kind, Kind::unreadable);
    }
    // The same pictures without the extra buffers are read (blank: no code).
    QImage blank(8, 8, QImage::Format_Grayscale8);
    blank.fill(Qt::white);
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(jpegHeader(0xC2, 4096, 4096, {0x11}, 1), {}).kind, Kind::noCode) << "grey progressive";
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(gifOf(blank, 2048, 2048, 3), {}).kind, Kind::noCode) << "a smaller frame to be restored";
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(gifOf(blank, 5792, 5792, 0), {}).kind, Kind::noCode) << "nothing to restore";
}

// The cap counts the decoder's buffers only where it keeps them: a progressive code
// needs more than its pixels, a baseline one does not.
TEST_F(QrImageDecoder, ProgressiveAndTurnedPicturesAreReadWithinTheCap)
{
    const QImage code = qrImage(kText, 240);
    const QByteArray baseline = encoded(code, "jpeg");
    const QByteArray progressive = encoded(code, "jpeg", true);
    ZarnQrImageDecoder::Limits limits;
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(progressive, limits).text, kText);
    limits.maxDecodeBytes = 240 * 240 * 4;
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(baseline, limits).text, kText) << "the picture alone fits";
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(progressive, limits).kind, Kind::unreadable) << "with its coefficients it does not";

    // An orientation is followed where it mirrors the picture; a turn needs no copy.
    const QTransform quarter = QTransform().rotate(-90);
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"upright", withOrientation(baseline, 1)},
        {"stored turned, shown upright", withOrientation(encoded(code.transformed(quarter), "jpeg"), 6)},
        {"stored mirrored, shown upright", withOrientation(encoded(code.mirrored(true, false), "jpeg"), 2)},
        {"stored mirrored and turned", withOrientation(encoded(code.mirrored(true, false).transformed(quarter), "jpeg"), 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = ZarnQrImageDecoder::decodeBytes(c.bytes, {});
        EXPECT_EQ(result.kind, Kind::decoded);
        EXPECT_EQ(result.text, kText);
    }
}

// Every scan of a JPEG is a pass over the blocks of its components, however few bytes
// it takes: the scans and their passes are counted from the markers and capped, so a
// file of a few kilobytes cannot ask for minutes of decoding.
TEST_F(QrImageDecoder, JpegsOfEndlessScansAreRefusedFromTheirMarkers)
{
    const ZarnQrImageDecoder::Limits limits;
    struct Case {
        const char *what;
        QByteArray bytes;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"2,000 empty scans, 24 KB", manyScans(64, 64, 2000), Kind::unreadable},
        {"scans at the cap", manyScans(512, 512, limits.maxScans - 1), Kind::noCode},
        {"one scan past the cap", manyScans(512, 512, limits.maxScans), Kind::unreadable},
        {"few scans, each over 262,144 blocks: past the passes' cap", manyScans(4096, 4096, 62), Kind::unreadable},
        {"as many over a quarter of the blocks", manyScans(2048, 2048, 62), Kind::noCode},
        {"a scan of a component the frame lacks", manyScans(64, 64, 1, 7), Kind::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(c.bytes, limits).kind, c.kind);
    }
    EXPECT_TRUE(ZarnQrImageDecoder::declaredSize(cases[0].bytes).isValid()) << "a sound header, refused for its scans";
    ZarnQrImageDecoder::Limits raised;
    raised.maxScans = 2001;
    EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(cases[0].bytes, raised).kind, Kind::noCode) << "the same file under a cap that admits it";
}

// Starts a decode of the file in the background with no cap on scans, quits the
// application once the decode is under way, and leaves main: the process ends only
// once the worker has.
ZARN_TEST_SUBPROCESS(qr_image_quit_during_decode)
{
    ZarnQrImageDecoder::Limits limits;
    limits.maxScans = INT_MAX;
    limits.maxScanBlocks = LLONG_MAX;
    // Never destroyed: its worker may still run when the loop is left.
    new QCoro::Task<ZarnQrImageDecodeResult>(ZarnQrImageDecoder::decodeFileInBackground(args.value(0), limits));
    QTimer::singleShot(500, qApp, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

// A decode that would take minutes is abandoned when the application quits: the
// image library gets no more bytes, and the worker does not hold the process.
TEST_F(QrImageDecoder, AQuitAbandonsADecodeInProgress)
{
    // 300,000 empty scans over 65,536 blocks: minutes of decoding when let run.
    const QString path = write(manyScans(2048, 2048, 300'000), QStringLiteral("endless.jpg"));
    QProcess child;
    startSubprocess(child, QStringLiteral("qr_image_quit_during_decode"), {path});
    const bool ended = child.waitForFinished(30'000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << "the process waited for the decode";
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

// A later decode abandons an earlier one still running; its own runs to the end.
TEST_F(QrImageDecoder, ANewChoiceAbandonsTheDecodeBeforeIt)
{
    const QString slow = write(manyScans(1024, 1024, 300'000), QStringLiteral("endless.jpg"));
    const QString code = save(qrImage(kText, 240), QStringLiteral("code.png"));
    ZarnQrImageDecoder::Limits limits;
    limits.maxScans = INT_MAX;
    limits.maxScanBlocks = LLONG_MAX;
    auto first = ZarnQrImageDecoder::decodeFileInBackground(slow, limits);
    auto second = ZarnQrImageDecoder::decodeFileInBackground(code);
    EXPECT_EQ(runTask(std::move(second)).text, kText);
    EXPECT_EQ(runTask(std::move(first)).kind, Kind::unreadable) << "abandoned, not read to its end";
}

// The image library's allocation limit is one for the whole process: it is set as the
// reader is loaded, and a decode on a worker never writes it again.
TEST_F(QrImageDecoder, TheImageLibrarysLimitIsSetOnceNotByEachDecode)
{
    EXPECT_EQ(QImageReader::allocationLimit(), 128);
    const QString path = save(qrImage(kText, 240), QStringLiteral("code.png"));
    QImageReader::setAllocationLimit(1000);
    EXPECT_EQ(runTask(ZarnQrImageDecoder::decodeFileInBackground(path)).text, kText);
    EXPECT_EQ(QImageReader::allocationLimit(), 1000) << "a decode set the process-wide limit";
    QImageReader::setAllocationLimit(128);
}

// A top-down BMP is read: its negative height is a direction, not a size. WebP is
// refused by its header, as a kind of picture the reader does not take.
TEST_F(QrImageDecoder, TopDownBmpsAreReadWebpIsRefused)
{
    const QImage code = qrImage(kText, 240);
    QByteArray topDown = encoded(code.mirrored(false, true), "bmp");
    topDown.replace(22, 4, le32(quint32(-240)));
    struct Case {
        const char *what;
        QByteArray bytes;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"bottom-up BMP", encoded(code, "bmp"), Kind::decoded},
        {"top-down BMP", topDown, Kind::decoded},
        {"lossless WebP", webpLossless(300, 200), Kind::unreadable},
        {"lossless WebP of a 1024 x 1024 canvas", webpLossless(1024, 1024), Kind::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = ZarnQrImageDecoder::decodeBytes(c.bytes, {});
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind == Kind::decoded) {
            EXPECT_EQ(result.text, kText);
        }
    }
}

// GIF blocks, BMP tables and rows and WebP chunks are checked as PNG chunks and JPEG
// segments are: within the file, with a header the library knows.
TEST_F(QrImageDecoder, GifBmpAndWebpHeadersAreCheckedBeforeDecoding)
{
    const QImage code = qrImage(kText, 240);
    const QByteArray gif = gifOf(code, code.width(), code.height());
    const QByteArray bmp = encoded(code, "bmp");
    QList<QRgb> greys;
    for (int i = 0; i < 17; ++i)
        greys << qRgb(i * 15, i * 15, i * 15); // more than 16 colours: written with 8 bits a pixel
    const QByteArray indexedBmp = encoded(code.convertToFormat(QImage::Format_Indexed8, greys), "bmp");
    ASSERT_EQ(quint8(indexedBmp.at(28)), 8);
    for (const auto &[what, bytes] : std::vector<std::pair<const char *, QByteArray>>{{"gif", gif}, {"bmp", bmp}, {"indexed bmp", indexedBmp}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ZarnQrImageDecoder::declaredSize(bytes), code.size());
        EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(bytes, {}).text, kText);
    }
    EXPECT_EQ(ZarnQrImageDecoder::declaredSize(webpLossless(300, 200)), QSize(300, 200));

    const auto patched = [](QByteArray bytes, qsizetype at, const QByteArray &with) { return bytes.replace(at, with.size(), with); };
    const QByteArray webp = webpLossless(300, 200);
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"GIF image data cut short", gif.left(gif.size() / 2)},
        {"GIF without an image", gif.left(13 + 6) + "\x3b"},
        {"GIF colour table past the end", gif.left(16)},
        {"GIF unknown block", gif.left(13 + 6) + "\x99" + gif.mid(13 + 6)},
        {"BMP rows past the end", bmp.left(bmp.size() - 1)},
        {"BMP pixels placed past the end", patched(bmp, 10, le32(quint32(bmp.size())))},
        {"BMP unknown header size", patched(bmp, 14, le32(41))},
        {"BMP depth of 7 bits", patched(bmp, 28, le16(7))},
        {"BMP palette beyond its depth", patched(indexedBmp, 46, le32(257))},
        {"BMP palette past the end", patched(indexedBmp, 46, le32(200)).left(14 + 40 + 4 * 100)},
        {"BMP run-length pixels top-down", patched(patched(indexedBmp, 30, le32(1)), 22, le32(quint32(-240)))},
        {"WebP chunk past the container", patched(webp, 16, le32(50))},
        {"WebP first chunk no image", patched(webp, 12, "ICCP")},
        {"WebP lossless without its signature", patched(webp, 20, "\x2e")},
        {"WebP container past the file", patched(webp, 4, le32(1000))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ZarnQrImageDecoder::declaredSize(c.bytes).isValid());
        EXPECT_EQ(ZarnQrImageDecoder::decodeBytes(c.bytes, {}).kind, Kind::unreadable);
    }
}

// What a picture does not need is left out, not refused; a critical chunk no picture
// has is refused.
TEST_F(QrImageDecoder, TextAndProfileChunksAreSkippedUnknownCriticalChunksRefused)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(qrImage(kText, 240).save(&buffer, "PNG"));
    }
    struct Case {
        const char *what;
        QByteArray bytes;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"plain", png, Kind::decoded},
        {"with a text chunk", withChunk(png, "tEXt", QByteArray("Software\0screenshot", 19)), Kind::decoded},
        {"with an international text chunk", withChunk(png, "iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0<x/>", 27)), Kind::decoded},
        {"with an animation control chunk", withChunk(png, "acTL", be32(1) + be32(0)), Kind::decoded},
        {"with an unknown critical chunk", withChunk(png, "ZZZZ", "abc"), Kind::unreadable},
        {"trailing bytes after the end", png + "trailing", Kind::decoded},
        {"header not first", QByteArray::fromHex("89504e470d0a1a0a") + chunk("tEXt", "a\0b") + png.mid(8), Kind::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = ZarnQrImageDecoder::decodeBytes(c.bytes, {});
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind == Kind::decoded) {
            EXPECT_EQ(result.text, kText);
        }
    }
}

} // namespace
} // namespace zarn::test
