// Reading a QR code from a 12-megapixel photo (4000 x 3000 JPEG, the code in one
// corner of a noisy scene) on the worker, while a 10 ms timer on the UI thread keeps
// firing: reports the ticks seen during the decode and the longest gap between two.
// The bare synchronous decode of the same file is the reference.
#include "bench_support.h"
#include "mining/ui/qr_image_decoder.h"
#include "wallet/ui/qr_code_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <optional>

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
