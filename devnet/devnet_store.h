#pragma once

#include "devnet/devnet_journal.h"

#include <QString>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::devnet {

// The devnet's data folder: a lock, a snapshot of the whole state ("state.json",
// replaced by stage, flush and rename) and the journal of what changed since
// ("journal.log"). Every record carries a sequence number; a snapshot names the last
// one it holds, so records that a crash left behind after a snapshot are skipped.
class DevnetStore {
public:
    using Json = nlohmann::ordered_json;

    static constexpr char kLockName[] = "devnet.lock";
    static constexpr char kSnapshotName[] = "state.json";
    static constexpr char kJournalName[] = "journal.log";
    static constexpr char kSnapshotFormat[] = "zarn-devnet-state-1";

    // A journal record and where it was read, for a refusal to name.
    struct Record {
        Json json;
        qint64 offset = 0;
    };
    struct Loaded {
        std::optional<Json> state; // the snapshot's state, if there is one
        std::vector<Record> records; // journal records after it, oldest first
        bool tornTail = false;
    };

    explicit DevnetStore(QString folder);
    ~DevnetStore();

    QString folder() const { return m_folder; }
    QString journalPath() const;
    QString snapshotPath() const;

    // Creates the folder (0700), makes an existing one of this user 0700, and takes its
    // lock; false with a reason when another process holds it (inUse), the folder is
    // another user's or it cannot be made.
    bool lock(QString *error, bool *inUse);
    // Reads snapshot and journal, changing nothing. Throws DevnetDamagedError.
    Loaded load();
    // Starts appending: cuts a torn tail and removes stages a crash left.
    void open();
    // Durable when it returns. Throws DevnetRecordRefused (nothing written) for a record
    // the loader would not take back, DevnetStorageError when the disk failed.
    void append(Json record);
    // Replaces the snapshot with this state and empties the journal.
    void writeSnapshot(const Json &state);
    qint64 recordsSinceSnapshot() const { return m_sinceSnapshot; }

private:
    QString m_folder;
    int m_lockFd = -1;
    DevnetJournal m_journal;
    qint64 m_validLength = 0;
    qint64 m_seq = 0;
    qint64 m_sinceSnapshot = 0;
};

} // namespace zarn::devnet
