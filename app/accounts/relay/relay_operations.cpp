// Server-side work carried by the relay: ledger transfers of coins other than the own
// coin, order cancellation, vault-unlock requests, custody, trust codes, QR sign-in
// approvals and website session revocation.
#include "accounts/relay/cross_device_account_client.h"

#include "accounts/relay/relay_configuration.h"
#include "accounts/relay/relay_json.h"
#include "chain/node/node_configuration.h"
#include "platform/bounded_json.h"

namespace zarn {

using Json = ZarnCrossDeviceAccountClient::Json;

namespace {

using relay_json::ss;

// Adds the username trimmed, or leaves the member out when the name is blank, so the relay does
// not get an empty "username". trustCodeBody and qrBody do not use it: they send the name as
// given, even when it is empty.
void putUsername(Json &body, const QString &username)
{
    if (!username.trimmed().isEmpty())
        body["username"] = ss(username.trimmed());
}

// Local gate for transfers: returns the refusal to hand to the caller, or nullopt when the
// configuration passes. The network is tested before the genesis hash, so a configuration wrong in
// both is reported as NETWORK_ISOLATION_REJECTED.
std::optional<Json> isolationRefusal()
{
    const auto &config = RelayConfiguration::current();
    const QString networkId = config.networkId.trimmed().toLower();
    // The configured id is trimmed and lower-cased but the constant is not, so kRelayLabNetworkId
    // has to be lower case to match. The second test refuses any id containing "mainnet", even if
    // the constant were changed to such a name. The reply shows the id as configured, not the
    // normalised form.
    if (networkId != QLatin1String(kRelayLabNetworkId) || networkId.contains(QLatin1String("mainnet")))
        return Json{{"ok", false}, {"error_code", "NETWORK_ISOLATION_REJECTED"}, {"networkId", ss(config.networkId)}};
    const QString pinned = NodeConfiguration::current().pinnedGenesisHash.trimmed().toLower();
    const QString genesis = config.genesisHash.trimmed().toLower();
    // Both hashes are trimmed and lower-cased, so letter case makes no difference. "Expected" is
    // the hash pinned in the node configuration and "received" is the one in the relay
    // configuration; no server reply is involved here.
    if (genesis != pinned)
        return Json{{"ok", false},
                    {"error_code", "GENESIS_MISMATCH_FORBIDDEN"},
                    {"networkId", ss(config.networkId)},
                    {"expectedGenesisHash", ss(pinned)},
                    {"receivedGenesisHash", ss(genesis)}};
    return std::nullopt;
}

// Builds the body for one transfer. Recipient and coin are tidied (" btc " goes out as "BTC"),
// while networkId and genesisHash are sent exactly as configured, not in the normalised form that
// isolationRefusal compares.
Json transferBody(const QString &accountId, const QString &username, const QString &recipient, const QString &coin, double amount,
                  const QString &idempotencyKey)
{
    const auto &config = RelayConfiguration::current();
    Json body = Json::object();
    body["accountId"] = ss(accountId);
    putUsername(body, username);
    body["to"] = ss(recipient.trimmed());
    body["coin"] = ss(coin.trimmed().toUpper());
    body["amount"] = amount;
    body["networkId"] = ss(config.networkId);
    body["genesisHash"] = ss(config.genesisHash);
    body["idempotencyKey"] = ss(idempotencyKey);
    return body;
}

// Account and order ids go out untouched; only the username is trimmed, and it is dropped when
// blank.
Json cancelBody(const QString &accountId, const QString &orderId, const QString &username)
{
    Json body = Json::object();
    body["accountId"] = ss(accountId);
    putUsername(body, username);
    body["orderId"] = ss(orderId);
    return body;
}

// Takes the place of a relay answer when the fetch fails, with the count and the three lists
// present but empty, so a reader need not test for them. "ok": false tells this apart from an
// answer with nothing pending.
Json emptyUnlockRequests()
{
    return Json{{"ok", false}, {"pendingCount", 0}, {"pending", Json::array()}, {"history", Json::array()}, {"all", Json::array()}};
}

// The decision and the verification result travel as separate members, so a refusal also says
// whether the user was verified.
Json respondBody(const QString &requestId, const QString &accountId, bool approved, bool verified)
{
    return Json{{"requestId", ss(requestId)},
                {"accountId", ss(accountId)},
                {"approved", approved},
                {"authenticatorOrBiometricVerified", verified},
                {"deviceLabel", "ZARN Mobile"}};
}

// Input shared by deposits and withdrawals. Both callers fill it by position, and the first five
// members are all strings, so reordering them here would still compile and send values under the
// wrong names.
struct CustodyFields {
    QString accountId, username, symbol, digest, key;
    double amount = 0;
    std::optional<QString> recipient;
    std::optional<bool> dualApproval;
};

// An unset optional leaves its member out: a deposit body has neither "recipient" nor
// "dualApprovalVerified", whereas a withdrawal always has both, even when the approval flag is
// false.
Json custodyBody(const CustodyFields &f)
{
    Json body = Json::object();
    body["accountId"] = ss(f.accountId);
    putUsername(body, f.username);
    body["symbol"] = ss(f.symbol.toUpper());
    body["amount"] = f.amount;
    if (f.recipient)
        body["recipient"] = ss(*f.recipient);
    body["explicitVaultApproval"] = true;
    if (f.dualApproval)
        body["dualApprovalVerified"] = *f.dualApproval;
    body["zarnTrustBindingDigest"] = ss(f.digest);
    body["idempotencyKey"] = ss(f.key);
    return body;
}

// timeStep and expiresAt stay 64-bit integers in the JSON and are passed on without any conversion
// of units.
Json trustCodeBody(const QString &accountId, const QString &username, const QString &code, qint64 timeStep, qint64 expiresAt)
{
    return Json{{"accountId", ss(accountId)}, {"username", ss(username)}, {"code", ss(code)}, {"timeStep", timeStep}, {"expiresAt", expiresAt}};
}

Json trustAnswerBody(const QString &requestId, const QString &accountId, bool approved)
{
    return Json{{"requestId", ss(requestId)}, {"accountId", ss(accountId)}, {"approved", approved}};
}

// Filled by position in approveQrWebsiteLogin, whose parameters come in a different order. All
// seven members are strings, so the compiler cannot notice a swap.
struct QrFields {
    QString pairingId, sessionId, accountId, username, origin, deviceLabel, envelope;
};

// The envelope is already JSON text and is sent as a string value, so its quotes are escaped and
// the relay receives text, not a nested object.
Json qrBody(const QrFields &f)
{
    Json body = Json::object();
    body["pairingId"] = ss(f.pairingId);
    body["sessionId"] = ss(f.sessionId);
    body["accountId"] = ss(f.accountId);
    body["username"] = ss(f.username);
    body["origin"] = ss(f.origin);
    body["deviceLabel"] = ss(f.deviceLabel);
    body["encryptedTrustEnvelopeJson"] = ss(f.envelope);
    return body;
}

Json revokeBody(const QString &sessionId) { return Json{{"sessionId", ss(sessionId)}}; }

} // namespace

// Checks the configuration, posts at most twice and decodes the answer. The HTTP status is not
// tested, so an error body from the relay is decoded for the caller as well; nullopt from the
// sending step means that neither attempt brought an outcome.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::submitKw6V52TestnetTransfer(QString accountId, QString username,
                                                                                         QString recipient, QString coin, double amount,
                                                                                         QString idempotencyKey)
{
    // Runs before anything is sent. The caller gets a filled object with "ok": false and an error
    // code, which it can tell apart from the nullopt of an unanswered relay.
    if (auto refusal = isolationRefusal())
        co_return refusal;
    // Built once and used for both attempts, so that they carry the same idempotencyKey. A new key
    // for the second post would make it a second transfer.
    const Json body = transferBody(accountId, username, recipient, coin, amount, idempotencyKey);
    const QString path = QStringLiteral("/api/v52/wallet/transfer");
    constexpr std::chrono::milliseconds kLimit(8000);
    // The relay applies a repeated key once, so one more attempt is safe.
    auto outcome = co_await _postJson(path, body, kLimit);
    // Only a missing outcome leads to the second attempt. An answer with an error status, such as
    // 500, is final.
    if (!outcome)
        outcome = co_await _postJson(path, body, kLimit);
    if (!outcome)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// No answer and any status other than 200 both give nullopt, so the caller learns that the
// cancellation was not confirmed but not why.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::cancelTestnetExchangeOrder(QString accountId, QString orderId, QString username)
{
    const auto outcome = co_await _postJson(QStringLiteral("/api/v51/exchange/order/cancel"), cancelBody(accountId, orderId, username));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// Unlike its neighbours this returns a plain object: a failed request gives the
// emptyUnlockRequests() form instead of nullopt. The username parameter is added only when it is
// not blank.
QCoro::Task<Json> ZarnCrossDeviceAccountClient::fetchVaultUnlockRequests(QString accountId, QString username)
{
    QString path = QStringLiteral("/api/v51/vault/unlock/requests?accountId=") + encodeQuery(accountId);
    if (!username.trimmed().isEmpty())
        path += QStringLiteral("&username=") + encodeQuery(username.trimmed());
    const auto outcome = co_await _getJson(path);
    if (!outcome || outcome->status != 200)
        co_return emptyUnlockRequests();
    co_return decodeObject(outcome->body);
}

// The status is not tested, so a relay error object is decoded and reaches the caller; nullopt
// here stands for no answer.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::respondToVaultUnlockRequest(QString accountId, bool approved, QString requestId,
                                                                                         bool verified)
{
    const auto outcome = co_await _postJson(QStringLiteral("/api/v51/vault/unlock/respond"), respondBody(requestId, accountId, approved, verified));
    if (!outcome)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// Posts once, with no second attempt. The initialiser follows the member order of CustodyFields,
// not the parameter order, and its two closing nullopt values keep the withdrawal members out of
// the body.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::syncVaultDeposit(QString accountId, QString bindingDigest, QString idempotencyKey,
                                                                              QString symbol, QString username, double amount)
{
    CustodyFields f{accountId, username, symbol, bindingDigest, idempotencyKey, amount, std::nullopt, std::nullopt};
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/vault/deposit"), custodyBody(f));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// Same path as a deposit, but with recipient and dualApprovalVerified filled in, which makes
// custodyBody write them.
QCoro::Task<std::optional<Json>> ZarnCrossDeviceAccountClient::syncVaultWithdraw(QString accountId, QString bindingDigest,
                                                                               bool dualApprovalVerified, QString idempotencyKey,
                                                                               QString recipient, double amount, QString symbol,
                                                                               QString username)
{
    CustodyFields f{accountId, username, symbol, bindingDigest, idempotencyKey, amount, recipient, dualApprovalVerified};
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/vault/withdraw"), custodyBody(f));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    co_return decodeObject(outcome->body);
}

// This function takes expiresAt before timeStep while trustCodeBody takes them the other way
// round. Both are qint64, so keep the order in the call below.
QCoro::Task<bool> ZarnCrossDeviceAccountClient::registerActiveTrustCode(QString accountId, QString code, qint64 expiresAt, qint64 timeStep,
                                                                        QString username)
{
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/trust-code/register"),
                                            trustCodeBody(accountId, username, code, timeStep, expiresAt));
    co_return outcome && outcome->status == 200;
}

// Returns an empty list for no answer, a bad status, an unusable body and nothing pending alike.
// Entries that are not objects are skipped, so callers can look up members directly.
QCoro::Task<std::vector<Json>> ZarnCrossDeviceAccountClient::fetchPendingTrustCodeRequests(QString accountId)
{
    std::vector<Json> out;
    const auto outcome = co_await _getJson(QStringLiteral("/api/v1/trust-code/pending?accountId=") + encodeQuery(accountId));
    if (!outcome || outcome->status != 200)
        co_return out;
    const Json doc = parseBoundedJson<Json>(outcome->body);
    if (!doc.is_object())
        co_return out;
    const auto pending = doc.find("pending");
    if (pending == doc.end() || !pending->is_array())
        co_return out;
    for (const auto &item : *pending)
        if (item.is_object())
            out.push_back(item);
    co_return out;
}

// Rejections go to the same path; the "approved" member carries the decision. True means that the
// relay accepted the answer, not that the request was approved.
QCoro::Task<bool> ZarnCrossDeviceAccountClient::respondToTrustCodeRequest(QString accountId, bool approved, QString requestId)
{
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/trust-code/approve"), trustAnswerBody(requestId, accountId, approved));
    co_return outcome && outcome->status == 200;
}

QCoro::Task<bool> ZarnCrossDeviceAccountClient::approveQrWebsiteLogin(QString accountId, QString deviceLabel, QString encryptedTrustEnvelopeJson,
                                                                      QString origin, QString pairingId, QString sessionId, QString username)
{
    const QrFields f{pairingId, sessionId, accountId, username, origin, deviceLabel, encryptedTrustEnvelopeJson};
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/qr/approve"), qrBody(f));
    co_return outcome && outcome->status == 200;
}

// Only a 200 counts as revoked. On false, the session may still be open at the relay.
QCoro::Task<bool> ZarnCrossDeviceAccountClient::revokeConnectedWebsiteSession(QString sessionId)
{
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/devices/revoke"), revokeBody(sessionId));
    co_return outcome && outcome->status == 200;
}

} // namespace zarn
