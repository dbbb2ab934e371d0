// Pull and push of the synced record, address registration, the relay's network
// identity and the combined connection and chain status.
#include "accounts/relay/cross_device_account_client.h"

#include "accounts/relay/relay_json.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/node/node_configuration.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

using Json = ZarnCrossDeviceAccountClient::Json;

namespace {

using relay_json::ss;
using relay_json::textObject;
using relay_json::textOf;

// Fields fall into two groups. A blank username, an unset or blank address and an unset or empty
// wallet map are left out, while balances, history, orders, activities and settings are written
// even when empty. For example, the username "  ali " is sent as "ali", and "   " produces no
// username key.
Json pushBody(const ZarnAccountStatePush &p, qint64 now)
{
    Json body = Json::object();
    body["accountId"] = ss(p.accountId);
    if (!p.username.trimmed().isEmpty())
        body["username"] = ss(p.username.trimmed());
    // The presence test must come first, because the dereference after it is valid only for a set
    // value.
    if (p.zarnAddress && !p.zarnAddress->trimmed().isEmpty())
        body["zarnAddress"] = ss(p.zarnAddress->trimmed());
    if (p.walletAddresses && !p.walletAddresses->isEmpty())
        body["walletAddresses"] = textObject(*p.walletAddresses);
    body["balances"] = ZarnCrossDeviceAccountRecord::balancesToJson(p.balances);
    body["lockedBalances"] = ZarnCrossDeviceAccountRecord::balancesToJson(p.lockedBalances);
    body["vaultBalances"] = ZarnCrossDeviceAccountRecord::balancesToJson(p.vaultBalances);
    body["vaultHistory"] = ZarnCrossDeviceAccountRecord::objectsToJson(p.vaultHistory);
    body["openOrders"] = ZarnCrossDeviceAccountRecord::objectsToJson(p.openOrders);
    body["activities"] = ZarnCrossDeviceAccountRecord::objectsToJson(p.activities);
    // A null, array or other non-object value is replaced by {}, so the settings key holds an
    // object in each push.
    body["settings"] = p.settings.is_object() ? p.settings : Json::object();
    body["updatedAtEpochSec"] = now;
    return body;
}

// Follows the same omission rule as pushBody for the username, address and wallet map. The account
// id goes out exactly as the caller gave it, without trimming.
Json registerBody(const QString &accountId, const QString &zarnAddress, const QString &username, const QMap<QString, QString> &wallet)
{
    Json body = Json::object();
    body["accountId"] = ss(accountId);
    if (!username.trimmed().isEmpty())
        body["username"] = ss(username.trimmed());
    if (!zarnAddress.trimmed().isEmpty())
        body["zarnAddress"] = ss(zarnAddress.trimmed());
    if (!wallet.isEmpty())
        body["walletAddresses"] = textObject(wallet);
    return body;
}

// Three conditions must hold together: the mainnetBlocked flag is a JSON true, the network id
// equals kKw6ChainId, and the genesis hash equals the pinned one. A missing flag, or one sent as
// the string "true", rejects the document.
bool identityAccepted(const Json &doc)
{
    const auto blocked = doc.find("mainnetBlocked");
    if (blocked == doc.end() || !blocked->is_boolean() || !blocked->get<bool>())
        return false;
    // The choice goes by the presence of the key, not its content, so an empty networkId is not
    // replaced by chainId. Only the reply is lower-cased below, which means kKw6ChainId has to be
    // lower case itself to match.
    const QString network = doc.contains("networkId") ? textOf(doc, "networkId") : textOf(doc, "chainId");
    if (network.trimmed().toLower() != QLatin1String(kKw6ChainId))
        return false;
    return textOf(doc, "genesisHash").trimmed().toLower() == NodeConfiguration::current().pinnedGenesisHash.toLower();
}

// The address must arrive trimmed and in lower case, because only the directory side is normalized
// here. An empty address should be filtered out by the caller, since an entry with a blank
// zarnAddress would match it.
bool directoryHas(const Json &directory, const QString &address)
{
    // When "addresses" exists but is not an array the answer is false; "entries" is not tried as a
    // second choice.
    const char *listKey = directory.contains("addresses") ? "addresses" : "entries";
    const auto list = directory.find(listKey);
    if (list == directory.end() || !list->is_array())
        return false;
    for (const auto &entry : *list)
        if (entry.is_object() && textOf(entry, "zarnAddress").trimmed().toLower() == address)
            return true;
    return false;
}

// Connected and chainConnected are independent: the first reports the relay's identity check, the
// second the chain handshake. One may be true while the other is false.
Json statusMap(bool connected, const QString &endpoint, const QString &chainId, const QString &genesis, bool registered,
               const Json &handshake, bool chainConnected, std::optional<double> balance)
{
    // A key missing from the handshake becomes JSON null, so the four values copied this way keep
    // their keys in the map.
    auto pass = [&](const char *key) { return handshake.contains(key) ? handshake.at(key) : Json(nullptr); };
    Json m = Json::object();
    m["connected"] = connected;
    m["endpoint"] = ss(endpoint);
    m["chainId"] = ss(chainId);
    m["genesisHash"] = ss(genesis);
    // This can follow connected because the caller passes true only after identityAccepted has
    // compared the genesis hash.
    m["genesisVerified"] = connected;
    m["addressRegistered"] = registered;
    m["ledgerSource"] = "SYNC_RELAY_JSON_LEDGER";
    m["onChainRpcConnected"] = chainConnected;
    // The key is left out when no balance could be read, which lets a reader tell an unknown
    // balance from a balance of 0.
    if (balance)
        m["onChainZarnBalance"] = *balance;
    m["onChainGenesisHash"] = pass("genesis_hash");
    m["onChainHeight"] = pass("height");
    m["onChainStateRoot"] = pass("state_root");
    m["onChainEndpoint"] = pass("endpoint");
    return m;
}

// Strict on type: a missing key, null, 1 or "true" counts as false, and only a JSON true passes.
bool flag(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// The result is empty when the relay gives no reply, answers with a status other than 200, or
// sends no account object; a caller cannot tell these apart. The parameters are taken by value
// because they must live in the coroutine frame across the suspension.
QCoro::Task<std::optional<ZarnCrossDeviceAccountRecord>> ZarnCrossDeviceAccountClient::pullAccountState(QString accountId, QString username)
{
    QString path = QStringLiteral("/api/v1/account/state?accountId=") + encodeQuery(accountId);
    if (!username.trimmed().isEmpty())
        path += QStringLiteral("&username=") + encodeQuery(username.trimmed());
    const auto outcome = co_await _getJson(path);
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    const Json doc = decodeObject(outcome->body);
    const auto account = doc.find("account");
    if (account == doc.end() || !account->is_object())
        co_return std::nullopt;
    co_return ZarnCrossDeviceAccountRecord::fromJson(*account);
}

// Only status 200 counts as success, so even a 201 yields false.
QCoro::Task<bool> ZarnCrossDeviceAccountClient::pushAccountState(ZarnAccountStatePush push)
{
    // The stamp is taken before the request is sent, so it marks when the push was built and not
    // when the relay stored it.
    const qint64 now = Platform::clock().nowUtc().toSecsSinceEpoch();
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/account/state"), pushBody(push, now));
    co_return outcome && outcome->status == 200;
}

// A returned document means only that the relay answered 200. Its content is passed on unchecked,
// so the caller has to read the outcome from it.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::registerWalletAddresses(QString accountId, QString zarnAddress, QString username,
                                                                                     QMap<QString, QString> walletAddresses)
{
    const auto outcome = co_await _postJson(QStringLiteral("/api/v52/wallet/register-address"),
                                            registerBody(accountId, zarnAddress, username, walletAddresses));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// A reply that fails identityAccepted gives the same empty result as an unreachable relay, so a
// value returned here has passed the network and genesis checks.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::fetchKw6V52NetworkIdentity()
{
    const auto outcome = co_await _getJson(QStringLiteral("/api/v52/network/identity"));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    Json doc = decodeObject(outcome->body);
    if (!identityAccepted(doc))
        co_return std::nullopt;
    co_return doc;
}

// The shape of the directory is not checked here; directoryHas copes with a missing list and with
// entries that are not objects.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::fetchAddressDirectory()
{
    const auto outcome = co_await _getJson(QStringLiteral("/api/v52/wallet/address-directory"));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// Queries run one after another: chain handshake, balance, relay identity, address directory. A
// null chain selects the shared client. A client passed in must outlive the coroutine, since a
// reference to it is held across the suspensions.
QCoro::Task<Json> ZarnCrossDeviceAccountClient::fetchConnectionAndChainStatus(ZarnKw6BlockchainRpcClient *chain, QString zarnAddress)
{
    ZarnKw6BlockchainRpcClient &kw6 = chain ? *chain : ZarnKw6BlockchainRpcClient::shared();
    const Json handshake = co_await kw6.fetchAuthoritativeHandshake();
    const bool chainConnected = flag(handshake, "ok") && flag(handshake, "connected");
    const QString address = zarnAddress.trimmed();
    std::optional<double> balance;
    if (chainConnected && !address.isEmpty()) {
        const auto read = co_await kw6.fetchAuthoritativeBalance(address);
        // The number check comes before get<double>, which throws on another JSON type. A failed
        // read leaves the balance unset instead of 0.
        if (read && read->is_object() && flag(*read, "ok") && read->contains("zarn") && read->at("zarn").is_number())
            balance = read->at("zarn").get<double>();
    }
    const QString pinned = NodeConfiguration::current().pinnedGenesisHash;
    const QString labId = QString::fromLatin1(kKw6ChainId);
    const auto identity = co_await fetchKw6V52NetworkIdentity();
    const QString endpoint = m_remembered.value_or(QString());
    // A relay failure does not discard the chain results. The map still carries the handshake and
    // balance, with the built-in chain id and the pinned hash in place of relay values.
    if (!identity)
        co_return statusMap(false, endpoint, labId, pinned, false, handshake, chainConnected, balance);
    bool registered = false;
    const QString lower = address.toLower();
    if (!lower.isEmpty()) {
        const auto directory = co_await fetchAddressDirectory();
        // False also covers a directory that could not be fetched, so it does not prove that the
        // address is unregistered.
        registered = directory && directoryHas(*directory, lower);
    }
    // Uses the same key precedence as identityAccepted, so the reported id comes from the field
    // that was checked, in the relay's own spelling.
    QString chainId = identity->contains("networkId") ? textOf(*identity, "networkId") : textOf(*identity, "chainId");
    QString genesis = textOf(*identity, "genesisHash");
    if (chainId.isEmpty())
        chainId = labId;
    if (genesis.isEmpty())
        genesis = pinned;
    co_return statusMap(true, m_remembered.value_or(QString()), chainId, genesis, registered, handshake, chainConnected, balance);
}

} // namespace zarn
