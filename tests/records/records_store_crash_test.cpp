#include "records/records_test_support.h"

#include "platform/user_bound_protector.h"
#include "support/subprocess.h"
#include "wallet/store/windows_secure_store.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace zarn;
using namespace zarn::test;

namespace {

std::shared_ptr<UserBoundProtector> crashProtector()
{
    return UserBoundProtector::withKey(QByteArray(UserBoundProtector::kKeySize, 'r'));
}

// What the writer child saves in its n-th save.
DemoRecordLists listsOfSave(int n)
{
    DemoRecordLists lists;
    for (int i = 0; i < 1 + n % 4; ++i)
        lists.activities.push_back(sampleActivity(n * 10 + i));
    lists.contacts = sampleContacts(n % 3);
    return lists;
}

} // namespace

ZARN_TEST_SUBPROCESS(records_crash_writer)
{
    // args: store folder; saves 1, 2, 3, ... over the real store and reports each commit.
    pinTimeZone();
    auto backend = std::make_shared<WindowsSecureStore>(WindowsSecureStore::Config{args.value(0), crashProtector()});
    EncryptedDemoStore store{SecureKeyValueStore(backend)};
    std::printf("ready\n");
    std::fflush(stdout);
    try {
        for (int n = 1; n < 100000; ++n) {
            runTask(store.save([n] { return listsOfSave(n); }));
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}

// A save killed at any point leaves the records of the save before it or of that save.
TEST(RecordsStoreCrash, ASaveKilledAtAnyPointLeavesTheOldOrTheNewLists)
{
    pinTimeZone();
    constexpr int kRounds = 24;
    constexpr int kMinRounds = 8;
    constexpr qint64 kBudgetMs = 40000;
    QElapsedTimer budget;
    budget.start();
    auto *random = QRandomGenerator::global();
    int round = 0;
    int killsMidRun = 0;
    for (; round < kRounds && (round < kMinRounds || budget.elapsed() < kBudgetMs); ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QStringLiteral("/store");
        QProcess child;
        startSubprocess(child, QStringLiteral("records_crash_writer"), {dir});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(15000));
        ASSERT_TRUE(child.readLine().startsWith("ready"));
        // The child runs on its own; the parent only picks a moment to kill it.
        QThread::usleep(random->bounded(20000, 260000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        int lastDone = 0;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                lastDone = line.trimmed().toInt();
        }
        killsMidRun += lastDone > 0 ? 1 : 0;
        auto backend = std::make_shared<WindowsSecureStore>(WindowsSecureStore::Config{dir, crashProtector()});
        EncryptedDemoStore fresh{SecureKeyValueStore(backend)};
        DemoRecordLists loaded;
        ASSERT_NO_THROW(loaded = runTask(fresh.load())) << "after save " << lastDone;
        const DemoRecordLists before = lastDone == 0 ? DemoRecordLists{} : listsOfSave(lastDone);
        const DemoRecordLists after = listsOfSave(lastDone + 1);
        const bool isOld = loaded.activities == before.activities && loaded.contacts == before.contacts;
        const bool isNew = loaded.activities == after.activities && loaded.contacts == after.contacts;
        EXPECT_TRUE(isOld || isNew) << "after save " << lastDone << ": " << loaded.activities.size() << " activities";
        // And the store goes on from there.
        EXPECT_NO_THROW(runTask(fresh.save([] { return listsOfSave(7); })));
    }
    // Not asserted (timing decides): how many kills came after at least one commit.
    std::printf("kills after a commit: %d of %d\n", killsMidRun, round);
}
