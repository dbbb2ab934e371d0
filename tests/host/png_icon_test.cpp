/*
 * Writes small PNG headers, good and broken, to a temporary folder and checks the size read from
 * each and whether an icon comes of it. A real image is compared with Qt's own reader first, which
 * ties the handmade cases to a file in actual use. Invalid sizes stand for refusal throughout, and
 * an icon must be null exactly when the size is invalid.
 */
#include <gtest/gtest.h>

#include "host/png_icon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QTemporaryDir>

using namespace zarn::host;

namespace {

// Appends the high byte first, as PNG stores its numbers: 640 becomes 00 00 02 80.
void append32(QByteArray &b, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(char((v >> shift) & 0xff));
}

// Builds 24 bytes: signature 8, chunk length 4, type 4, width 4, height 4. The length is only
// written down, so it can disagree with what follows.
QByteArray header(quint32 length, const char *type, quint32 width, quint32 height)
{
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    append32(b, length);
    b.append(type, 4);
    append32(b, width);
    append32(b, height);
    return b;
}

} // namespace

// The icon's size comes from the file's header, as the image reader would give it, and
// anything that is not a whole PNG header makes no icon.
TEST(PngIcon, SizeComesFromTheHeaderAndABrokenFileMakesNoIcon)
{
    const QString logo = QStringLiteral(ZARN_RUNTIME_DIR "/data/assets/images/zarn_logo_c.png");
    const QSize expected = QImageReader(logo).size();
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(pngHeaderSize(logo), expected);
    EXPECT_EQ(QIcon(new PngIconEngine(logo)).availableSizes(), QList<QSize>{expected});

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize size;
    };
    const QByteArray good = header(13, "IHDR", 640, 480);
    // A default QSize is invalid, so {} means refused. Cutting to 23 bytes loses just the last
    // byte of the height, and 0x80000000 is one more than the largest width accepted.
    const std::vector<Case> cases = {
        {"header alone", good, QSize(640, 480)},
        {"largest the format allows", header(13, "IHDR", 0x7fffffff, 1), QSize(0x7fffffff, 1)},
        {"empty", {}, {}},
        {"cut short", good.left(23), {}},
        {"another signature", QByteArray("\x89PNX\r\n\x1a\n", 8) + good.mid(8), {}},
        {"first chunk not IHDR", header(13, "IDAT", 640, 480), {}},
        {"IHDR of another length", header(12, "IHDR", 640, 480), {}},
        {"no width", header(13, "IHDR", 0, 480), {}},
        {"no height", header(13, "IHDR", 640, 0), {}},
        {"width past the format", header(13, "IHDR", 0x80000000u, 480), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".png"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing writes out the buffered bytes before the path is read back.
        f.close();
        EXPECT_EQ(pngHeaderSize(path), c.size);
        EXPECT_EQ(QIcon(new PngIconEngine(path)).isNull(), !c.size.isValid());
    }
    EXPECT_FALSE(pngHeaderSize(dir.filePath(QStringLiteral("missing.png"))).isValid());
}
