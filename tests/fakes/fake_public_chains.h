#pragma once

#include "devnet/services/fake_http_server.h"

#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace zarn {
class RoutingHttpTransport;
}

namespace zarn::test {

// Public main networks, read only: a Bitcoin explorer REST service under "/btc", EVM
// JSON-RPC under "/eth" and "/bnb", Solana JSON-RPC under "/sol". Balances are state the
// test sets; every JSON-RPC method the balance services send is answered.
class FakePublicChains : public FakeHttpServer {
public:
    struct BtcStats {
        qint64 chainFunded = 0, chainSpent = 0, mempoolFunded = 0, mempoolSpent = 0;
    };
    struct SolTokenAccount {
        QString mint;
        QString owner;
        QString amount;
        int decimals = 6;
    };

    QMap<QString, BtcStats> btc;                  // address -> stats
    QMap<QString, QString> ethWeiHex;             // address (lower) -> "0x..."
    QMap<QString, QString> bnbWeiHex;
    QMap<QString, QString> erc20Hex;              // "<net>|<contract lower>|<owner lower>" -> 64 hex digits
    QMap<QString, qint64> solLamports;            // address -> lamports
    QMap<QString, QList<SolTokenAccount>> solTokens; // owner -> accounts
    QString ethChainId = QStringLiteral("0x1");
    QString bnbChainId = QStringLiteral("0x38");
    // Chain tips for the liveness checks.
    QByteArray btcTipHeight = "870000";
    QString ethBlockHex = QStringLiteral("0x1406f40");
    QString bnbBlockHex = QStringLiteral("0x2a0b3c1");
    nlohmann::json solSlot = 300000000;

    // Routes the public host names of the built-in endpoints (https://btc.test,
    // https://eth.test, https://bnb.test, https://sol.test) to this fake and points the
    // services' endpoints at them.
    std::shared_ptr<RoutingHttpTransport> installRoutes();

    FakeResponse handle(const RecordedRequest &request) override;

private:
    FakeResponse rpc(const QString &net, const RecordedRequest &request);
};

} // namespace zarn::test
