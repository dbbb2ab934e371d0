// zarn_devnet's snapshots against a failing disk and an older copy put back: whatever
// step of a snapshot fails, the folder starts again with every write it accepted; a
// folder whose snapshot is older than its history is refused with the files named.
// Against the process, with the flush shim preloaded where a step must fail.
#include "devnet/devnet_store.h"
#include "devnet_process.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

const HttpHeaders kJson = {{"Content-Type", "application/json"}};
// Few records between snapshots, and no blocks: every record is a grant the test made.
const QStringList kOften = {QStringLiteral("--snapshot-every"), QStringLiteral("4")};
constexpr int kNoBlocksMs = 600000;

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class DevnetSnapshots : public DevnetClientTest {
protected:
    // Grants of distinct amounts to fresh addresses, each one ledger record.
    void grant(const DevnetProcess &devnet, int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString address = Key::make().address;
            const qint64 units = 1000 + qint64(m_granted.size());
            const HttpResponse r = sendToDevnet("POST", devnet.mainUrl() + QStringLiteral("/devnet/v1/faucet"),
                                                QByteArray::fromStdString(Json{{"address", address.toStdString()}, {"amount_units", units}}.dump()), kJson);
            ASSERT_EQ(r.status, 200) << r.body.toStdString();
            m_granted.emplace_back(address, units);
        }
    }
    // Every accepted grant is there.
    void expectEveryGrant(const DevnetProcess &devnet)
    {
        for (const auto &[address, units] : m_granted) {
            const Json b = jsonOf(sendToDevnet("GET", devnet.chainUrl() + QStringLiteral("/v1/rpc/wallet/balance?address=") + address, {}, {}));
            EXPECT_EQ(b.value("available", Json::object()).value("ZARN", qint64(-1)), units) << address.toStdString();
        }
    }
    // Grants one at a time until `done` holds: a snapshot falls due at a request, and
    // only once the one before it has ended.
    bool grantUntil(const DevnetProcess &devnet, const std::function<bool()> &done)
    {
        for (int i = 0; i < 40; ++i) {
            if (processEventsUntil(done, 200))
                return true;
            grant(devnet, 1);
            if (HasFatalFailure())
                return false;
        }
        return processEventsUntil(done, 5000);
    }
    // The log so far holds `text` at least `times` times.
    std::function<bool()> logged(DevnetProcess &devnet, const QString &text, int times = 1)
    {
        return [this, &devnet, text, times] {
            m_log += devnet.errors();
            return m_log.count(text) >= times;
        };
    }
    // So many snapshots failed, or were written without the disk's word.
    std::function<bool()> failedSnapshots(DevnetProcess &devnet, int times)
    {
        return [this, &devnet, times] {
            m_log += devnet.errors();
            return m_log.count(QStringLiteral("cannot write a snapshot")) + m_log.count(QStringLiteral("snapshot the disk did not confirm")) >= times;
        };
    }
    static std::function<bool()> snapshotWritten(const QString &data)
    {
        return [data] {
            return QFile::exists(data + QStringLiteral("/snapshot.log")) && QDir(data).entryList({QStringLiteral("journal.*.log")}).isEmpty();
        };
    }

    std::vector<std::pair<QString, qint64>> m_granted;
    QString m_log;
};

// A fault at each step of a snapshot, then a second snapshot that does not finish
// either: the folder starts again, after a kill and after a stop, with every grant.
// The flush of the folder after the rename is the one that used to leave a snapshot
// on disk whose segment the next snapshot wrote again.
TEST_F(DevnetSnapshots, AFaultAtEveryStepOfASnapshotLeavesAFolderThatStartsWithEveryAcceptedWrite)
{
    for (const char *step : {"segment-write", "segment-flush", "snapshot-write", "snapshot-rename", "folder-flush"}) {
        SCOPED_TRACE(step);
        m_granted.clear();
        m_log.clear();
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("devnet"));
        const QString trigger = dir.filePath(QStringLiteral("snapshot-fails"));
        DevnetProcess devnet(data);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARN_FAILING_FLUSH_SHIM));
        env.insert(QStringLiteral("ZARN_TEST_SNAPSHOT_FAILS"), trigger);
        devnet.process().setProcessEnvironment(env);
        ASSERT_TRUE(devnet.start(kOften, kNoBlocksMs)) << devnet.errors().toStdString();

        ASSERT_TRUE(grantUntil(devnet, snapshotWritten(data)));
        writeText(trigger, step);
        ASSERT_TRUE(grantUntil(devnet, failedSnapshots(devnet, 1))) << m_log.toStdString();
        // The next one ends before it is in place.
        writeText(trigger, "snapshot-rename");
        ASSERT_TRUE(grantUntil(devnet, failedSnapshots(devnet, 2))) << m_log.toStdString();
        QFile::remove(trigger);
        grant(devnet, 1);
        devnet.stop(SIGKILL);

        for (const int signal : {SIGTERM, SIGKILL}) {
            SCOPED_TRACE(signal == SIGTERM ? "then stopped" : "then killed");
            DevnetProcess again(data);
            ASSERT_TRUE(again.start(kOften, kNoBlocksMs)) << again.errors().toStdString();
            expectEveryGrant(again);
            again.stop(signal);
            if (signal == SIGTERM) {
                const QString log = again.errors();
                EXPECT_EQ(again.process().exitCode(), 0) << log.toStdString();
            }
        }
        DevnetProcess last(data);
        ASSERT_TRUE(last.start(kOften, kNoBlocksMs)) << last.errors().toStdString();
        expectEveryGrant(last);
    }
}

// A segment that a snapshot which never got in place wrote is one its journals still
// hold: the next start says it removes it and loads.
TEST_F(DevnetSnapshots, ASegmentNoSnapshotNamesYetIsRemovedWithALineAndTheStartLoads)
{
    const QString data = folder();
    const QString trigger = m_dir.filePath(QStringLiteral("snapshot-fails"));
    DevnetProcess devnet(data);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARN_FAILING_FLUSH_SHIM));
    env.insert(QStringLiteral("ZARN_TEST_SNAPSHOT_FAILS"), trigger);
    devnet.process().setProcessEnvironment(env);
    ASSERT_TRUE(devnet.start(kOften, kNoBlocksMs)) << devnet.errors().toStdString();
    ASSERT_TRUE(grantUntil(devnet, snapshotWritten(data)));
    const QStringList named = QDir(data + QStringLiteral("/history")).entryList({QStringLiteral("*.zhs")});
    writeText(trigger, "snapshot-rename");
    ASSERT_TRUE(grantUntil(devnet, logged(devnet, QStringLiteral("cannot write a snapshot")))) << m_log.toStdString();
    devnet.stop(SIGKILL);
    QStringList left = QDir(data + QStringLiteral("/history")).entryList({QStringLiteral("*.zhs")});
    for (const QString &n : named)
        left.removeAll(n);
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();

    DevnetProcess again(data);
    ASSERT_TRUE(again.start(kOften, kNoBlocksMs)) << again.errors().toStdString();
    expectEveryGrant(again);
    again.stop(SIGTERM);
    EXPECT_TRUE(again.errors().contains(QStringLiteral("removed history/%1 of a snapshot that did not finish").arg(left.front())));
}

// An older snapshot.log put back beside the history written after it: the start is
// refused (exit 3) naming the newer segments, and nothing changes; with those segments
// moved aside, the devnet goes on from the older state.
TEST_F(DevnetSnapshots, AnOlderSnapshotPutBackIsRefusedNamingTheNewerSegmentsAndChangesNothing)
{
    const QString data = folder();
    const QString history = data + QStringLiteral("/history");
    QByteArray older;
    QStringList olderSegments;
    std::size_t olderGrants = 0;
    for (int run = 0; run < 2; ++run) {
        DevnetProcess devnet(data);
        ASSERT_TRUE(devnet.start(kOften, kNoBlocksMs)) << devnet.errors().toStdString();
        grant(devnet, run == 0 ? 3 : 9);
        devnet.stop(SIGTERM);
        ASSERT_EQ(devnet.process().exitCode(), 0);
        if (run == 0) {
            QFile f(data + QStringLiteral("/snapshot.log"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            older = f.readAll();
            olderSegments = QDir(history).entryList({QStringLiteral("*.zhs")});
            olderGrants = m_granted.size();
        }
    }
    QStringList newer = QDir(history).entryList({QStringLiteral("*.zhs")});
    for (const QString &n : olderSegments)
        newer.removeAll(n);
    ASSERT_FALSE(newer.isEmpty());
    writeText(data + QStringLiteral("/snapshot.log"), older);
    const auto before = folderDigests(data);

    DevnetProcess refused(data);
    EXPECT_EQ(refused.runToExit({QStringLiteral("--port"), QStringLiteral("0")}), 3);
    const QString message = refused.errors();
    for (const QString &n : newer)
        EXPECT_TRUE(message.contains(QStringLiteral("history/") + n)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("nothing was changed"))) << message.toStdString();
    EXPECT_EQ(folderDigests(data), before);

    const QString aside = m_dir.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(QDir().mkpath(aside));
    for (const QString &n : newer)
        ASSERT_TRUE(QFile::rename(history + QLatin1Char('/') + n, aside + QLatin1Char('/') + n));
    DevnetProcess fromOlder(data);
    ASSERT_TRUE(fromOlder.start(kOften, kNoBlocksMs)) << fromOlder.errors().toStdString();
    const auto later = std::vector<std::pair<QString, qint64>>(m_granted.begin() + qsizetype(olderGrants), m_granted.end());
    m_granted.resize(olderGrants);
    expectEveryGrant(fromOlder);
    for (const auto &[address, units] : later) {
        const Json b = jsonOf(sendToDevnet("GET", fromOlder.chainUrl() + QStringLiteral("/v1/rpc/wallet/balance?address=") + address, {}, {}));
        EXPECT_EQ(b.value("available", Json::object()).value("ZARN", qint64(0)), 0) << address.toStdString();
    }
}

} // namespace
} // namespace zarn::test
