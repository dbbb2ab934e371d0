#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnMtlsSecurityAdapter;

enum class ZarnNetworkProfileMode { privateTestnetLab };

// Kept by the chain client; no request uses its URLs.
struct ZarnGlobalNetworkProfile {
    static ZarnGlobalNetworkProfile &shared();
    ZarnNetworkProfileMode mode = ZarnNetworkProfileMode::privateTestnetLab;
    QStringList endpoints;
};

// Where the authoritative chain is looked for and what it must report; tests replace it.
struct Kw6Config {
    QString pinnedGenesis;
    QString loopbackPrimary;
    QString loopbackSecondary;
    QString httpsUrl;
    QString tunnelEndpoint;
    QString extraUrl1;
    QString extraUrl2;

    static Kw6Config builtIn();
    static Kw6Config &current();
};

// A 200-answer body that is not a JSON object.
class Kw6DecodingException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Kw6Answer {
    int status = 0;
    QByteArray body;
    QString baseUrl; // the candidate that gave the answer
};

inline constexpr char kKw6LedgerSource[] = "KW6_ONCHAIN_BLOCKCHAIN_RPC";
inline constexpr char kKw6ChainId[] = "zarn-testnet-lab-1";
inline constexpr char kZeroOwnChainAddress[] = "zarn10000000000000000000000000000000000000000";

// REST client of the authoritative test chain: discovery over the candidates, the
// identity gate, the read operations and the signed transfer.
class ZarnKw6BlockchainRpcClient {
public:
    using Json = nlohmann::ordered_json;

    static ZarnKw6BlockchainRpcClient &shared();
    explicit ZarnKw6BlockchainRpcClient(ZarnMtlsSecurityAdapter *gate = nullptr);

    // Connection.
    QStringList candidateBaseUrls() const;
    QString derivedHttpsProxyUrl() const;
    QCoro::Task<Json> fetchAuthoritativeHandshake();
    QCoro::Task<std::optional<QString>> discoverActiveEndpoint(std::chrono::milliseconds timeout = std::chrono::milliseconds(2500));
    void resetPreferredEndpoint() { m_remembered.reset(); }
    QCoro::Task<bool> recoverConnection();
    static std::pair<bool, QString> validateAuthoritativeIdentity(const Json &map);

    QCoro::Task<std::optional<Kw6Answer>> _get(QString path);
    QCoro::Task<std::optional<Kw6Answer>> _post(QString path, Json body);
    // One POST to one base URL, no fail-over (the submit must reach the server that prepared it).
    QCoro::Task<std::optional<Kw6Answer>> _postTo(QString baseUrl, QString path, Json body);
    static bool _isValidKw6Response(int status, const QByteArray &body);
    QStringList _orderedCandidates() const;
    static QString _trimTrailingSlash(const QString &text);

    // Reads.
    QCoro::Task<std::optional<Json>> fetchAuthoritativeBalance(QString address);
    QCoro::Task<Json> fetchWalletBalanceWithLegacy(QString activeAddress, QStringList legacyAddresses);
    QCoro::Task<std::optional<Json>> fetchTxHistory(QString address);
    // One page of it, newest first: at most `limit` entries older than the entry the
    // cursor names (the previous page's "next_cursor"; empty: from the newest).
    QCoro::Task<std::optional<Json>> fetchTxHistoryPage(QString address, QString cursor, int limit);
    // The first page's "next_nonce" when it names one; else counts the outgoing entries of
    // every page, following "next_cursor".
    QCoro::Task<qint64> fetchNextNonce(QString address);
    static constexpr int kTxHistoryPageLimit = 500;
    static constexpr int kMaxTxHistoryPages = 2000;
    QCoro::Task<Json> resolveRecipientOnChainDetailed(QString query);
    QCoro::Task<Json> validateTransferParties(QString recipientWalletAddress, QString senderAccountId, QString senderWalletAddress,
                                              QString recipientAccountId = {});
    QCoro::Task<std::optional<Json>> fetchSettlement(QString txId);
    QCoro::Task<std::optional<Json>> fetchExplorerTx(QString txId);
    QCoro::Task<std::optional<Json>> fetchFinalityProof(QString txId);
    QCoro::Task<std::optional<Json>> fetchBalanceCanonicalParity(QString address);
    QCoro::Task<std::optional<Json>> fetchPowPosConnectionCompatibility();
    QCoro::Task<std::optional<Json>> fetchPowPosManagerContract();
    QCoro::Task<std::optional<Json>> fetchMiningCanonicalWorkTemplate();

    // What the chain takes besides the amount of a transfer, in 1e-8 ZARN: nothing. The
    // prepared payload carries the amount alone and the chain debits exactly that.
    static constexpr qint64 kTransferFeeAtomic = 0;

    // Transfer of the own coin (amount in 1e-8 units).
    QCoro::Task<Json> executeAuthorizedDemoBlockchainTransfer(qint64 amountAtomic, QByteArray signingSeed, QString signerPublicKeyHex,
                                                              QString recipient, QString senderAccountId, QString senderWalletAddress);

    std::optional<QString> rememberedEndpoint() const { return m_remembered; }
    const QSet<QString> &inFlightTransferKeys() const { return m_inFlight; }

    // Query-component encoding of the protocol (form encoding: blank as "+").
    static QString encodeQueryComponent(const QString &value);
    static QString encodePathComponent(const QString &value);

private:
    ZarnMtlsSecurityAdapter &gate() const;
    QCoro::Task<std::optional<Kw6Answer>> attempt(QString baseUrl, QString path, QByteArray method, QByteArray body,
                                                 std::chrono::milliseconds limit, bool *transportError);
    QCoro::Task<bool> probe(QString baseUrl, std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<Json>> getObject(QString path, bool identityGate);
    QCoro::Task<Json> runTransfer(qint64 amountAtomic, QByteArray signingSeed, QString signerPublicKeyHex, QString recipientAddress,
                                  QString senderAccountId, QString senderWalletAddress);

    ZarnMtlsSecurityAdapter *m_gate;
    QSet<QString> m_inFlight;
    std::optional<QString> m_remembered;
};

} // namespace zarn
