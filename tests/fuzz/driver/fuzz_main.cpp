// scripts/fuzz <target> [seconds] [seed] [options and seeds]: one target on its corpus,
// then mutations until the time is spent. Findings are written to
// build/fuzz-findings/<target>/.
//   -rss_limit_mb=N  an input is a finding when it would take the process past N MiB
//                    resident: what was resident at the start plus what it added
//   <file or folder> more seeds, read with the corpus (files too large to keep in it)
#include "fuzz/fuzz_harness.h"

#include "platform/module_assets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

using namespace zarn::fuzz;

namespace {

// A file, or every file of a folder in name order.
bool addSeeds(const QString &path, std::vector<std::vector<std::uint8_t>> &seeds)
{
    const QFileInfo info(path);
    QStringList files;
    if (info.isDir()) {
        const QDir dir(path);
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            files << dir.filePath(name);
    } else if (info.isFile()) {
        files << path;
    } else {
        return false;
    }
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    zarn::ModuleAssets::setDirectory(QStringLiteral(ZARN_SOURCE_DIR "/assets"));
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1] == QLatin1String("--list")) {
        for (const Target &t : registry())
            std::printf("%s\n", t.name.c_str());
        return args.size() < 2 ? 2 : 0;
    }
    const Target *target = findTarget(args[1].toStdString());
    if (!target) {
        std::fprintf(stderr, "unknown target %s (see --list)\n", qPrintable(args[1]));
        return 2;
    }
    QList<qint64> numbers;
    RunOptions options;
    for (const QString &arg : args.mid(2)) {
        bool number = false;
        const qint64 n = arg.toLongLong(&number);
        if (arg.startsWith(QLatin1String("-rss_limit_mb="))) {
            options.rssLimitMb = arg.mid(14).toULongLong(&number);
            if (!number || options.rssLimitMb == 0) {
                std::fprintf(stderr, "-rss_limit_mb takes a number of MiB\n");
                return 2;
            }
        } else if (number && !QFileInfo::exists(arg)) {
            numbers << n;
        } else if (!addSeeds(arg, options.extraSeeds)) {
            std::fprintf(stderr, "no seed file or folder %s\n", qPrintable(arg));
            return 2;
        }
    }
    if (options.rssLimitMb > 0 && !resetPeakResident())
        std::fprintf(stderr, "the peak resident memory cannot be reset here: only inputs that raise it are held to the limit\n");
    const qint64 seconds = numbers.value(0, 10);
    const std::uint64_t seed = numbers.size() > 1 ? std::uint64_t(numbers[1]) : std::uint64_t(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer timer;
    timer.start();
    const RunStats stats = runTarget(*target, seed, 0, [&] { return timer.elapsed() < seconds * 1000; }, options);
    const QString out = QStringLiteral(ZARN_BINARY_DIR "/fuzz-findings/") + args[1];
    for (const Finding &f : stats.findings) {
        QDir().mkpath(out);
        const QByteArray bytes(reinterpret_cast<const char *>(f.input.data()), qsizetype(f.input.size()));
        QFile file(out + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        std::fprintf(stderr, "finding: %s\n", f.what.c_str());
    }
    std::printf("%s: %llu executions in %.1f s (seed %llu), %zu findings\n", target->name.c_str(),
                static_cast<unsigned long long>(stats.executions), timer.elapsed() / 1000.0, static_cast<unsigned long long>(seed),
                stats.findings.size());
    return stats.findings.empty() ? 0 : 1;
}
