// The fuzz targets as one libFuzzer program (the fuzz preset, clang): libFuzzer's
// coverage-guided mutations instead of the blind ones of fuzz_main.cpp. The target is
// named by ZARN_FUZZ_TARGET; scripts/fuzz sets it and passes the corpus and libFuzzer's
// own flags (-runs, -seed, -rss_limit_mb, -timeout). An exception outside a target's
// own error types aborts, so libFuzzer keeps the input as a crash.
#include "fuzz/fuzz_harness.h"

#include "platform/module_assets.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <typeinfo>

using namespace zarn::fuzz;

namespace {
const Target *chosen = nullptr;
// ZARN_FUZZ_PLANT: a planted finding for the check of scripts/fuzz itself, raised by
// any input that holds these bytes.
QByteArray planted;

// libFuzzer's -timeout rests on SIGALRM, which the kernel may hand to any of Qt's
// threads, where libFuzzer ignores it: a thread of its own holds each input to the
// same budget, and aborts (libFuzzer keeps the input as a crash) when it runs over.
std::atomic<std::int64_t> inputStartedMs{0};
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void watch(int seconds)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::int64_t started = inputStartedMs.load();
        if (started != 0 && nowMs() - started > std::int64_t(seconds) * 1000) {
            std::fprintf(stderr, "==%d== ERROR: zarn_libfuzzer: timeout: one input ran for more than %d s (-timeout)\n", int(getpid()),
                         seconds);
            std::abort();
        }
    }
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int appArgc = 1;
    static QCoreApplication app(appArgc, *argv);
    int timeout = 0;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-timeout=", 9) == 0)
            timeout = std::atoi((*argv)[i] + 9);
    }
    if (timeout > 0)
        std::thread(watch, timeout).detach();
    QStandardPaths::setTestModeEnabled(true);
    zarn::ModuleAssets::setDirectory(QStringLiteral(ZARN_SOURCE_DIR "/assets"));
    const char *name = std::getenv("ZARN_FUZZ_TARGET");
    chosen = name ? findTarget(name) : nullptr;
    planted = qgetenv("ZARN_FUZZ_PLANT");
    if (!chosen) {
        std::fprintf(stderr, "ZARN_FUZZ_TARGET names none of the targets:\n");
        for (const Target &t : registry())
            std::fprintf(stderr, "  %s\n", t.name.c_str());
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    inputStartedMs.store(nowMs());
    struct Done {
        ~Done() { inputStartedMs.store(0); }
    } done;
    try {
        if (!planted.isEmpty() && bytesOf(Input(data, size)).contains(planted))
            throw OracleFailure("planted finding");
        chosen->run(Input(data, size));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "finding: %s: %s\n", typeid(e).name(), e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "finding: non-standard exception\n");
        std::abort();
    }
    return 0;
}
