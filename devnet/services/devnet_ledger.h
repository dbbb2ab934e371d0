#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include "devnet/services/devnet_limits.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::test {

// The own network's one ledger: balances per address and asset in atomic units,
// outgoing counts (the nonces), booked transfers and the blocks that make them final.
// The authoritative chain books into it and the test node reads from it, so a transfer
// booked on one shows on the other.
//
// Every change is one record with its ledger sequence number ("lseq", 1 for the
// genesis): it is handed to the journal first (which may refuse by throwing, leaving
// the ledger as it was) and then applied; a restart applies the same records in order
// and arrives at the same state. Each record is checked as it is applied, as a booking
// would have been, so a damaged one is refused whole.
//
// The history is kept compact (addresses once, transfers as small rows), so a ledger
// of hundreds of thousands of transfers stays a few tens of megabytes.
class DevnetLedger {
public:
    using Json = nlohmann::ordered_json;
    using Journal = std::function<void(const Json &record)>;

    static constexpr char kOwnAsset[] = "ZARN";
    // What a block's record may spend on naming its transactions: well within one
    // journal record, whatever else wraps it.
    static constexpr qint64 kMaxBlockIdBytes = devnet_limits::kMaxRecordBytes / 2;
    // The longest text (transaction id, address, asset) the compact form holds.
    static constexpr quint32 kMaxCompactText = 1024 * 1024;

    struct Transfer {
        QString txId;
        QString kind; // "genesis", "transfer", "faucet" or "reward"
        QString sender;
        QString recipient;
        QString asset;
        qint64 amount = 0;
        qint64 nonce = 0;  // the sender's outgoing count with this transfer
        qint64 height = 0; // 0 while pending
        qint64 bookedAtMs = 0;
    };
    struct Block {
        qint64 height = 0;
        QString hash;
        QString previousHash;
        qint64 sealedAtMs = 0;
    };
    struct Booking {
        bool ok = false;
        QString code; // refusal code when not ok
    };
    // A record that does not follow; `index` counts records of one batch (a history
    // segment), `offset` is its byte offset there.
    class RecordError : public std::runtime_error {
    public:
        RecordError(const std::string &why, qint64 offset) : std::runtime_error(why), m_offset(offset) {}
        qint64 offset() const { return m_offset; }

    private:
        qint64 m_offset;
    };
    // Balances and nonces at one record, as a snapshot holds them.
    struct Checkpoint {
        qint64 lseq = 0;
        qint64 height = 0;
        QString headHash;
        std::vector<QByteArray> addresses;
        std::vector<QString> assets;
        std::vector<std::vector<qint64>> balances; // [asset][address]
        std::vector<qint64> outgoing;              // [address]
        std::vector<qint64> totals;                // [asset]
        // {"lseq", "height", "head_hash", "totals", "balances": [[address, asset, units]],
        // "nonces": [[address, n]]}, and the same split into records of bounded size.
        Json toJson() const;
        std::vector<Json> toRecords(std::size_t rowsPerRecord = 10000) const;
    };

    // genesisHash names block 0.
    explicit DevnetLedger(QString genesisHash = QString(64, QLatin1Char('0')));
    // The block 0 the test node named before it carried the test chain's one genesis:
    // a history that starts from it is read as it was written.
    static constexpr char kEarlierGenesisHash[] = "39f184aa59e0a97f4e5a7fe4998e0db7b07f9ec23e2537f28cb0ba613f340c89";

    void setJournal(Journal journal) { m_journal = std::move(journal); }

    // Creates units out of nothing for an address (the genesis supply).
    void mint(const QString &address, const QString &asset, qint64 units, const QString &txId);
    // Books a transfer at once (balances move), final once a block holds it. A nonce
    // of 0 takes the sender's next one; another nonce must be exactly the next.
    // Codes: "INVALID_AMOUNT", "INSUFFICIENT_ONCHAIN_BALANCE", "REPLAY_OR_STALE_NONCE_REJECTED",
    // "DUPLICATE_TX_ID", "SELF_TRANSFER_FORBIDDEN".
    Booking book(const QString &sender, const QString &recipient, const QString &asset, qint64 amount, qint64 nonce,
                 const QString &kind, const QString &txId, qint64 nowMs);
    // Puts the pending transfers into the next block, oldest first, as many as its
    // record names within kMaxBlockIdBytes (the rest wait for the next one); nothing
    // when none is pending.
    std::optional<Block> sealBlock(qint64 nowMs);

    qint64 balance(const QString &address, const QString &asset = QString::fromLatin1(kOwnAsset)) const;
    // The assets an address has held, with what it holds of each now.
    QMap<QString, qint64> assets(const QString &address) const;
    qint64 outgoingCount(const QString &address) const;
    bool hasHistory(const QString &address) const;
    std::optional<Transfer> transfer(const QString &txId) const;
    // Transfers that touch the address, oldest first.
    std::vector<Transfer> history(const QString &address) const;
    // One page of the same, newest first: at most `limit` transfers older than the one
    // `before` names (from the newest when it is empty), and whether older ones remain.
    // None when `before` is not a transfer of this address.
    struct HistoryPage {
        std::vector<Transfer> transfers;
        bool more = false;
    };
    std::optional<HistoryPage> historyPage(const QString &address, const QString &before, std::size_t limit) const;
    std::size_t historySize(const QString &address) const;
    // The same, newest first, until visit returns false.
    void forEachNewest(const QString &address, const std::function<bool(const Transfer &)> &visit) const;
    std::size_t pendingCount() const { return m_transfers.size() - m_pendingFrom; }
    std::size_t transferCount() const { return m_transfers.size(); }
    // Sum over every address of one asset.
    qint64 totalUnits(const QString &asset = QString::fromLatin1(kOwnAsset)) const;
    // What rewards ("reward" bookings) brought an address, final or still pending.
    qint64 rewardUnits(const QString &address, bool final) const;

    qint64 height() const { return qint64(m_blocks.size()); }
    QString genesisHash() const { return m_genesisHash; }
    QString headHash() const;
    // Block 1.. height; nothing otherwise.
    std::optional<Block> block(qint64 height) const;
    // Records applied so far (the last lseq).
    qint64 lastSequence() const { return qint64(m_log.size()); }

    // Every record since the genesis, and back; apply() takes one record. They throw
    // std::runtime_error on a record that does not fit.
    Json snapshot() const;
    void restore(const Json &snapshot);
    void apply(const Json &record);

    // The records after `afterLseq` up to `uptoLseq` in the compact form of a history
    // segment, and back: applyEncoded() checks and applies each, throwing RecordError
    // with the record's offset in `bytes`; the first record must be lseq firstLseq.
    QByteArray encodeRecords(qint64 afterLseq, qint64 uptoLseq) const;
    // The same, stopping before the record that would take the bytes past maxBytes
    // (the first is always taken); `lastLseq` is the last record encoded. A text longer
    // than kMaxCompactText throws std::length_error: the form cannot hold it.
    QByteArray encodeRecords(qint64 afterLseq, qint64 uptoLseq, qint64 maxBytes, qint64 *lastLseq) const;
    // Room for this many records, ahead of loading them.
    void reserve(qint64 records);
    void applyEncoded(const QByteArray &bytes, qint64 firstLseq);

    Checkpoint checkpoint() const;
    // Throws std::runtime_error when this ledger's state is not the one described.
    void verify(const Json &checkpoint) const;

    static QString key(const QString &address) { return address.trimmed().toLower(); }

private:
    enum class Kind : quint8 { Genesis, Transfer, Faucet, Reward };
    enum class Op : quint8 { Mint = 1, Book = 2, Block = 3 };
    struct Stored {
        QByteArray txId;
        quint32 sender = 0; // unused for a mint
        quint32 recipient = 0;
        quint32 height = 0;
        quint16 asset = 0;
        Kind kind = Kind::Transfer;
        qint64 amount = 0;
        qint64 nonce = 0;
        qint64 at = 0;
    };
    struct StoredBlock {
        QByteArray hash;
        qint64 at = 0;
        quint32 first = 0; // transfers [first, end) are sealed in it
        quint32 end = 0;
    };
    struct LogEntry {
        Op op;
        quint32 index; // a transfer or a block
    };
    // One record, from JSON or the compact form, before it is checked and applied.
    struct Parsed {
        Op op = Op::Book;
        QByteArray txId, sender, recipient, hash, previousHash;
        QString kind, asset;
        qint64 amount = 0, nonce = 0, at = 0, height = 0;
        std::optional<std::vector<QByteArray>> txIds; // a block's, when the record names them
        qint64 count = 0;                              // a block's, in the compact form
        std::optional<qint64> lseq;
    };

    void commit(Json record);
    void applyParsed(const Parsed &p);
    static Parsed parseJson(const Json &record);
    Json recordJson(qint64 lseq) const;
    Transfer view(quint32 index) const;
    std::optional<quint32> addressId(const QString &address) const;
    quint32 internAddress(const QByteArray &key);
    std::optional<quint16> assetId(const QString &asset) const;
    quint16 internAsset(const QString &asset);
    qint64 &balanceSlot(quint16 asset, quint32 address);
    qint64 balanceAt(quint16 asset, quint32 address) const;
    QString blockHashOver(qint64 height, const QByteArray &previous, quint32 first, quint32 end) const;

    QString m_genesisHash;
    Journal m_journal;
    std::vector<QByteArray> m_addresses; // id -> address key
    QHash<QByteArray, quint32> m_addressIds;
    std::vector<quint32> m_assetsHeld; // id -> bit per asset ever held
    std::vector<QString> m_assets;     // id -> asset
    std::vector<std::vector<qint64>> m_balances; // [asset][address], grown on demand
    std::vector<qint64> m_totals;                // [asset]
    std::vector<qint64> m_outgoing;              // [address]
    std::vector<std::vector<quint32>> m_history; // [address] -> transfers
    std::vector<qint64> m_rewardsPending;        // [address]
    std::vector<qint64> m_rewardsFinal;          // [address]
    std::vector<Stored> m_transfers;
    QHash<QByteArray, quint32> m_byTxId;
    std::vector<StoredBlock> m_blocks;
    std::vector<LogEntry> m_log; // lseq - 1 -> what that record made
    std::size_t m_pendingFrom = 0;
};

} // namespace zarn::test
