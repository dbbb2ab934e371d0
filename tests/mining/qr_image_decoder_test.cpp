#include "mining/ui/qr_image_decoder.h"
#include "wallet/ui/qr_code_view.h"

#include "support/async.h"
#include "support/qt_printers.h"
#include "support/subprocess.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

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
