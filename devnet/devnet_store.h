#pragma once

#include "devnet/devnet_journal.h"
#include "devnet/services/devnet_ledger.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::devnet {

// The devnet's data folder:
// - "journal.log": every change since the last snapshot, one checksummed record each,
//   flushed before the client is answered (the owner decides what a record holds: the
//   network writes entries whole or, for one it holds already, what changed in it). Each record carries a sequence number; a
//   ledger record also its ledger sequence ("lseq").
// - "journal.<seq>.log": a journal set aside for the snapshot being written (up to that
//   sequence number); removed once a snapshot holds it.
// - "history/<lseq>.zhs": the ledger's records in a compact form, appended segment by
//   segment and never rewritten: the history since the genesis.
// - "snapshot.log": checksummed records of what the services hold (one per entry), the
//   ledger's balances and nonces, the history segments it builds on and the sequence
//   numbers it covers; replaced by stage, flush and rename.
// A crash leaves at most records that the next load skips or applies again in order,
// and segments of a snapshot that did not finish, which the journals still hold.
// Segments past what the snapshot and journals reach (an older snapshot put back) are
// refused at load, never removed. Every frame is checked against the loader's limit
// before it is written. An older devnet's "state.json" is read and replaced by this
// layout at the next snapshot.
class DevnetStore {
public:
    using Json = nlohmann::ordered_json;
    using Ledger = zarn::test::DevnetLedger;
    using Entries = std::map<std::string, std::shared_ptr<const Json>>;

    static constexpr char kLockName[] = "devnet.lock";
    static constexpr char kSnapshotName[] = "snapshot.log";
    static constexpr char kLegacySnapshotName[] = "state.json";
    static constexpr char kJournalName[] = "journal.log";
    static constexpr char kHistoryFolder[] = "history";
    static constexpr char kSnapshotFormat[] = "zarn-devnet-state-2";
    static constexpr char kLegacySnapshotFormat[] = "zarn-devnet-state-1";
    static constexpr char kHistoryFormat[] = "zarn-devnet-history-1";

    // A record and where it was read, for a refusal to name.
    struct Record {
        Json json;
        QString file;
        qint64 offset = 0;
    };
    // One entry of a service ("relay", "node") as the snapshot holds it.
    struct Entry {
        std::string service;
        std::string name;
        Json value;
        qint64 offset = 0;
    };
    struct HistorySegment {
        QString path;
        qint64 firstLseq = 0;
        qint64 lastLseq = 0;
    };
    struct Loaded {
        // An older devnet's state.json: its whole state (ledger records, relay, node).
        std::optional<Json> legacyState;
        // The snapshot: what it covers, its entries and the ledger it describes.
        qint64 snapshotSeq = 0;
        qint64 snapshotLseq = 0;
        std::vector<Entry> entries;
        std::optional<Json> checkpoint;
        qint64 checkpointOffset = 0;
        std::vector<HistorySegment> history;
        // Journal records after the snapshot, oldest first.
        std::vector<Record> records;
        bool tornTail = false;
    };
    // What one snapshot holds, copied on the owner's thread and written on another.
    struct HistoryChunk {
        qint64 firstLseq = 0;
        qint64 lastLseq = 0;
        QByteArray records; // the ledger's compact form
    };
    struct SnapshotInput {
        qint64 seq = 0;
        qint64 lseq = 0;
        Entries relay;
        Entries node;
        Ledger::Checkpoint checkpoint;
        std::vector<HistoryChunk> newHistory; // the ledger's records after the last segment
        std::vector<HistorySegment> history;  // the segments before them
    };
    struct SnapshotResult {
        bool ok = false;
        QString error;
        // The snapshot file was renamed into place, even when the folder's flush after
        // it failed: a snapshot on disk may name its segments, which are never written
        // again.
        bool published = false;
        std::vector<HistorySegment> history; // all segments the snapshot names
        qint64 seq = 0;
        qint64 lseq = 0;
    };
    // Ledger records per history segment at most; a segment also stays within the
    // loader's frame limit.
    static constexpr qint64 kRecordsPerSegment = 8192;

    explicit DevnetStore(QString folder);
    ~DevnetStore();

    QString folder() const { return m_folder; }
    QString journalPath() const;
    QString snapshotPath() const;
    QString legacySnapshotPath() const;
    QString historyFolder() const;

    // Creates the folder (0700), makes an existing one of this user 0700, and locks the
    // folder itself (and "devnet.lock", which older devnets lock); false with a reason
    // when another process holds it (inUse), the folder is another user's or it cannot
    // be made.
    bool lock(QString *error, bool *inUse);
    // Reads snapshot, history list and journals, changing nothing. Throws
    // DevnetDamagedError, or std::runtime_error naming the segments when the folder
    // holds history past its snapshot and journals.
    Loaded load();
    // A history segment's records in their compact form, checked; `payloadOffset` is
    // where they start in the file. Throws DevnetDamagedError.
    static QByteArray readHistory(const HistorySegment &segment, qint64 *payloadOffset);
    // Starts appending: cuts a torn tail and removes what a crash left half made; the
    // segments of an unfinished snapshot it removed, relative to the folder.
    QStringList open();
    // Durable when it returns. Throws DevnetRecordRefused (nothing written) for a record
    // the loader would not take back, DevnetStorageError when the disk failed.
    void append(Json record);
    qint64 recordsSinceSnapshot() const { return m_sinceSnapshot; }
    qint64 lastSequence() const { return m_seq; }

    // Snapshots. begin sets the journal aside (the owner's thread); write makes the
    // files (any thread; it touches nothing of this object); finished takes the result
    // back (the owner's thread). One at a time.
    void beginSnapshot(SnapshotInput &input);
    static SnapshotResult writeSnapshot(const QString &folder, SnapshotInput input);
    // The ledger's records after `afterLseq` up to `uptoLseq` as segments, each of at
    // most kRecordsPerSegment records and within the frame limit (a single record
    // larger than that makes a segment writeSnapshot refuses).
    static std::vector<HistoryChunk> historyChunks(const Ledger &ledger, qint64 afterLseq, qint64 uptoLseq);
    void finishSnapshot(const SnapshotResult &result);
    // The segments the last written snapshot names, and the lseq they reach.
    const std::vector<HistorySegment> &history() const { return m_history; }
    qint64 historyLastLseq() const { return m_history.empty() ? 0 : m_history.back().lastLseq; }

private:
    void loadSnapshot(Loaded &out);
    void loadLegacySnapshot(Loaded &out);
    void classifyUnnamedSegments(const Loaded &loaded);

    QString m_folder;
    int m_folderFd = -1;
    int m_lockFd = -1;
    DevnetJournal m_journal;
    qint64 m_validLength = 0;
    qint64 m_seq = 0;
    qint64 m_sinceSnapshot = 0;
    std::vector<HistorySegment> m_history;
    std::vector<QString> m_unfinished; // segments of a snapshot that did not finish
};

} // namespace zarn::devnet
