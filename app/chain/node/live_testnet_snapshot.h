#pragma once

#include "chain/node/testnet_tx_receipt.h"

#include <QString>

#include <optional>
#include <vector>

namespace zarn {

// What one live read of the own node reports for one address.
struct ZarnLiveTestnetRpcSnapshot {
    bool connected = false;
    QString endpoint;
    QString chainId;
    QString statusText;
    QString genesisHash;
    bool identityVerified = false;
    qint64 height = 0;
    QString address;
    QString balanceText = QStringLiteral("0.00000000");
    qint64 balanceUnits = 0;
    qint64 nonce = 0;
    std::optional<QString> blockedReason;
};

// One address's balance and recent transactions (incoming and outgoing), sorted by status.
struct ZarnTestnetHistoryReport {
    bool connected = false;
    QString chainId;
    QString address;
    QString balanceText = QStringLiteral("0.00000000");
    qint64 nonce = 0;
    std::vector<ZarnTestnetTxReceipt> completed;
    std::vector<ZarnTestnetTxReceipt> unfinalized;
    std::vector<ZarnTestnetTxReceipt> pending;
    std::vector<ZarnTestnetTxReceipt> failed;
    qint64 totalFeeUnits = 0;
    bool reconciled = false;
    std::optional<QString> blockedReason;
};

} // namespace zarn
