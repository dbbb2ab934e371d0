#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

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
// (PNG chunks, JPEG segments, GIF blocks, BMP tables and rows, WebP chunks within the
// file; only those five formats) and the image's declared dimensions are checked
// before anything is decoded, so a small file that claims a huge image or chunk is
// refused without allocating it. What decoding would hold at once, the picture and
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
        // background, a lossless WebP's second copy.
        qint64 maxDecodeBytes = 192LL * 1024 * 1024;
    };

    // Blocking; for the worker.
    static ZarnQrImageDecodeResult decodeFile(const QString &path, Limits limits);
    static ZarnQrImageDecodeResult decodeFile(const QString &path) { return decodeFile(path, Limits{}); }
    static ZarnQrImageDecodeResult decodeBytes(const QByteArray &bytes, Limits limits);
    static ZarnQrImageDecodeResult decodeImage(const QImage &image);
    // The dimensions the image's header declares, read without decoding; invalid when
    // the bytes are no image.
    static QSize declaredSize(const QByteArray &bytes);
    // decodeFile on a worker thread, awaited.
    static QCoro::Task<ZarnQrImageDecodeResult> decodeFileInBackground(QString path, Limits limits);
    static QCoro::Task<ZarnQrImageDecodeResult> decodeFileInBackground(QString path);
};

} // namespace zarn
