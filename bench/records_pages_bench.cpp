// The records pages under load, each next to the bare work it stands on:
// - the history CSV of 10,000 records against joining the same, already made cell
//   texts (target: within 2x, same run; the ratio is reported as a counter);
// - the address book with 10,000 contacts: building the page, then one scroll step
//   with its repaint (reported per step);
// - a restore at 600,000 iterations while a 10 ms timer runs: the longest gap between
//   two timer ticks is reported (the derivation runs on a worker, so it stays near 10 ms).
#include "bench_support.h"
#include "records/demo_backup_codec.h"
#include "records/record_csv.h"
#include "records/ui/address_book_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

namespace {

using namespace zarn;
using zarn::bench::runTask;
using zarn::bench::runVoid;

// Builds record i with its own time, details and quantity. The details hold quotes and a comma, so
// the CSV writer has quoting to do in each row.
DemoActivity activity(int i)
{
    DemoActivity a;
    a.time = DemoTime::fromUs(1772368496789000LL + qint64(i) * 1000001, false);
    a.kind = QStringLiteral("Gönder");
    a.coin = QStringLiteral("ZARN");
    a.network = QStringLiteral("zarn-testnet-lab-1");
    a.details = QStringLiteral("kayıt \"%1\", not").arg(i);
    a.status = QStringLiteral("Demo tamamlandı");
    a.quantity = 1.5 + i;
    a.fee = 0.001;
    return a;
}

QList<DemoActivity> activities(int n)
{
    QList<DemoActivity> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.push_back(activity(i));
    return out;
}

// The finished cells of every row, as the CSV writes them.
std::vector<QStringList> cells(const QList<DemoActivity> &list)
{
    // Done before timing starts, so the reference pays only for joining and not for number
    // formatting or quoting. The column order has to follow activitiesCsv, which the benchmark
    // checks.
    std::vector<QStringList> rows;
    // One more than the records, for the heading row.
    rows.reserve(list.size() + 1);
    QStringList head;
    for (const char *h : {"Tarih", "Tür", "Coin", "Ağ", "Miktar", "Ücret (USDT)", "Açıklama", "Durum"})
        head << record_csv::csvCell(QString::fromUtf8(h));
    rows.push_back(head);
    for (const auto &a : list)
        rows.push_back({record_csv::csvCell(a.time.toIsoString()), record_csv::csvCell(a.kind), record_csv::csvCell(a.coin),
                        record_csv::csvCell(a.network), record_csv::csvCell(record_csv::shortestReal(a.quantity)),
                        record_csv::csvCell(record_csv::shortestReal(a.fee)), record_csv::csvCell(a.details),
                        record_csv::csvCell(a.status)});
    return rows;
}

// Puts CRLF between lines and none after the last: 10,000 records and the heading give 10,001
// lines and 10,000 breaks.
QString joinCells(const std::vector<QStringList> &rows)
{
    QStringList lines;
    lines.reserve(qsizetype(rows.size()));
    for (const auto &r : rows)
        lines.push_back(r.join(QLatin1Char(',')));
    return lines.join(QStringLiteral("\r\n"));
}

void BM_HistoryCsv(benchmark::State &state)
{
    const auto list = activities(int(state.range(0)));
    const auto rows = cells(list);
    // Compares the complete texts once before the loop. If a column, heading or number format
    // changes on one side only, the benchmark reports an error instead of a ratio between
    // different work.
    if (record_csv::activitiesCsv(list) != joinCells(rows))
        state.SkipWithError("the baseline does not make the same text");
    qint64 csvNs = 0;
    qint64 joinNs = 0;
    for (auto _ : state) {
        // Both parts are timed by hand in the same iteration, so they meet the same machine load.
        // The benchmark's own time covers the two together; the counters tell them apart.
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(record_csv::activitiesCsv(list));
        csvNs += t.nsecsElapsed();
        t.restart();
        benchmark::DoNotOptimize(joinCells(rows));
        joinNs += t.nsecsElapsed();
    }
    // Total nanoseconds to milliseconds per iteration: 40,000,000 ns over 4 iterations give 10 ms.
    state.counters["csv_ms"] = benchmark::Counter(double(csvNs) / 1e6 / double(state.iterations()));
    state.counters["join_ms"] = benchmark::Counter(double(joinNs) / 1e6 / double(state.iterations()));
    // Taken from the totals, with 0 reported when no join time was measured, to avoid dividing by
    // zero.
    state.counters["ratio"] = benchmark::Counter(joinNs > 0 ? double(csvNs) / double(joinNs) : 0);
}
BENCHMARK(BM_HistoryCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AddressBookBuild(benchmark::State &state)
{
    std::vector<DemoContact> contacts;
    for (int i = 0; i < state.range(0); ++i)
        contacts.push_back({QStringLiteral("Kişi %1").arg(i), QStringLiteral("ETH"), QStringLiteral("0x%1").arg(i, 40, 10, QLatin1Char('0'))});
    for (auto _ : state) {
        // The page is built and destroyed within each iteration, so its teardown is timed as well;
        // the contacts are made once outside.
        DemoAddressBookPage page(contacts, [](const DemoContact &) {}, [](const DemoContact &) {});
        page.resize(720, 900);
        page.show();
        // Lets the events that show() queued be handled before the picture is taken.
        QCoreApplication::processEvents();
        // Renders the page into a pixmap, which brings painting into the figure.
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_AddressBookBuild)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AddressBookScrollStep(benchmark::State &state)
{
    std::vector<DemoContact> contacts;
    for (int i = 0; i < state.range(0); ++i)
        contacts.push_back({QStringLiteral("Kişi %1").arg(i), QStringLiteral("ETH"), QStringLiteral("0x%1").arg(i, 40, 10, QLatin1Char('0'))});
    DemoAddressBookPage page(contacts, [](const DemoContact &) {}, [](const DemoContact &) {});
    page.resize(720, 900);
    page.show();
    // The layout has to settle first, because the loop takes its step and its wrap point from the
    // scroll bar's range.
    QCoreApplication::processEvents();
    // Returns the first scroll area found among the page's descendants, or null, in which case
    // there is nothing to measure.
    auto *scroll = page.findChild<QScrollArea *>();
    if (!scroll) {
        state.SkipWithError("no scroll area");
        return;
    }
    QScrollBar *bar = scroll->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Moves a quarter page and wraps at the end: with a page step of 800 and a maximum of
        // 1,000 the values are 200, 400, 600, 800, 0. The lower bound of 1 prevents a remainder by
        // zero when all contacts fit.
        value = (value + bar->pageStep() / 4) % qMax(1, bar->maximum());
        bar->setValue(value);
        // Paints at once, where update() would only queue a paint event that could be merged with
        // others.
        scroll->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    // Shows how long the scrolled list was; 0 would mean that the steps moved nothing.
    state.counters["range_px"] = benchmark::Counter(double(bar->maximum()));
}
BENCHMARK(BM_AddressBookScrollStep)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TimerDuringRestore(benchmark::State &state)
{
    DemoBackupCodec::resetKeyDerivation(); // the real 600,000 iterations
    const QString vault = QString(64, QLatin1Char('a'));
    const QString password = QStringLiteral("correct horse battery");
    QList<DemoActivity> list = activities(100);
    // Made once outside the loop, so the time covers restoring alone. The restore below gets the
    // same password and vault value.
    const QString backup = runTask(DemoBackupCodec::createBound(password, vault, list, {}));
    qint64 worstGapMs = 0;
    int ticks = 0;
    for (auto _ : state) {
        // Declared before the timer whose callback refers to it, so the timer is destroyed first.
        QElapsedTimer since;
        since.start();
        QTimer timer;
        timer.setInterval(10);
        // Qt's default coarse timer may shift its ticks by about 5 percent, which would blur the
        // gaps measured here.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            worstGapMs = qMax(worstGapMs, since.restart());
            ++ticks;
        });
        timer.start();
        benchmark::DoNotOptimize(runTask(DemoBackupCodec::restoreBound(backup, password, vault, false)));
        timer.stop();
    }
    // The largest gap over all iterations; the tick count below is likewise a total, not a figure
    // per restore.
    state.counters["worst_tick_gap_ms"] = benchmark::Counter(double(worstGapMs));
    state.counters["ticks"] = benchmark::Counter(double(ticks));
}
BENCHMARK(BM_TimerDuringRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argv first, and the benchmark library then reads what
    // remains.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
