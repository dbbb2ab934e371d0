// scripts/fuzz <target> <seconds>: one target on its corpus, then mutations until the
// time is spent. Findings are written to build/fuzz-findings/<target>/.
#include "fuzz/fuzz_harness.h"

#include "platform/module_assets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

using namespace zarn::fuzz;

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
    const qint64 seconds = args.size() > 2 ? args[2].toLongLong() : 10;
    const std::uint64_t seed = args.size() > 3 ? args[3].toULongLong() : std::uint64_t(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer timer;
    timer.start();
    const RunStats stats = runTarget(*target, seed, 0, [&] { return timer.elapsed() < seconds * 1000; });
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
