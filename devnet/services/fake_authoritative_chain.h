#pragma once

#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_http_server.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace zarn::test {

// The authoritative test chain on 127.0.0.1, served at the root or under a prefix such
// as "/api/v52/kw6". Keeps balances per address and asset, outgoing nonces, prepared
// digests, booked transfers with settlement that moves from "PENDING_MEMPOOL" to
// "FINALIZED", explorer entries and finality proofs; verifies the Ed25519 signature of
// every submit over the digest it handed out.
class FakeAuthoritativeChain : public FakeHttpServer {
public:
    using Json = nlohmann::ordered_json;

    explicit FakeAuthoritativeChain(QString prefix = {}, Options options = {});

    // Books into a shared ledger instead of the maps below (balances, history, height),
    // so the test node shows what was booked here. Settlement then follows the blocks.
    void useLedger(std::shared_ptr<DevnetLedger> ledger) { m_ledger = std::move(ledger); }
    const std::shared_ptr<DevnetLedger> &ledger() const { return m_ledger; }
    // Names that aliases does not hold (the relay's directory); empty: unknown.
    std::function<QString(const QString &query)> resolveName;

    // Identity the status documents report.
    QString chainId = QStringLiteral("zarn-testnet-lab-1");
    QString genesisHash;
    QString mainnetStatus = QStringLiteral("BLOCKED");

    // address (lower case) -> symbol -> atomic units
    QMap<QString, QMap<QString, qint64>> balances;
    // Resolvable names: query -> wallet address (any ZARN1 address resolves to itself).
    QMap<QString, QString> aliases;
    // Settlement reads that still answer PENDING_MEMPOOL for a new transfer.
    int pendingReadsPerTransfer = 1;
    // The next submits are refused with this nonce code (count, code).
    int nonceRefusals = 0;
    QString nonceRefusalCode = QStringLiteral("DUPLICATE_NONCE_IN_MEMPOOL");
    bool serveHandshake = true;
    bool serveFinality = true;
    // History pages name the address's next nonce ("next_nonce"); off: as a chain that
    // leaves the entries to count.
    bool serveNextNonce = true;
    QString explorerReceiptStatus = QStringLiteral("EXECUTED");

    // Mining and staking: reward fields per address (lower case) served with the
    // balance ("confirmed_pow_rewards_atomic", ...), and own coins locked on chain.
    QMap<QString, QMap<QString, qint64>> miningRewards;
    QMap<QString, qint64> lockedUnits;
    // Parity views of the canonical-parity document; unset: the address's ZARN balance.
    std::optional<qint64> parityManagerTotal, parityWalletTotal, parityExplorerTotal;
    bool serveMiningDocuments = true;

    // Prepared transfers wait this long for their submit, at most this many per sender
    // (the oldest goes) and in all (then a prepare is refused).
    static constexpr qint64 kPrepareLifetimeMs = 10 * 60 * 1000;
    static constexpr int kMaxPreparedPerSender = 16;
    static constexpr int kMaxPrepared = 4096;

    // A history answer holds this many entries unless "limit" asks for fewer or more, at
    // most the largest.
    static constexpr std::size_t kHistoryPageDefault = 100;
    static constexpr std::size_t kHistoryPageMax = 500;

    int submitsBooked() const { return m_booked; }
    int preparedCount() const { return int(m_prepared.size()); }
    const std::vector<Json> &preparedBodies() const { return m_preparedBodies; }
    qint64 balanceOf(const QString &address, const QString &symbol = QStringLiteral("ZARN")) const;

    FakeResponse handle(const RecordedRequest &request) override;

private:
    Json identity() const;
    FakeResponse statusDocument() const;
    FakeResponse balanceDocument(const QString &address) const;
    void addMiningFields(Json &balance, const QString &address) const;
    std::optional<FakeResponse> miningDocument(const QString &path, const QString &address) const;
    static std::optional<const char *> prepareRefusal(const Json &body);
    FakeResponse prepare(const RecordedRequest &request);
    FakeResponse submit(const RecordedRequest &request);
    FakeResponse refusal(int status, const char *code) const;

    struct Prepared {
        QString sender;
        QString recipient;
        qint64 amount = 0;
        qint64 nonce = 0;
        qint64 expiresAtMs = 0; // on the monotonic clock
    };
    struct Booked {
        QString sender;
        QString recipient;
        qint64 amount = 0;
        int pendingReadsLeft = 0;
        qint64 height = 0;
    };

    FakeResponse historyDocument(const RecordedRequest &request, const QString &who) const;
    FakeResponse ledgerTransaction(const QString &path, const QString &txId) const;
    // The explorer's page of a transaction for a person (HTML), beside its JSON entry.
    FakeResponse explorerPage(const QString &txId) const;
    FakeResponse ledgerSubmit(const Prepared &p, const QString &txId);
    void dropExpiredPrepares();
    void forgetPrepared(const QString &digest);

    QString m_prefix;
    std::shared_ptr<DevnetLedger> m_ledger;
    QMap<QString, Prepared> m_prepared;   // digest -> prepared transfer
    std::deque<QString> m_prepareOrder;   // digests, oldest first (some may be gone)
    QMap<QString, std::deque<QString>> m_preparedBySender; // sender (lower) -> digests, oldest first
    quint64 m_prepareCounter = 0;
    QMap<QString, Booked> m_transactions; // tx id -> booked transfer
    QMap<QString, qint64> m_outgoing;     // sender (lower) -> booked outgoing count
    QMap<QString, QList<QPair<QString, QString>>> m_history; // address -> (tx id, direction)
    std::vector<Json> m_preparedBodies;
    qint64 m_height = 100;
    int m_booked = 0;
};

} // namespace zarn::test
