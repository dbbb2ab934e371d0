#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn {

// A relay reply or record field of the wrong JSON type.
class ZarnRelayTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The relay's record of one account, shared by every device of its user. Lists and
// settings pass through unread; balances are decimal amounts per coin symbol.
struct ZarnCrossDeviceAccountRecord {
    using Json = nlohmann::ordered_json;

    QString accountId;
    QString username;
    QString passwordSaltB64;
    QString passwordVerifierB64;
    QString encryptedTotpBlobJson;
    QString publicZarnAddress;
    QString zarnAddress;
    QMap<QString, QString> walletAddresses; // coin symbol -> address
    QStringList legacyAddresses;
    QMap<QString, double> balances;
    QMap<QString, double> lockedBalances;
    QMap<QString, double> vaultBalances;
    std::vector<Json> vaultHistory;
    std::vector<Json> openOrders;
    std::vector<Json> pendingTransactions;
    std::vector<Json> activities;
    Json settings = Json::object();
    qint64 updatedAtEpochSec = 0;

    // Throws ZarnRelayTypeError for a non-object, a text field holding another type or
    // a non-integer time.
    static ZarnCrossDeviceAccountRecord fromJson(const nlohmann::json &object);
    static ZarnCrossDeviceAccountRecord fromJson(const Json &object);
    Json toJson() const;

    // Distinct valid own-chain addresses: zarnAddress, walletAddresses["ZARN"],
    // publicZarnAddress, then the legacy ones; the zero address never.
    QStringList allCanonicalZarnAddresses() const;

    // Helpers shared with the operations that build bodies of these shapes.
    static Json balancesToJson(const QMap<QString, double> &balances);
    static Json objectsToJson(const std::vector<Json> &objects);
};

} // namespace zarn
