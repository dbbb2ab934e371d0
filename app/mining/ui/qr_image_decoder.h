#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QImage;

namespace zarn {

// What an image file held.
struct ZarnQrImageDecodeResult {
    enum class Kind {
        decoded,      // exactly one QR code; its text is in `text`
        unreadable,   // missing, too large, not an image, or more pixels than allowed
        noCode,       // an image without a readable QR code
        severalCodes, // more than one QR code: which one was meant is not guessed
    };
    Kind kind = Kind::unreadable;
    QString text;

    bool ok() const { return kind == Kind::decoded; }
    // The Turkish source text of a failure; empty when decoded.
    QString message() const;
};

// Reads the one QR code of a picture the user chose. The file's size, its container
// (PNG chunks, JPEG segments and scans, GIF blocks, BMP tables and rows within the
// file; only those four formats, a WebP is recognised and refused) and the image's
// declared dimensions are checked before anything is decoded, so a small file that
// claims a huge image or chunk, or a JPEG of endless scans, is refused without
// allocating it or spending the time. What decoding would hold at once, the picture and
// the decoder's own buffers for the whole image, is reckoned from the header and
// capped too; the image library also holds decoded pixels to 128 MB. With the default
// caps a file stays under 300 MB at its peak.
class ZarnQrImageDecoder {
public:
    struct Limits {
        qint64 maxFileBytes = 32LL * 1024 * 1024;
        // The image library charges at least 4 bytes a pixel against its 128 MB: a
        // picture stops near 33.5 megapixels there first, greyscale or not.
        qint64 maxPixels = 50'000'000;
        int maxSide = 16'384;
        // The picture (4 bytes a pixel, 1 for a grey JPEG) plus what the decoder keeps
        // for the whole image: a progressive JPEG's coefficients, a GIF's saved
        // background.
        qint64 maxDecodeBytes = 192LL * 1024 * 1024;
        // A JPEG scan is a pass over every block of the components it holds, however
        // few bytes it takes: an encoder writes a dozen or two, and their passes over
        // the blocks stay within a few seconds of decoding together.
        int maxScans = 64;
        qint64 maxScanBlocks = 16'000'000;
    };

    // Blocking; for the worker.
    static ZarnQrImageDecodeResult decodeFile(const QString &path, Limits limits);
    static ZarnQrImageDecodeResult decodeFile(const QString &path) { return decodeFile(path, Limits{}); }
    static ZarnQrImageDecodeResult decodeBytes(const QByteArray &bytes, Limits limits);
    // As above; the decode stops soon after `abandoned` answers true.
    static ZarnQrImageDecodeResult decodeBytes(const QByteArray &bytes, Limits limits, const std::function<bool()> &abandoned);
    static ZarnQrImageDecodeResult decodeImage(const QImage &image);
    // The dimensions the image's header declares, read without decoding; invalid when
    // the bytes are no image.
    static QSize declaredSize(const QByteArray &bytes);
    // decodeFile on a worker thread, awaited. A later call, abandonDecoding or the
    // application's quit abandons it (unreadable): the image library is handed the
    // bytes in pieces and gets none after that, so the worker ends soon and never holds
    // the process at its end.
    static QCoro::Task<ZarnQrImageDecodeResult> decodeFileInBackground(QString path, Limits limits);
    static QCoro::Task<ZarnQrImageDecodeResult> decodeFileInBackground(QString path);
    static void abandonDecoding();
};

} // namespace zarn
