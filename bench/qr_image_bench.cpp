// Reading a QR code from a 12-megapixel photo (4000 x 3000 JPEG, the code in one
// corner of a noisy scene) on the worker, while a 10 ms timer on the UI thread keeps
// firing: reports the ticks seen during the decode and the longest gap between two.
// The bare synchronous decode of the same file is the reference.
// The peak memory of pictures that cost the most to decode for their size: a
// progressive CMYK or RGB JPEG of 5792 x 5792 (a few hundred bytes of header are
// enough: the decoder sets up its buffers from the frame), a GIF frame to be
// restored, and a baseline JPEG of that size as the reference. The target: under
// 300 MB for the process at its peak, whatever the file.
#include "bench_support.h"
#include "mining/ui/qr_image_decoder.h"
#include "wallet/ui/qr_code_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace zarn;
using zarn::bench::runTask;
using zarn::bench::runVoid;

const QString kText = QStringLiteral("zarn://pair?pid=bench_1&dev=Firefox&pub=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&net=testnet");

const QString &photoPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        QRandomGenerator rng(7);
        for (int y = 0; y < photo.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int base = 90 + ((x / 40 + y / 40) % 2) * 60;
                const int v = base + int(rng.bounded(30));
                line[x] = qRgb(v, v - 10, v + 5);
            }
        }
        ZarnQrCodeView view;
        view.setText(kText);
        QPainter p(&photo);
        p.drawImage(2600, 1500, view.renderImage(900));
        p.end();
        const QString out = dir.filePath(QStringLiteral("photo.jpg"));
        photo.save(out, "JPG", 88);
        return out;
    }();
    return path;
}

QByteArray be16(int v) { return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF); }
QByteArray segment(quint8 marker, const QByteArray &body) { return QByteArray(1, '\xFF') + char(marker) + be16(int(body.size()) + 2) + body; }

// A JPEG cut a few bytes into its first scan, every component sampled one by one.
QByteArray jpegHeader(quint8 frame, int side, int components)
{
    QByteArray out = QByteArray::fromHex("ffd8") + segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray sof = QByteArray(1, 8) + be16(side) + be16(side) + char(components);
    for (int i = 0; i < components; ++i)
        sof += QByteArray(1, char(i + 1)) + char(0x11) + char(0);
    out += segment(frame, sof);
    const QByteArray oneCode = QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, '\0');
    out += segment(0xC4, QByteArray(1, '\x00') + oneCode) + segment(0xC4, QByteArray(1, '\x10') + oneCode);
    QByteArray sos(1, char(components));
    for (int i = 0; i < components; ++i)
        sos += QByteArray(1, char(i + 1)) + char(0);
    sos += frame == 0xC2 ? QByteArray::fromHex("000000") : QByteArray::fromHex("003f00");
    return out + segment(0xDA, sos) + QByteArray(16, '\0');
}

QByteArray gifToRestore(int side)
{
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); };
    return QByteArray("GIF89a") + le16(side) + le16(side) + QByteArray::fromHex("800000000000ffffff") + QByteArray::fromHex("21f9040c00000000")
        + QByteArray(1, '\x2c') + le16(0) + le16(0) + le16(side) + le16(side) + QByteArray::fromHex("0002024c01003b");
}

QByteArray baselineJpeg(int side)
{
    QImage white(side, side, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "JPG", 10);
    return out;
}

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void BM_PeakMemoryOfCostlyPictures(benchmark::State &state)
{
    static const std::vector<QByteArray> files = {jpegHeader(0xC2, 5792, 4), jpegHeader(0xC2, 5792, 3), gifToRestore(5792),
                                                  baselineJpeg(5792)};
    const QByteArray &bytes = files[std::size_t(state.range(0))];
    ZarnQrImageDecoder::decodeImage(QImage(64, 64, QImage::Format_Grayscale8)); // the reader loaded
    qint64 peakKb = 0;
    qint64 riseKb = 0;
    for (auto _ : state) {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1) {
            state.SkipWithError("the peak resident memory cannot be reset here");
            return;
        }
        refs.close();
        const qint64 before = statusKb("VmRSS:");
        benchmark::DoNotOptimize(ZarnQrImageDecoder::decodeBytes(bytes, {}));
        peakKb = std::max(peakKb, statusKb("VmHWM:"));
        riseKb = std::max(riseKb, statusKb("VmHWM:") - before);
    }
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["process_peak_mb"] = double(peakKb) / 1024.0;
    state.counters["rise_mb"] = double(riseKb) / 1024.0;
}
// 0: progressive CMYK, 1: progressive RGB 4:4:4, 2: GIF frame to restore, 3: baseline RGB
BENCHMARK(BM_PeakMemoryOfCostlyPictures)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodePhotoOnTheCallingThread(benchmark::State &state)
{
    const QString path = photoPath();
    for (auto _ : state) {
        const auto result = ZarnQrImageDecoder::decodeFile(path);
        if (!result.ok())
            state.SkipWithError("the photo's code was not read");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DecodePhotoOnTheCallingThread)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodePhotoOnTheWorker(benchmark::State &state)
{
    const QString path = photoPath();
    qint64 longestGapMs = 0;
    qint64 ticks = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            ++ticks;
            longestGapMs = std::max(longestGapMs, gap.restart());
        });
        probe.start();
        const auto result = runTask(ZarnQrImageDecoder::decodeFileInBackground(path));
        longestGapMs = std::max(longestGapMs, gap.elapsed());
        if (!result.ok())
            state.SkipWithError("the photo's code was not read");
    }
    state.counters["timer_ticks_per_decode"] = double(ticks) / double(state.iterations());
    state.counters["longest_ui_gap_ms"] = double(longestGapMs);
}
BENCHMARK(BM_DecodePhotoOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
