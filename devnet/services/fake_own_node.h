#pragma once

#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_http_server.h"
#include "platform/http_transport.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::test {

// A stand-in for the product's own test node: JSON-RPC 2.0 at "/rpc" with accounts,
// nonces, tokens, recent transactions signed by a test validator, e-mail codes and
// scripted faults. It answers over the loopback fake HTTP server (port 0; its socket
// faults apply too) and, for tests
// that need exact control of time, through an in-process HttpTransport that honours
// the request's step limits on the platform clock.
class FakeOwnNode : public FakeHttpServer {
public:
    using Json = nlohmann::ordered_json;

    struct Account {
        qint64 units = 0;
        qint64 nonce = 0;
        std::vector<Json> recentTransactions;
    };

    enum class BodyKind { Normal, ErrorObject, InvalidUtf8, NonObject, ResultMissing, Raw };
    struct Fault {
        int status = 200;
        BodyKind body = BodyKind::Normal;
        QByteArray raw;                      // for BodyKind::Raw
        std::optional<qint64> declaredLength; // Content-Length the reply claims
        qint64 connectDelayMs = 0;
        qint64 headDelayMs = 0;
        qint64 bodyDelayMs = 0;
        int times = -1; // how many replies it shapes; -1 = all
    };

    struct Received {
        QByteArray method;  // HTTP method
        QString path;
        HttpHeaders headers;
        QByteArray body;
        QString rpcMethod;
        Json id;
    };

    FakeOwnNode();
    explicit FakeOwnNode(Options options);
    ~FakeOwnNode() override;

    QString endpoint() const; // http(s)://127.0.0.1:<port>/rpc
    std::shared_ptr<HttpTransport> directTransport();

    // Chain identity and height.
    Json chainId = "zarn-testnet-lab-1";
    std::optional<Json> genesisBlockOverride; // else {chain_id, hash, height 0}
    QString genesisHash;                      // defaults to the built-in pinned hash
    Json height = 1;

    // State.
    std::map<QString, Account> accounts;
    std::map<QString, Json> balanceReplyOverride; // raw zarn_getBalance result by address
    std::map<QString, Json> tokens;               // by token id, in creation order of ids
    std::map<QString, std::map<QString, QString>> emailCodes; // email -> code
    void setBalance(const QString &address, qint64 units, qint64 nonce = 0);
    Json vaultOverview = Json::object(); // result of zarn_getVaultOverview
    // Device sessions by account for "zarn_revokeDeviceSession": a known one is
    // closed (removed) with {"ok": true}, anything else gets an error object.
    std::map<QString, std::set<QString>> deviceSessions;

    // Reads balances, nonces, height and receipts from a shared ledger instead of
    // accounts and height (the authoritative chain books into it).
    void useLedger(std::shared_ptr<DevnetLedger> ledger) { m_ledger = std::move(ledger); }
    // Replaces the test validator's 32-byte Ed25519 seed.
    void setValidatorSeed(const QByteArray &seed);
    // Makes each e-mail code and is told about it (default: the fixed test code).
    std::function<QString(const QString &email)> issueEmailCode;

    // Tokens as named entries, so a server can keep them across restarts.
    Json persistentState() const;
    void restoreState(const Json &entries);
    // The entries changed since the last call ({name: entry, or null when it went}),
    // and entries taken back in.
    Json takeChanges();
    void applyChanges(const Json &puts);
    // Why one named entry is not one persistentState() writes; none when it is.
    static std::optional<QString> checkEntry(const std::string &name, const Json &value);

    // Mining and staking participation ("zarn_getWalletParticipationHub",
    // "zarn_startPowMining" with explicit consent, "zarn_stopPowMining").
    // With a shared ledger, a start names the payout address it mines for ("account"),
    // and it mines only when refusePayout lets that address be paid; each block then
    // pays the next miner in turn, and the hub and the chain report what was booked. A
    // stop that names an address ends that one's mining, one that names none every one.
    struct Participation {
        bool powActive = false; // with a ledger: while anyone mines
        bool posActive = false;
        double hashesPerSec = 1250.0;
        qint64 verifiedRewardUnits = 0;
        std::optional<QString> nodeUserLabel;
        std::vector<QString> history; // newest first
        int stops = 0;
        std::vector<QString> miners; // payout addresses (lower case), in the order they started
        std::size_t turn = 0;        // the miner the next block pays
    } participation;
    // Why a start may not pay this own-chain address (a refusal code); none: it may.
    // Unset: any own-chain address may be paid.
    std::function<std::optional<QString>(const QString &address)> refusePayout;
    // The miner the next block pays, and the turn passes on; none while nobody mines.
    std::optional<QString> takeMiningTurn();
    // The refusal of a start that has no account to pay.
    static constexpr char kNoPayoutAccount[] = "MINING_PAYOUT_ACCOUNT_UNKNOWN";

    // E-mail registration ("zarn_startEmailRegistration", "zarn_requestEmailVerification",
    // "zarn_confirmEmailVerification"): one session token, challenge and code per address.
    struct EmailRegistration {
        QString sessionToken;
        QString challengeId;
        QString code;
        int dispatches = 0;
        bool verified = false;
    };
    // How the replies name their members: snake_case with "ok", camelCase with "ok",
    // "dispatched"/"verified" in place of "ok", or an empty object.
    enum class EmailReplyStyle { snakeCase, camelCase, dispatchedWords, bare };
    std::map<QString, EmailRegistration> emailRegistrations; // by address as sent
    // At most this many addresses keep codes and registrations (the least recently used
    // go first); 0: no bound.
    std::size_t maxEmailEntries = 0;
    EmailReplyStyle emailReplyStyle = EmailReplyStyle::snakeCase;
    int emailResendAfterSeconds = 30;
    QString nextEmailCode = QStringLiteral("482913");

    // Markets. "zarn_getExchangeMarkets" answers markets[offset, offset+limit) with
    // total_count (default: the number of markets); "zarn_queryUnifiedCatalog" answers
    // the catalogue rows whose symbol or name holds the query, or an error object for a
    // purpose listed in unifiedErrorPurposes; "zarn_getMarketOhlcv" answers the candles
    // stored for the pair and timeframe (an empty list otherwise), its head delayed by
    // ohlcvHeadDelayMs of the pair.
    std::vector<Json> exchangeMarkets;
    std::optional<Json> exchangeTotalCount;
    std::vector<Json> unifiedCatalog;
    std::vector<QString> unifiedErrorPurposes;
    std::map<std::pair<QString, QString>, Json> ohlcvCandles; // (pair, timeframe) -> candle list
    std::map<QString, qint64> ohlcvHeadDelayMs;               // by pair

    // Validator: the receipt's vote is signed with this key over the tag and vote text.
    QString validatorPublicKeyHex() const;
    QByteArray signVote(const QString &blockHash, qint64 height, const QString &previousHash) const;
    // A receipt that proves finality at blockHeight (block hash derived from the id).
    Json finalizedReceipt(const QString &txId, const QString &sender, const QString &recipient, qint64 amount,
                          qint64 fee, qint64 blockHeight) const;

    // Faults by JSON-RPC method, "*" for every method; the method's own entry wins.
    void setFault(const QString &rpcMethod, Fault fault);
    void clearFaults() { m_faults.clear(); }

    const std::vector<Received> &received() const { return m_received; }
    int callsOf(const QString &rpcMethod) const;
    void clearReceived() { m_received.clear(); }
    void forgetLastReceived() { if (!m_received.empty()) m_received.pop_back(); }

    struct Reply {
        int status = 200;
        QByteArray body;
        std::optional<qint64> declaredLength;
        qint64 connectDelayMs = 0, headDelayMs = 0, bodyDelayMs = 0;
    };
    // Answers one POST body (records it).
    Reply handle(const QByteArray &httpMethod, const QString &path, const HttpHeaders &headers, const QByteArray &body);
    FakeResponse handle(const RecordedRequest &request) override;

private:
    Json dispatch(const QString &method, const Json &params, Json &error);
    std::optional<Json> dispatchParticipation(const QString &method, const Json &params, Json &error);
    Json ledgerBalance(const QString &address) const;
    Json ledgerReceipt(const DevnetLedger::Transfer &t) const;
    std::optional<Json> dispatchMarkets(const QString &method, const Json &params, Json &error);
    std::optional<Json> dispatchEmailRegistration(const QString &method, const Json &params, Json &error);
    std::optional<Fault> takeFault(const QString &method);

    std::shared_ptr<DevnetLedger> m_ledger;
    QByteArray m_validatorSeed;
    QByteArray m_validatorPublicKey;
    std::map<QString, Fault> m_faults;
    std::vector<Received> m_received;
    int m_tokenCounter = 0;
    std::set<std::string> m_dirty; // entries changed since takeChanges()
    int m_emailCounter = 0;
    std::map<QString, quint64> m_emailUsed; // address -> when last used, by a count
    quint64 m_emailUses = 0;
    void useEmail(const QString &email);
    Json participationEntry() const;
    static Json minerEntry(const QString &address);
};

} // namespace zarn::test
