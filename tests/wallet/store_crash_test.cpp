#include "wallet/store_test_support.h"

#include "support/subprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

using namespace zarn;
using namespace zarn::test;

namespace {

constexpr int kFillers = 150;

QString fillerKey(int i) { return QStringLiteral("filler_%1").arg(i); }
QString fillerValue(int i) { return QStringLiteral("değer %1 ").arg(i).repeated(8); }

// The map the writer child has after its n-th completed write (0: before any).
VaultMap expectedMap(int n, bool withFillers)
{
    VaultMap map = VaultMap::object();
    if (withFillers) {
        for (int i = 0; i < kFillers; ++i)
            map[fillerKey(i).toStdString()] = fillerValue(i).toStdString();
    }
    if (n > 0)
        map["seq"] = std::to_string(n);
    return map;
}

} // namespace

ZARN_TEST_SUBPROCESS(store_crash_writer)
{
    // args: store folder; writes "seq" = 1, 2, 3, ... and reports each finished write.
    WindowsSecureStore store(WindowsSecureStore::Config{args.value(0), UserBoundProtector::withKey(storeTestKey())});
    std::printf("ready\n");
    std::fflush(stdout);
    try {
        for (int n = 1; n < 100000; ++n) {
            runTask(store.write(QStringLiteral("seq"), QString::number(n)));
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}

// A writer killed at any point leaves the store decoding to the map before or after
// the write it was in, and the next change leaves no stage behind.
TEST(StoreCrash, AWriterKilledAtAnyPointLeavesTheOldOrTheNewMap)
{
    // Bounded in rounds and, on a loaded machine, in time (child start-up dominates).
    constexpr int kIterations = 40;
    constexpr int kMinIterations = 12;
    constexpr qint64 kBudgetMs = 45000;
    QElapsedTimer budget;
    budget.start();
    auto *random = QRandomGenerator::global();
    int killedMidStage = 0;
    int iteration = 0;
    for (; iteration < kIterations && (iteration < kMinIterations || budget.elapsed() < kBudgetMs); ++iteration) {
        SCOPED_TRACE(iteration);
        StoreSandbox box;
        // Every other round starts from nothing, so the first creation is hit too.
        const bool withFillers = iteration % 2 == 1;
        if (withFillers) {
            for (int i = 0; i < kFillers; ++i)
                box.write(fillerKey(i), fillerValue(i));
        }

        QProcess child;
        startSubprocess(child, QStringLiteral("store_crash_writer"), {box.dir});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(15000));
        ASSERT_TRUE(child.readLine().startsWith("ready"));
        // Bounded: at most a few dozen milliseconds into the writes.
        QThread::usleep(random->bounded(withFillers ? 40000 : 8000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        int lastDone = 0;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                lastDone = line.trimmed().toInt();
        }
        killedMidStage += box.pendingFolders().isEmpty() ? 0 : 1;

        const DpapiAtomicVault vault{DpapiEncryptor(box.protector)};
        if (!QFileInfo::exists(box.file())) {
            EXPECT_EQ(lastDone, 0) << "a finished write was lost";
        } else {
            VaultMap map;
            ASSERT_NO_THROW(map = vault.readExisting(box.file()));
            const bool isOld = map == expectedMap(lastDone, withFillers);
            const bool isNew = map == expectedMap(lastDone + 1, withFillers);
            EXPECT_TRUE(isOld || isNew) << "after write " << lastDone << ": " << map.value("seq", "none");
        }

        box.write(QStringLiteral("after"), QStringLiteral("crash"));
        EXPECT_TRUE(box.pendingFolders().isEmpty());
        EXPECT_EQ(box.read(QStringLiteral("after")), QStringLiteral("crash"));
    }
    // Not asserted (timing decides), shown to judge how often a kill hit a staged write.
    std::printf("kills that left a stage: %d of %d\n", killedMidStage, iteration);
}
