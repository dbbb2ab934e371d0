/*
 * Checks how store operations exclude each other through the lock file, and how its generation
 * exposes a delete that overlaps another operation. Within one process the tests use a fake clock:
 * tasks start at once, suspend in a sleep, and go on inside advance(), so the order of events is
 * fixed. Between processes they start children that hold the lock or write keys, and real time
 * applies. A generation changes when the lock file grows or is replaced, so several tests check
 * its length to see whether a delete took effect.
 */
#include "wallet/store_test_support.h"

#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "wallet/store/vault_file_lock.h"
#include "support/subprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cstdio>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// Declared first in the tests that use it, so it is destroyed last and the previous clock returns
// after the sandbox and the tasks are gone.
struct ScopedFakeClock {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Member initialisers run before the constructor body, so this still reads the clock that was
    // installed before the fake.
    std::shared_ptr<Clock> previous = Platform::clockPtr();
    ScopedFakeClock() { Platform::setClock(clock); }
    ~ScopedFakeClock() { Platform::setClock(previous); }
};

// A store call started now and finished later; its failure text is kept.
struct Pending {
    bool done = false;
    // Empty also while the call is still running, so it says something only once done is true.
    QString failure;
};

// The task is taken by value so that the coroutine owns it across suspension. The Pending is held
// by pointer and must outlive the tracked call.
QCoro::Task<void> track(QCoro::Task<void> task, Pending *p)
{
    try {
        co_await task;
    } catch (const SecureStoreException &e) {
        // Other exception types are not caught here; they leave done false, and the test's check
        // on it fails.
        p->failure = e.message();
    }
    p->done = true;
}

} // namespace

// Two operations of one process exclude each other like two processes: a change
// that finds the lock taken retries every 50 ms on the clock and goes ahead once
// the holder lets go. Per-process locks would let these writes in at once.
TEST(StoreLock, ChangesOfOneProcessWaitForTheHolderAndAllPersist)
{
    ScopedFakeClock fake;
    StoreSandbox box;
    box.write(QStringLiteral("first"), QStringLiteral("1"));

    bool holderDone = false;
    // A named variable, because a suspended coroutine lambda still reaches its captures through
    // the lambda object; a temporary would already be gone.
    auto holderAction = [&](std::shared_ptr<VaultLockPermit>) -> QCoro::Task<void> {
        co_await fake.clock->sleep(300ms);
        holderDone = true;
    };
    // Runs up to its sleep before returning, so the lock is taken when the two writes below start.
    auto holder = VaultFileLock::runLockedWithPermit(box.lockFile(), holderAction);

    Pending a, b;
    auto ta = track(box.store.write(QStringLiteral("a"), QStringLiteral("A")), &a);
    auto tb = track(box.store.write(QStringLiteral("b"), QStringLiteral("B")), &b);
    EXPECT_FALSE(a.done);
    EXPECT_FALSE(b.done);

    // The retries at 50, 100, 150, 200 and 250 ms all meet the holder, which sleeps until 300.
    fake.clock->advance(250ms);
    EXPECT_FALSE(a.done);
    EXPECT_FALSE(b.done);
    // Reaches 350 ms: the holder lets go at 300, and the retries at 300 and 350 leave both writes
    // time to finish.
    fake.clock->advance(100ms);
    EXPECT_TRUE(holderDone);
    ASSERT_TRUE(a.done);
    ASSERT_TRUE(b.done);
    EXPECT_EQ(a.failure, QString());
    EXPECT_EQ(b.failure, QString());
    // The first entry is the holder's own 300 ms sleep; the rest are retry pauses.
    for (qint64 pause : std::vector<qint64>(fake.clock->sleepLog().begin() + 1, fake.clock->sleepLog().end()))
        EXPECT_EQ(pause, 50);

    EXPECT_EQ(box.read(QStringLiteral("first")), QStringLiteral("1"));
    EXPECT_EQ(box.read(QStringLiteral("a")), QStringLiteral("A"));
    EXPECT_EQ(box.read(QStringLiteral("b")), QStringLiteral("B"));
    EXPECT_TRUE(box.pendingFolders().isEmpty());
}

TEST(StoreLock, AChangeGivesUpAfterFiveSecondsAndLeavesTheFileAlone)
{
    ScopedFakeClock fake;
    StoreSandbox box;
    box.write(QStringLiteral("k"), QStringLiteral("v"));
    const QByteArray before = box.rawBytes();

    // The two cases take 5 s each, so a hold of 60 s outlasts both.
    auto holderAction = [&](std::shared_ptr<VaultLockPermit>) -> QCoro::Task<void> { co_await fake.clock->sleep(60s); };
    auto holder = VaultFileLock::runLockedWithPermit(box.lockFile(), holderAction);

    struct Case {
        const char *name;
        std::function<QCoro::Task<void>()> call;
    };
    const std::vector<Case> cases = {
        {"write", [&] { return box.store.write(QStringLiteral("k"), QStringLiteral("w")); }},
        {"delete", [&] { return box.store.remove(QStringLiteral("k")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the call, because the call can log its first pause before it returns.
        const std::size_t sleepsBefore = fake.clock->sleepLog().size();
        Pending p;
        auto t = track(c.call(), &p);
        // 99 pauses of 50 ms make 4950 ms, so the call is still waiting; the hundredth ends at
        // 5000 and brings the timeout.
        fake.clock->advance(4950ms);
        EXPECT_FALSE(p.done);
        fake.clock->advance(50ms);
        ASSERT_TRUE(p.done);
        EXPECT_EQ(p.failure, QStringLiteral("Vault lock timeout: ") + box.lockFile());
        const std::vector<qint64> pauses(fake.clock->sleepLog().begin() + qsizetype(sleepsBefore), fake.clock->sleepLog().end());
        EXPECT_EQ(pauses.size(), 100u);
        EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 50), 100);
    }
    EXPECT_EQ(box.rawBytes(), before);
    EXPECT_EQ(box.lockLength(), 0) << "a delete that never got the lock must not advance the generation";
    // Lets the holder run to its end while the clock and the lambda it refers to still exist.
    fake.clock->advance(60s);
}

// A write that read the generation before a delete took effect must not go on from
// the older state.
TEST(StoreLock, AWriteOverlappingADeleteFailsAsCleared)
{
    ScopedFakeClock fake;
    StoreSandbox box;
    box.write(QStringLiteral("secret"), QStringLiteral("s"));

    // Stands in for a delete by advancing the generation alone; no entry is removed, so the
    // failure below comes from the generation.
    auto deleter = [&](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        co_await fake.clock->sleep(100ms);
        permit->advanceGeneration();
    };
    auto holder = VaultFileLock::runLockedWithPermit(box.lockFile(), deleter);
    Pending w;
    // Starts while the lock is held, so it notes the old generation first and gets the lock after
    // the change at 100 ms.
    auto t = track(box.store.write(QStringLiteral("other"), QStringLiteral("o")), &w);
    fake.clock->advance(200ms);
    ASSERT_TRUE(w.done);
    EXPECT_EQ(w.failure, QStringLiteral("Secure storage was cleared"));
    EXPECT_FALSE(box.read(QStringLiteral("other")).has_value());
    // Afresh, it goes through.
    box.write(QStringLiteral("other"), QStringLiteral("o"));
    EXPECT_EQ(box.read(QStringLiteral("other")), QStringLiteral("o"));
}

// A read that overlaps a change of the clear generation fails instead of returning
// what was being removed; a lock file that merely appears (empty) is no change.
TEST(StoreLock, AReadOverlappingADeleteFailsAsCleared)
{
    struct Case {
        const char *name;
        qint64 initialLockLength; // -1: no lock file
        // Runs inside the read callback, between the generation check before the read and the one
        // after it.
        std::function<void(const QString &lockFile)> duringRead;
        bool cleared;
    };
    // Appends, so length counts added bytes: 1 on an empty file makes the length 1, and 0 merely
    // creates the file.
    const auto writeLock = [](const QString &path, int length) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(QByteArray(length, '\0'));
    };
    const std::vector<Case> cases = {
        {"nothing happens", 2, [](const QString &) {}, false},
        {"lock file created empty", -1, [&](const QString &l) { writeLock(l, 0); }, false},
        {"lock file created by a delete", -1, [&](const QString &l) { writeLock(l, 1); }, true},
        {"a delete grows the lock file", 0, [&](const QString &l) { writeLock(l, 1); }, true},
        {"lock file replaced by another of the same length", 2,
         [&](const QString &l) {
             // Renaming a second file of 2 bytes over the first keeps the length at 2, so the
             // change shows only in the file's identity.
             writeLock(l + ".new", 2);
             ASSERT_EQ(::rename(QFile::encodeName(l + ".new").constData(), QFile::encodeName(l).constData()), 0);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreSandbox box;
        box.write(QStringLiteral("k"), QStringLiteral("v"));
        // The setup write may have left a lock file; each case starts from its own state instead.
        QFile::remove(box.lockFile());
        if (c.initialLockLength >= 0)
            writeLock(box.lockFile(), int(c.initialLockLength));
        const DpapiAtomicVault vault{DpapiEncryptor(box.protector)};
        const QString failure = failureOf([&] {
            const VaultMap map = readValidatedWindowsVault(box.file(), [&](const WindowsVaultObservation &o) {
                EXPECT_TRUE(o.bytes.has_value());
                // A missing lock file is reported with length -1, the same value the cases use for
                // it.
                EXPECT_EQ(o.generation.length, c.initialLockLength);
                c.duringRead(box.lockFile());
                // The store file itself is unchanged, so decoding works in all cases. The
                // generation check after the callback decides whether the map is handed out.
                return vault.decodeEncrypted(*o.bytes);
            });
            EXPECT_EQ(map.value("k", ""), "v");
        });
        EXPECT_EQ(failure, c.cleared ? QStringLiteral("Secure storage was cleared") : QString());
    }
}

ZARN_TEST_SUBPROCESS(store_hold_lock)
{
    // args: lock file, milliseconds to hold
    const QString lockFile = args.value(0);
    const int holdMs = args.value(1).toInt();
    auto action = [&](std::shared_ptr<VaultLockPermit>) -> QCoro::Task<void> {
        std::printf("locked\n");
        // Output to a pipe is buffered, so without the flush the parent would wait for this line
        // until the child ends.
        std::fflush(stdout);
        // Suspends on a real timer, as this process has no fake clock installed.
        co_await QCoro::sleepFor(std::chrono::milliseconds(holdMs));
    };
    try {
        runTask(VaultFileLock::runLockedWithPermit(lockFile, action));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}

// Another process holds the lock: the change fails after about 5 s with the lock
// path, and the event loop keeps serving meanwhile.
TEST(StoreLock, AnotherProcessHoldingTheLockTimesTheChangeOutWhileTheLoopRuns)
{
    StoreSandbox box;
    box.write(QStringLiteral("k"), QStringLiteral("v"));
    const QByteArray before = box.rawBytes();

    QProcess child;
    // Held for 9 s, well past the 5 s limit, so the lock is still taken when the change gives up.
    startSubprocess(child, QStringLiteral("store_hold_lock"), {box.lockFile(), QStringLiteral("9000")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Also stops when the child ends early, so that a failed start shows its error text at once
    // and not after 15 s.
    ASSERT_TRUE(processEventsUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 15000));
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("locked")) << child.readAllStandardError().constData();

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    // The call returns only after the write has failed, yet the ticker fires meanwhile. At 20 ms,
    // 5 s allow about 250 ticks, so asking for more than 100 leaves room for a slow machine.
    const QString failure = failureOf([&] { box.write(QStringLiteral("k"), QStringLiteral("w")); });
    const qint64 ms = elapsed.elapsed();
    ticker.stop();
    child.kill();
    child.waitForFinished(5000);

    EXPECT_EQ(failure, QStringLiteral("Vault lock timeout: ") + box.lockFile());
    EXPECT_GE(ms, 4900);
    // Stays below the 9 s hold, so the change cannot have waited for the child to let go.
    EXPECT_LT(ms, 8000);
    EXPECT_GT(ticks, 100) << "the event loop stalled while the change waited";
    EXPECT_EQ(box.rawBytes(), before);
    // The kernel drops the dead holder's lock: the next change goes through.
    box.write(QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(box.read(QStringLiteral("k")), QStringLiteral("w"));
}

ZARN_TEST_SUBPROCESS(store_write_keys)
{
    // args: store folder, key prefix, count
    WindowsSecureStore store(WindowsSecureStore::Config{args.value(0), UserBoundProtector::withKey(storeTestKey())});
    const QString prefix = args.value(1);
    const int count = args.value(2).toInt();
    try {
        for (int i = 0; i < count; ++i) {
            // A write replaces the whole map, so one based on an outdated copy would drop keys the
            // other process had just added.
            runTask(store.write(prefix + QString::number(i), QStringLiteral("value %1 of %2").arg(i).arg(prefix)));
            // Leave the lock free for a moment, as real use does between changes.
            runTask(QCoro::sleepFor(2ms));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}

TEST(StoreLock, TwoProcessesWritingAtOnceLoseNoKey)
{
    StoreSandbox box;
    constexpr int kKeys = 200;
    QProcess one, two;
    startSubprocess(one, QStringLiteral("store_write_keys"), {box.dir, QStringLiteral("one_"), QString::number(kKeys)});
    startSubprocess(two, QStringLiteral("store_write_keys"), {box.dir, QStringLiteral("two_"), QString::number(kKeys)});
    ASSERT_TRUE(one.waitForFinished(120000));
    ASSERT_TRUE(two.waitForFinished(120000));
    EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().constData();
    EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().constData();

    // Decodes the file once and directly, which saves 400 reads through the store.
    const VaultMap map = DpapiAtomicVault(DpapiEncryptor(box.protector)).readExisting(box.file());
    EXPECT_EQ(map.size(), std::size_t(2 * kKeys));
    for (const QString &prefix : {QStringLiteral("one_"), QStringLiteral("two_")}) {
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = (prefix + QString::number(i)).toStdString();
            // Checked first, because the lookup on the constant map below relies on the key being
            // there.
            ASSERT_TRUE(map.contains(key)) << key;
            EXPECT_EQ(map[key], QStringLiteral("value %1 of %2").arg(i).arg(prefix).toStdString());
        }
    }
    EXPECT_TRUE(box.pendingFolders().isEmpty());
    // 400 writes and no delete leave the generation where it was.
    EXPECT_EQ(box.lockLength(), 0);
}
