#pragma once

#include "chain/node/live_testnet_snapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnRpcCoalescerAndFreshnessGuard;
class ZarnLocalLedgerEngine;
struct ZarnBlockReceipt;
struct SignedZarnTransaction;

// Method names of this client, as functions: literals inside a co_await expression
// trip the compiler's coroutine lowering.
namespace rpc_method {
inline QString chainId() { return QStringLiteral("zarn_chainId"); }
inline QString getBlock() { return QStringLiteral("zarn_getBlock"); }
inline QString blockHeight() { return QStringLiteral("zarn_blockHeight"); }
inline QString getBalance() { return QStringLiteral("zarn_getBalance"); }
inline QString getToken() { return QStringLiteral("zarn_getToken"); }
inline QString searchTokens() { return QStringLiteral("zarn_searchTokens"); }
inline QString createToken() { return QStringLiteral("zarn_createToken"); }
} // namespace rpc_method

// Static client of the own test node (JSON-RPC 2.0 over HTTP POST at "/rpc").
class ZarnRpcService {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char *kAuthorizedChainId = "zarn-testnet-lab-1";
    static constexpr const char *kMainnetChainId = "zarn-mainnet-v1";
    static constexpr const char *kGenesisDemoAccount = "ZARN1c000000000000000000000000000000000000000";
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr int kStepTimeoutMs = 2000;
    static constexpr int kEmailStepTimeoutMs = 4000;

    static QString pinnedGenesisHash();

    // Envelope {jsonrpc, id, method, params}, compact UTF-8, members in that order.
    static QByteArray encodeEnvelope(const QString &method, const Json &params, int id);
    static QString cacheKey(const QString &endpoint, const QString &method, const Json &params);

    static QCoro::Task<Json> postJsonRpc(QString endpoint, QString method, Json params, int id,
                                         bool bypassCache = false);
    static QCoro::Task<Json> postJsonRpcUncached(QString endpoint, QString method, Json params, int id);

    static bool isLoopbackHost(const QString &host);
    static std::optional<QString> validateTestnetIdentityAndGenesis(const Json &genesisBlock, const QString &chainId,
                                                                    const QString &expectedGenesisHash);
    static std::optional<QString> validateTestnetIdentityAndGenesis(const Json &genesisBlock, const QString &chainId)
    {
        return validateTestnetIdentityAndGenesis(genesisBlock, chainId, pinnedGenesisHash());
    }
    static void observeFreshChainState(const QString &endpoint, qint64 height);
    static QStringList defaultEndpointsForCurrentPlatform();

    static ZarnRpcCoalescerAndFreshnessGuard &rpcCoalescer();
    static ZarnLocalLedgerEngine &sharedLedger();
    static void invalidateLiveCache();
    static void invalidateAccountCache(const QString &address);

    // Live reads (never raise).
    static QCoro::Task<ZarnLiveTestnetRpcSnapshot> fetchLiveTestnetSnapshot(QString address, QString endpoint);
    // The transfers of one own-chain address, with their finality.
    static QCoro::Task<ZarnTestnetHistoryReport> fetchTestnetTransactionHistory(QString address);

    // Node status, token and e-mail calls.
    struct NodeStatus {
        enum class State { connected, blocked, unreachable };
        State state = State::unreachable;
        QString chainId;      // when connected
        qint64 height = 0;    // the node's height when connected, else the reference ledger's
        QString blockReason;  // when blocked
    };
    // What the first endpoint that answers says of itself (never raises).
    static QCoro::Task<NodeStatus> probeNodeStatus(std::optional<QString> endpoint = std::nullopt);
    // The same as one status line.
    static QCoro::Task<QString> checkNodeStatus(std::optional<QString> endpoint = std::nullopt);
    struct TokenCreation {
        QString symbol;
        QString name;
        qint64 decimals = 0;
        qint64 initialSupplyUnits = 0;
        QString creatorAddress;
        std::optional<QString> endpoint;
        std::optional<QString> expectedGenesisHash;
    };
    static QCoro::Task<Json> submitTokenCreationViaRpc(TokenCreation request);
    static QCoro::Task<std::optional<Json>> fetchTokenByIdViaRpc(QString tokenId,
                                                                 std::optional<QString> endpoint = std::nullopt,
                                                                 std::optional<QString> expectedGenesisHash = std::nullopt);
    static QCoro::Task<std::optional<Json>> callEmailAuthRpc(std::optional<QString> endpoint, QString method,
                                                             Json params);

    // Finality vote check of a receipt's block (never raises) and its strict hex decoder.
    static QCoro::Task<bool> verifyConsensusFinalityEd25519(QString stateHash, qint64 height, QString previousHash,
                                                            QString signatureHex);
    static std::optional<QByteArray> decodeHexStrict(const QString &text, int byteCount);

    static QCoro::Task<ZarnBlockReceipt> broadcastOrExecuteLocally(SignedZarnTransaction transaction,
                                                                    std::optional<qint64> heightOverride);

    // Exact decimal helpers of the reconciliation.
    static QString formatUnits8(qint64 units);
    static bool displayMatchesUnits(const QString &balanceText, qint64 units);

    // Fresh coalescer, ledger and height record for each test.
    static void resetSharedStateForTests();

private:
    struct IdentityProbe {
        QString chainId;
        Json genesis;
        std::optional<QString> reason;
    };
    static QCoro::Task<IdentityProbe> identityProbe(QString endpoint, int chainIdId, int blockId,
                                                    QString expectedGenesisHash, bool bypassCache);
    static std::map<QString, qint64> &lastObservedHeightByEndpoint();
};

} // namespace zarn
