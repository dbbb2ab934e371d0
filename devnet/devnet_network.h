#pragma once

#include "devnet/devnet_store.h"
#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_http_server.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMap>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zarn::test {
class FakeAuthoritativeChain;
class FakeOwnNode;
class FakeSyncRelay;
} // namespace zarn::test

namespace zarn::devnet {

struct DevnetOptions {
    QString dataDir;          // empty: defaultDataDir()
    quint16 port = 8549;      // node, relay, chain under /api/v52/kw6, control
    quint16 chainPort = 18545; // the chain at its root
    int blockIntervalMs = 1000;
    qint64 faucetUnits = 0;   // 0: the build's default grant
    QString readyFile;
    std::optional<quint16> labPort; // none: no lab fixture; 0: any free port
    bool logRequests = false;       // one log line per request: method, path, status
    qint64 snapshotEveryRecords = 4096; // a snapshot after this many journal records
    qint64 powRewardUnits = -1;         // per block while the node mines; -1: the build's

    // <XDG data home>/<company>/zarn_devnet
    static QString defaultDataDir();
};

// The local test network in one process: one ledger under the own test node and the
// authoritative chain, the sync relay beside them, a faucet, e-mail codes kept for
// reading, and blocks on a timer. Everything a client is told is in the store's
// journal before the answer leaves.
class DevnetNetwork {
public:
    using Json = nlohmann::ordered_json;
    using Ledger = zarn::test::DevnetLedger;

    DevnetNetwork(DevnetOptions options, DevnetStore &store);
    ~DevnetNetwork();

    // The loaded state in; throws std::runtime_error when a record does not fit.
    void restore(const DevnetStore::Loaded &loaded);
    // Binds both ports on 127.0.0.1; false with the reason ("address in use").
    bool listen(QString *error, quint16 *failedPort);
    // After the store is open: the genesis supply on a fresh state, then blocks.
    void start();
    // Writes what is left and a snapshot, waiting for it; the journal is then empty.
    void flush();
    // A snapshot now, off the request path (wait: on this thread, before returning).
    void snapshot(bool wait) { startSnapshot(wait); }
    bool snapshotRunning() const { return m_snapshotRunning; }

    quint16 port() const;
    quint16 chainPort() const;
    // 0 without a lab fixture.
    quint16 labPort() const;
    Ledger &ledger() { return *m_ledger; }
    QString genesisAddress() const { return m_genesisAddress; }
    // Seals the pending transfers into a block; false when none was pending.
    bool sealBlock();
    // Books a grant from the genesis supply; empty with a code when refused.
    QString grant(const QString &address, const QString &asset, qint64 units, QString *code);
    Json status() const;

    // Log lines (e-mail codes, grants, failures).
    std::function<void(const QString &line)> log;
    // A write that did not reach the disk: the caller stops the program.
    std::function<void()> onStorageFailure;
    // A snapshot was written (or failed) off the request path.
    std::function<void(bool ok)> onSnapshotWritten;

private:
    class Router;
    zarn::test::FakeResponse route(const zarn::test::RecordedRequest &request);
    zarn::test::FakeResponse control(const zarn::test::RecordedRequest &request);
    zarn::test::FakeResponse guarded(const QString &path, const std::function<zarn::test::FakeResponse()> &answer);
    // Logs the request when asked to (never its query or body, which carry secrets).
    zarn::test::FakeResponse served(const zarn::test::RecordedRequest &request, zarn::test::FakeResponse response) const;
    zarn::test::FakeResponse stopAfterStorageFailure(const char *why, bool recordTakenBack);
    void undoUnpersistedChanges();
    void persistChanges();
    bool persist(const char *service, Json puts, DevnetStore::Entries &kept);
    void compactIfDue();
    DevnetStore::SnapshotInput snapshotInput();
    void startSnapshot(bool wait);
    void finishSnapshot(const DevnetStore::SnapshotResult &result);
    void say(const QString &line) const;
    void keepMailCode(const QString &email, const QString &code);
    void creditParticipation();

    DevnetOptions m_options;
    DevnetStore &m_store;
    std::shared_ptr<Ledger> m_ledger;
    std::unique_ptr<zarn::test::FakeOwnNode> m_node;
    std::unique_ptr<zarn::test::FakeAuthoritativeChain> m_chain;
    std::unique_ptr<zarn::test::FakeSyncRelay> m_relay;
    std::unique_ptr<zarn::test::FakeHttpServer> m_main;
    std::unique_ptr<zarn::test::FakeHttpServer> m_chainServer;
    std::unique_ptr<zarn::test::FakeHttpServer> m_labServer;
    // What the disk holds of the services, entry by entry; shared with a snapshot being
    // written, so never changed in place.
    DevnetStore::Entries m_relayEntries;
    DevnetStore::Entries m_nodeEntries;
    QFuture<DevnetStore::SnapshotResult> m_snapshot;
    QFutureWatcher<DevnetStore::SnapshotResult> m_snapshotWatcher;
    bool m_snapshotRunning = false;
    bool m_snapshotQueued = false;
    bool m_convertLegacy = false;
    bool m_rewardRefused = false;
    qint64 m_lastPruneMs = 0;
    QMap<QString, QList<QPair<QString, qint64>>> m_mail; // e-mail -> (code, sent at)
    QString m_genesisAddress;
    QTimer m_blockTimer;
    bool m_restoring = false;
    bool m_failed = false;
};

} // namespace zarn::devnet
