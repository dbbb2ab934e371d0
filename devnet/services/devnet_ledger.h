#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::test {

// The own network's one ledger: balances per address and asset in atomic units,
// outgoing counts (the nonces), booked transfers and the blocks that make them final.
// The authoritative chain books into it and the test node reads from it, so a transfer
// booked on one shows on the other.
//
// Every change is one record: it is handed to the journal first (which may refuse by
// throwing, leaving the ledger as it was) and then applied; a restart applies the same
// records in order and arrives at the same state.
class DevnetLedger {
public:
    using Json = nlohmann::ordered_json;
    using Journal = std::function<void(const Json &record)>;

    static constexpr char kOwnAsset[] = "ZARN";

    struct Transfer {
        QString txId;
        QString kind; // "transfer", "faucet" or "genesis"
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
        QStringList txIds;
        qint64 sealedAtMs = 0;
    };
    struct Booking {
        bool ok = false;
        QString code; // refusal code when not ok
        const Transfer *transfer = nullptr;
    };

    // genesisHash names block 0.
    explicit DevnetLedger(QString genesisHash = QString(64, QLatin1Char('0')));

    void setJournal(Journal journal) { m_journal = std::move(journal); }

    // Creates units out of nothing for an address (the genesis supply).
    void mint(const QString &address, const QString &asset, qint64 units, const QString &txId);
    // Books a transfer at once (balances move), final once a block holds it. A nonce
    // of 0 takes the sender's next one; another nonce must be exactly the next.
    // Codes: "INVALID_AMOUNT", "INSUFFICIENT_ONCHAIN_BALANCE", "REPLAY_OR_STALE_NONCE_REJECTED",
    // "DUPLICATE_TX_ID", "SELF_TRANSFER_FORBIDDEN".
    Booking book(const QString &sender, const QString &recipient, const QString &asset, qint64 amount, qint64 nonce,
                 const QString &kind, const QString &txId, qint64 nowMs);
    // Puts every pending transfer into the next block; nothing when none is pending.
    std::optional<Block> sealBlock(qint64 nowMs);

    qint64 balance(const QString &address, const QString &asset = QString::fromLatin1(kOwnAsset)) const;
    QMap<QString, qint64> assets(const QString &address) const;
    qint64 outgoingCount(const QString &address) const;
    bool hasHistory(const QString &address) const;
    const Transfer *transfer(const QString &txId) const;
    // Transfers that touch the address, oldest first.
    std::vector<const Transfer *> history(const QString &address) const;
    std::size_t pendingCount() const { return m_pending.size(); }
    std::size_t transferCount() const { return m_transfers.size(); }
    // Sum over every address of one asset.
    qint64 totalUnits(const QString &asset = QString::fromLatin1(kOwnAsset)) const;

    qint64 height() const { return qint64(m_blocks.size()); }
    QString genesisHash() const { return m_genesisHash; }
    QString headHash() const { return m_blocks.empty() ? m_genesisHash : m_blocks.back().hash; }
    // Block 1.. height; nothing otherwise.
    const Block *block(qint64 height) const;

    // Whole state, and back (a snapshot); apply() replays one journal record. Both
    // throw std::runtime_error on a record that does not fit.
    Json snapshot() const;
    void restore(const Json &snapshot);
    void apply(const Json &record);

    static QString key(const QString &address) { return address.trimmed().toLower(); }

private:
    void commit(const Json &record);
    Transfer &insertTransfer(Transfer t);

    QString m_genesisHash;
    Journal m_journal;
    std::map<QString, std::map<QString, qint64>> m_balances; // address key -> asset -> units
    std::map<QString, qint64> m_totals;                      // asset -> units in all
    std::map<QString, qint64> m_outgoing;
    std::map<QString, Transfer> m_transfers;
    std::map<QString, std::vector<QString>> m_history; // address key -> tx ids
    std::vector<QString> m_pending;
    std::vector<Block> m_blocks;
};

} // namespace zarn::test
