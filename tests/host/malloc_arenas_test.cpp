/*
 * Runs a child process once per mode and compares how many malloc arenas four threads add there. A
 * fresh process per mode is needed because arenas, once made, stay for the life of a process. The
 * child prints its count as one line, which the parent parses. The default mode must show growth,
 * or a zero in the other mode would prove nothing.
 */
#include <gtest/gtest.h>

#include "host/malloc_arenas.h"
#include "support/subprocess.h"

#include <QProcess>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using namespace zarn::test;

namespace {

// How many arenas malloc has, from its own report.
int arenaCount()
{
    // The stream sets text and size; they can be relied on only after the fclose, and the buffer
    // is then the caller's to free.
    char *text = nullptr;
    std::size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;) {
        // Stepping one character past the match's start keeps the next find from hitting the same
        // entry again.
        rest.remove_prefix(rest.find("<heap nr=") + 1);
        ++count;
    }
    std::free(text);
    return count;
}

} // namespace

// Four threads allocate while all are alive; prints how many arenas that added.
ZARN_TEST_SUBPROCESS(malloc_arenas)
{
    if (args.contains(QStringLiteral("one")))
        zarn::host::useOneMallocArena();
    // Counted after the mode is applied and before a thread exists, so the difference holds only
    // what the threads caused.
    const int before = arenaCount();
    constexpr int kThreads = 4;
    std::latch allHold(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void *block = std::malloc(1024);
            // Each thread keeps its block until all four have allocated. Without the latch an
            // early thread could end and leave its arena for the next one to reuse.
            allHold.arrive_and_wait();
            std::free(block);
        });
    for (auto &t : threads)
        t.join();
    std::printf("added %d\n", arenaCount() - before);
    return 0;
}

TEST(MallocArenas, ThreadsShareTheMainArenaOnceAsked)
{
    struct Case {
        const char *mode;
        bool oneArena;
    };
    for (const Case c : {Case{"default", false}, Case{"one", true}}) {
        SCOPED_TRACE(c.mode);
        QProcess child;
        startSubprocess(child, QStringLiteral("malloc_arenas"), {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(child.waitForFinished(20000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        ASSERT_TRUE(out.startsWith(QStringLiteral("added "))) << out.toStdString();
        // Skips the six characters of "added ", so "added 3" gives 3.
        const int added = out.mid(6).toInt();
        if (c.oneArena)
            EXPECT_EQ(added, 0);
        else
            EXPECT_GT(added, 0) << "the check sees the arenas threads make by default";
    }
}
