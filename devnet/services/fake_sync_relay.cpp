#include "devnet/services/fake_sync_relay.h"

#include "accounts/relay/relay_configuration.h"
#include "chain/node/node_configuration.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "wallet/keys/address_engine.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zarn::test {

using Json = FakeSyncRelay::Json;

namespace {

constexpr char kOwnershipOnly[] = "ED25519_OWNERSHIP_ONLY";
// Requests come from outside the process when the devnet serves them.
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

std::string ss(const QString &s) { return s.toStdString(); }
QString qs(const std::string &s) { return QString::fromStdString(s); }

QString text(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    return it->is_string() ? qs(it->get<std::string>()) : qs(it->dump());
}

bool truth(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

double number(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

FakeResponse reply(const Json &body, int status = 200) { return FakeResponse::orderedJson(body, status); }

FakeResponse error(int status, const char *field, const char *code)
{
    Json body = Json::object();
    body["ok"] = false;
    body[field] = code;
    return reply(body, status);
}

QString query(const RecordedRequest &r, const char *key) { return r.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); }

QString randomHex(int counter) { return QString::fromLatin1(QByteArray::number(counter).toHex() + QByteArray::number(qint64(counter) * 7919, 16)); }

bool verifyEd25519(const QString &publicKeyHex, const QString &signatureHex, const QByteArray &message)
{
    const QByteArray pub = QByteArray::fromHex(publicKeyHex.toLatin1());
    const QByteArray sig = QByteArray::fromHex(signatureHex.toLatin1());
    if (pub.size() != 32 || sig.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(pub.constData()), 32), &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.constData()), 64,
                            reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())) == 1;
}

std::optional<QByteArray> base32Decode(const QString &input)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : input.toUpper()) {
        if (c == QLatin1Char('=') || c.isSpace())
            continue;
        const int v = alphabet.indexOf(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

Json defaultBalances()
{
    return Json{{"ZARN", 250.0}, {"BTC", 0.002}, {"ETH", 0.1}, {"BNB", 0.3}, {"SOL", 2.0}, {"USDT", 1200.0}};
}

} // namespace

FakeSyncRelay::FakeSyncRelay() : FakeSyncRelay(Options{}) {}

FakeSyncRelay::FakeSyncRelay(Options options) : FakeHttpServer(options) {}

QString FakeSyncRelay::normalizeName(const QString &input)
{
    QString s;
    for (const QChar c : input) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x200B && u <= 0x200D) || u == 0xFEFF)
            continue;
        s.append(c);
    }
    s = s.trimmed().normalized(QString::NormalizationForm_C);
    s.replace(QChar(0x0130), QLatin1Char('i')).replace(QChar(0x0131), QLatin1Char('i')).replace(QLatin1Char('I'), QLatin1Char('i'));
    s.remove(QChar(0x0307));
    return s.toLower();
}

QString FakeSyncRelay::totpCode(const QString &secretBase32, qint64 unixSeconds)
{
    const auto key = base32Decode(secretBase32);
    if (!key || key->isEmpty())
        return {};
    const quint64 counter = quint64(unixSeconds / 30);
    unsigned char msg[8];
    for (int i = 0; i < 8; ++i)
        msg[i] = static_cast<unsigned char>((counter >> (56 - 8 * i)) & 0xFF);
    unsigned char mac[20];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key->constData(), int(key->size()), msg, 8, mac, &len);
    const int offset = mac[19] & 0x0F;
    const quint32 bin = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16) | (quint32(mac[offset + 2]) << 8)
        | quint32(mac[offset + 3]);
    return QStringLiteral("%1").arg(bin % 1000000, 6, 10, QLatin1Char('0'));
}

QString FakeSyncRelay::currentTotpCode(const QString &secretBase32)
{
    return totpCode(secretBase32, Platform::clock().nowUtc().toSecsSinceEpoch());
}

QString FakeSyncRelay::effectiveGenesis() const
{
    return genesisHash.isEmpty() ? NodeConfiguration::current().pinnedGenesisHash : genesisHash;
}

FakeSyncRelay::Account *FakeSyncRelay::findAccount(const QString &name)
{
    for (auto &a : m_accounts)
        if (!name.isEmpty() && a.name == name)
            return &a;
    return nullptr;
}

FakeSyncRelay::Account *FakeSyncRelay::findById(const QString &accountId)
{
    for (auto &a : m_accounts)
        if (!accountId.isEmpty() && a.accountId == accountId)
            return &a;
    return nullptr;
}

FakeSyncRelay::Account *FakeSyncRelay::findByKey(const QString &accountKey)
{
    const QString key = normalizeName(accountKey);
    if (auto *a = findAccount(key))
        return a;
    for (auto &a : m_accounts)
        if (normalizeName(a.accountId) == key)
            return &a;
    return nullptr;
}

FakeSyncRelay::Account *FakeSyncRelay::findByAddress(const QString &address)
{
    const QString wanted = address.trimmed().toLower();
    if (wanted.isEmpty())
        return nullptr;
    for (auto &a : m_accounts) {
        QStringList own{text(a.record, "zarnAddress"), text(a.record, "publicZarnAddress")};
        if (const auto w = a.record.find("walletAddresses"); w != a.record.end() && w->is_object())
            for (const auto &[coin, value] : w->items())
                own << (value.is_string() ? qs(value.get<std::string>()) : QString());
        for (const QString &o : own)
            if (!o.isEmpty() && o.trimmed().toLower() == wanted)
                return &a;
    }
    return nullptr;
}

const FakeSyncRelay::Account *FakeSyncRelay::account(const QString &username) const
{
    return const_cast<FakeSyncRelay *>(this)->findAccount(normalizeName(username));
}

const FakeSyncRelay::Account *FakeSyncRelay::accountById(const QString &accountId) const
{
    return const_cast<FakeSyncRelay *>(this)->findById(accountId);
}

double FakeSyncRelay::balance(const QString &accountId, const QString &coin) const
{
    const Account *a = accountById(accountId);
    return a && a->record.contains("balances") ? number(a->record["balances"], coin.toStdString().c_str()) : 0.0;
}

double FakeSyncRelay::vaultBalance(const QString &accountId, const QString &coin) const
{
    const Account *a = accountById(accountId);
    return a && a->record.contains("vaultBalances") ? number(a->record["vaultBalances"], coin.toStdString().c_str()) : 0.0;
}

void FakeSyncRelay::setBalance(const QString &accountId, const QString &coin, double amount)
{
    if (Account *a = findById(accountId))
        a->record["balances"][ss(coin)] = amount;
}

FakeSyncRelay::Session *FakeSyncRelay::findSession(const QString &sessionId)
{
    for (auto &s : m_sessions)
        if (s.sessionId == sessionId)
            return &s;
    return nullptr;
}

const FakeSyncRelay::Session *FakeSyncRelay::activeSession(const QString &accountKey) const
{
    const QString key = normalizeName(accountKey);
    for (const auto &s : m_sessions)
        if (s.accountKey == key && !s.revoked)
            return &s;
    return nullptr;
}

void FakeSyncRelay::expireAccessToken(const QString &sessionId)
{
    if (Session *s = findSession(sessionId))
        s->accessExpired = true;
}

void FakeSyncRelay::addVaultUnlockRequest(const QString &accountId, const QString &requestId, const QString &origin)
{
    addVaultUnlockRequest(accountId, requestId, origin, VaultUnlockRequestSpec());
}

void FakeSyncRelay::addVaultUnlockRequest(const QString &accountId, const QString &requestId, const QString &origin,
                                          VaultUnlockRequestSpec spec)
{
    m_unlockRequests.push_back({requestId, accountId, origin, QStringLiteral("PENDING_MOBILE_APPROVAL"), spec.scope,
                                spec.deviceLabel, spec.operationSummary, Platform::clock().nowUtcMs() + spec.lifetimeMs});
}

void FakeSyncRelay::expireUnlockRequests() const
{
    const qint64 now = Platform::clock().nowUtcMs();
    for (auto &r : m_unlockRequests)
        if (r.status == QLatin1String("PENDING_MOBILE_APPROVAL") && now >= r.expiresAtMs)
            r.status = QStringLiteral("EXPIRED");
}

const FakeSyncRelay::Request *FakeSyncRelay::vaultUnlockRequest(const QString &requestId) const
{
    expireUnlockRequests();
    for (const auto &r : m_unlockRequests)
        if (r.requestId == requestId)
            return &r;
    return nullptr;
}

void FakeSyncRelay::addTrustCodeRequest(const QString &accountId, const QString &requestId, const QString &origin)
{
    m_trustRequests.push_back({requestId, accountId, origin});
}

const FakeSyncRelay::Request *FakeSyncRelay::trustCodeRequest(const QString &requestId) const
{
    for (const auto &r : m_trustRequests)
        if (r.requestId == requestId)
            return &r;
    return nullptr;
}

FakeResponse FakeSyncRelay::handle(const RecordedRequest &request)
{
    if (hasRoute(request.method, request.path))
        return FakeHttpServer::handle(request);
    const QString &p = request.path;
    const bool get = request.method == "GET";
    if (get && p == QLatin1String("/health"))
        return reply(Json{{"ok", healthy}}, healthy ? 200 : 503);
    if (get) {
        if (p == QLatin1String("/api/v1/account/available"))
            return available(request);
        if (p == QLatin1String("/api/v1/account/salt"))
            return salt(request);
        if (p == QLatin1String("/api/v1/account/state"))
            return getState(request);
        if (p == QLatin1String("/api/v52/network/identity"))
            return identity();
        if (p == QLatin1String("/api/v52/wallet/address-directory"))
            return directory();
        if (p == QLatin1String("/api/v51/vault/unlock/requests"))
            return unlockRequests(request);
        if (p == QLatin1String("/api/v1/trust-code/pending"))
            return trustPending(request);
        return error(404, "error_code", "NOT_FOUND");
    }
    if (request.method != "POST")
        return error(405, "error_code", "METHOD_NOT_ALLOWED");
    if (!request.header("content-type").toLower().contains("application/json"))
        return error(415, "error_code", "JSON_BODY_REQUIRED");
    const Json body = parseBoundedJson<Json>(request.body, kMaxRequestBytes);
    if (!body.is_object())
        return error(400, "error_code", "INVALID_JSON_BODY");
    static const QMap<QString, FakeResponse (FakeSyncRelay::*)(const Json &)> posts = {
        {QStringLiteral("/api/v1/account/reserve"), &FakeSyncRelay::reserve},
        {QStringLiteral("/api/v1/account/register"), &FakeSyncRelay::registerAccount},
        {QStringLiteral("/api/v1/account/verify"), &FakeSyncRelay::verify},
        {QStringLiteral("/api/v1/account/reconcile-legacy/challenge"), &FakeSyncRelay::challenge},
        {QStringLiteral("/api/v1/account/reconcile-legacy"), &FakeSyncRelay::reconcile},
        {QStringLiteral("/api/v1/account/state"), &FakeSyncRelay::postState},
        {QStringLiteral("/api/v52/wallet/register-address"), &FakeSyncRelay::registerAddress},
        {QStringLiteral("/api/v52/wallet/transfer"), &FakeSyncRelay::transfer},
        {QStringLiteral("/api/v51/exchange/order/cancel"), &FakeSyncRelay::cancelOrder},
        {QStringLiteral("/api/v51/vault/unlock/respond"), &FakeSyncRelay::unlockRespond},
        {QStringLiteral("/api/v1/trust-code/register"), &FakeSyncRelay::trustRegister},
        {QStringLiteral("/api/v1/trust-code/approve"), &FakeSyncRelay::trustApprove},
        {QStringLiteral("/api/v1/qr/approve"), &FakeSyncRelay::qrApprove},
        {QStringLiteral("/api/v1/devices/revoke"), &FakeSyncRelay::devicesRevoke},
        {QStringLiteral("/api/v1/session/establish"), &FakeSyncRelay::establish},
        {QStringLiteral("/api/v1/session/validate"), &FakeSyncRelay::validate},
        {QStringLiteral("/api/v1/session/refresh"), &FakeSyncRelay::refresh},
    };
    if (p == QLatin1String("/api/v1/vault/deposit"))
        return custody(body, false);
    if (p == QLatin1String("/api/v1/vault/withdraw"))
        return custody(body, true);
    const auto handler = posts.constFind(p);
    if (handler == posts.constEnd())
        return error(404, "error_code", "NOT_FOUND");
    FakeResponse answer = (this->**handler)(body);
    // Only the address a wallet registers as its own is announced: the one it receives
    // and spends on. The recovery-phrase address a registration proves ownership of is
    // not, so an account is granted once and never holds coins its wallet cannot spend.
    if (answer.status < 300 && onAddressLearned && p == QLatin1String("/api/v52/wallet/register-address"))
        announceAddresses(body);
    return answer;
}

void FakeSyncRelay::announceAddresses(const Json &body) const
{
    static const QRegularExpression own(QStringLiteral("\\AZARN1[0-9a-fA-F]{40}\\z"));
    QStringList seen;
    QStringList candidates{text(body, "zarnAddress"), text(body, "publicZarnAddress")};
    if (const auto w = body.find("walletAddresses"); w != body.end() && w->is_object() && w->contains("ZARN"))
        candidates << text(*w, "ZARN");
    for (const QString &c : candidates) {
        const QString address = c.trimmed();
        if (!own.match(address).hasMatch() || seen.contains(address.toLower()))
            continue;
        seen << address.toLower();
        onAddressLearned(address);
    }
}

QString FakeSyncRelay::addressForName(const QString &username) const
{
    const Account *a = account(username);
    if (!a)
        return {};
    const QString zarn = text(a->record, "zarnAddress").trimmed();
    return zarn.isEmpty() ? text(a->record, "publicZarnAddress").trimmed() : zarn;
}

namespace {

Json responseJson(const FakeResponse &r)
{
    return Json{{"status", r.status}, {"body", r.body.toStdString()}};
}

FakeResponse responseFrom(const Json &j)
{
    return FakeResponse::text(QByteArray::fromStdString(j.at("body").get<std::string>()), j.at("status").get<int>(), "application/json");
}

} // namespace

Json FakeSyncRelay::persistentState() const
{
    Json out = Json::object();
    for (const auto &a : m_accounts)
        out["account/" + ss(a.accountId)] = Json{{"accountId", ss(a.accountId)}, {"name", ss(a.name)}, {"record", a.record},
                                                 {"totpSecretBase32", ss(a.totpSecretBase32)}, {"authMode", ss(a.authMode)}};
    for (auto it = m_reservations.begin(); it != m_reservations.end(); ++it)
        out["reservation/" + ss(it.key())] = ss(it.value());
    for (const auto &s : m_sessions)
        out["session/" + ss(s.sessionId)] = Json{{"sessionId", ss(s.sessionId)}, {"accountKey", ss(s.accountKey)}, {"deviceId", ss(s.deviceId)},
                                                 {"accessToken", ss(s.accessToken)}, {"refreshToken", ss(s.refreshToken)},
                                                 {"epoch", s.epoch}, {"revoked", s.revoked}, {"accessExpired", s.accessExpired}};
    for (auto it = m_transferReplies.begin(); it != m_transferReplies.end(); ++it)
        out["transfer/" + ss(it.key())] = responseJson(it.value());
    for (auto it = m_custodyReplies.begin(); it != m_custodyReplies.end(); ++it)
        out["custody/" + ss(it.key())] = responseJson(it.value());
    auto requestJson = [](const Request &r) {
        return Json{{"requestId", ss(r.requestId)}, {"accountId", ss(r.accountId)}, {"origin", ss(r.origin)}, {"status", ss(r.status)}};
    };
    for (const auto &r : m_unlockRequests)
        out["unlock/" + ss(r.requestId)] = requestJson(r);
    for (const auto &r : m_trustRequests)
        out["trustRequest/" + ss(r.requestId)] = requestJson(r);
    for (std::size_t i = 0; i < m_trustCodes.size(); ++i)
        out["trustCode/" + std::to_string(i)] = m_trustCodes[i];
    for (std::size_t i = 0; i < m_qrApprovals.size(); ++i)
        out["qrApproval/" + std::to_string(i)] = m_qrApprovals[i];
    for (const QString &id : m_revokedWebsiteSessions)
        out["revokedWebsite/" + ss(id)] = true;
    out["counters"] = Json{{"counter", m_counter}, {"transfers", m_transfersBooked}, {"custody", m_custodyBooked}};
    return out;
}

void FakeSyncRelay::restoreState(const Json &entries)
{
    m_accounts.clear();
    m_reservations.clear();
    m_sessions.clear();
    m_transferReplies.clear();
    m_custodyReplies.clear();
    m_unlockRequests.clear();
    m_trustRequests.clear();
    m_trustCodes.clear();
    m_qrApprovals.clear();
    m_revokedWebsiteSessions.clear();
    auto requestFrom = [](const Json &v) {
        return Request{text(v, "requestId"), text(v, "accountId"), text(v, "origin"), text(v, "status")};
    };
    // Numbered entries come back in their order (names sort as text: 10 before 2).
    std::map<std::size_t, Json> trustCodes, qrApprovals;
    for (const auto &[name, value] : entries.items()) {
        const QString key = qs(name);
        const QString rest = key.mid(key.indexOf(QLatin1Char('/')) + 1);
        if (key.startsWith(QLatin1String("account/"))) {
            m_accounts.push_back({text(value, "accountId"), text(value, "name"), value.at("record"), text(value, "totpSecretBase32"),
                                  text(value, "authMode")});
        } else if (key.startsWith(QLatin1String("reservation/"))) {
            m_reservations.insert(rest, qs(value.get<std::string>()));
        } else if (key.startsWith(QLatin1String("session/"))) {
            Session s;
            s.sessionId = text(value, "sessionId");
            s.accountKey = text(value, "accountKey");
            s.deviceId = text(value, "deviceId");
            s.accessToken = text(value, "accessToken");
            s.refreshToken = text(value, "refreshToken");
            s.epoch = value.at("epoch").get<qint64>();
            s.revoked = truth(value, "revoked");
            s.accessExpired = truth(value, "accessExpired");
            m_sessions.push_back(s);
        } else if (key.startsWith(QLatin1String("transfer/"))) {
            m_transferReplies.insert(rest, responseFrom(value));
        } else if (key.startsWith(QLatin1String("custody/"))) {
            m_custodyReplies.insert(rest, responseFrom(value));
        } else if (key.startsWith(QLatin1String("unlock/"))) {
            m_unlockRequests.push_back(requestFrom(value));
        } else if (key.startsWith(QLatin1String("trustRequest/"))) {
            m_trustRequests.push_back(requestFrom(value));
        } else if (key.startsWith(QLatin1String("trustCode/"))) {
            trustCodes[rest.toULongLong()] = value;
        } else if (key.startsWith(QLatin1String("qrApproval/"))) {
            qrApprovals[rest.toULongLong()] = value;
        } else if (key.startsWith(QLatin1String("revokedWebsite/"))) {
            m_revokedWebsiteSessions.insert(rest);
        } else if (key == QLatin1String("counters")) {
            m_counter = value.at("counter").get<int>();
            m_transfersBooked = value.at("transfers").get<int>();
            m_custodyBooked = value.at("custody").get<int>();
        }
    }
    for (const auto &[n, v] : trustCodes)
        m_trustCodes.push_back(v);
    for (const auto &[n, v] : qrApprovals)
        m_qrApprovals.push_back(v);
}

// ---- accounts ----

FakeResponse FakeSyncRelay::available(const RecordedRequest &request)
{
    const QString name = normalizeName(query(request, "username"));
    if (name.isEmpty())
        return error(400, "error", "USERNAME_REQUIRED");
    const bool taken = findAccount(name) || m_reservations.contains(name);
    return reply(Json{{"ok", true}, {"available", !taken}});
}

FakeResponse FakeSyncRelay::salt(const RecordedRequest &request)
{
    const Account *a = findAccount(normalizeName(query(request, "username")));
    if (!a)
        return error(404, "error", "ACCOUNT_NOT_FOUND");
    return reply(Json{{"ok", true}, {"passwordSaltB64", ss(text(a->record, "passwordSaltB64"))}});
}

FakeResponse FakeSyncRelay::reserve(const Json &body)
{
    const QString accountId = text(body, "accountId").trimmed();
    const QString name = normalizeName(text(body, "username"));
    if (accountId.isEmpty() || name.isEmpty())
        return error(400, "error", "INVALID_INPUT");
    const Account *existing = findAccount(name);
    if ((existing && existing->accountId != accountId) || (m_reservations.contains(name) && m_reservations.value(name) != accountId))
        return error(409, "error", "USERNAME_TAKEN");
    m_reservations.insert(name, accountId);
    return reply(Json{{"ok", true}, {"reserved", true}});
}

FakeResponse FakeSyncRelay::registerAccount(const Json &body)
{
    const QString accountId = text(body, "accountId").trimmed();
    const QString name = normalizeName(text(body, "username"));
    if (accountId.isEmpty() || name.isEmpty() || text(body, "passwordSaltB64").isEmpty() || text(body, "passwordVerifierB64").isEmpty())
        return error(400, "error", "INVALID_INPUT");
    if (text(body, "passwordVerifierB64") == QLatin1String(kOwnershipOnly))
        return error(400, "error", "PASSWORD_VERIFIER_REQUIRED");
    const Account *existing = findAccount(name);
    if ((existing && existing->accountId != accountId) || (m_reservations.contains(name) && m_reservations.value(name) != accountId))
        return error(409, "error", "USERNAME_TAKEN");
    Json record = body;
    record.erase("serverTotpSecretBase32");
    Account account{accountId, name, record, text(body, "serverTotpSecretBase32")};
    if (Account *same = findById(accountId))
        *same = account;
    else
        m_accounts.push_back(account);
    m_reservations.insert(name, accountId);
    return reply(Json{{"ok", true}, {"accountId", ss(accountId)}}, 201);
}

FakeResponse FakeSyncRelay::verify(const Json &body)
{
    const Account *a = findAccount(normalizeName(text(body, "username")));
    const QString given = text(body, "passwordVerifierB64");
    // An ownership proof is no password: such accounts never sign in by verifier.
    if (!a || given.isEmpty() || given == QLatin1String(kOwnershipOnly) || a->authMode == QLatin1String(kOwnershipOnly)
        || text(a->record, "passwordVerifierB64") != given)
        return error(401, "error", "INVALID_CREDENTIALS");
    return reply(Json{{"ok", true}, {"account", a->record}});
}

FakeResponse FakeSyncRelay::challenge(const Json &body)
{
    const QString accountId = text(body, "accountId").trimmed();
    const QString username = text(body, "username").trimmed();
    const QString publicKeyHex = text(body, "publicKeyHex").trimmed().toLower();
    if (accountId.isEmpty() || normalizeName(username).isEmpty() || publicKeyHex.size() != 64)
        return error(400, "error", "INVALID_INPUT");
    const QString id = QStringLiteral("ch_") + QString::number(++m_counter);
    const QString nonce = randomHex(m_counter * 31 + 7);
    m_challenges.insert(id, {accountId, username, publicKeyHex, nonce});
    return reply(Json{{"ok", true}, {"challengeId", ss(id)}, {"nonce", ss(nonce)}});
}

FakeResponse FakeSyncRelay::reconcile(const Json &body)
{
    const QString id = text(body, "challengeId");
    if (!m_challenges.contains(id))
        return error(400, "error", "CHALLENGE_UNKNOWN");
    const Challenge c = m_challenges.take(id); // one use
    const QString accountId = text(body, "accountId").trimmed();
    const QString name = normalizeName(text(body, "username"));
    const QString publicKeyHex = text(body, "publicKeyHex").trimmed().toLower();
    const QString address = text(body, "publicZarnAddress").trimmed();
    const QString mode = text(body, "authMode");
    const QString saltB64 = text(body, "passwordSaltB64");
    const QString verifier = text(body, "passwordVerifierB64");
    if (accountId != c.accountId || name != normalizeName(c.username) || publicKeyHex != c.publicKeyHex)
        return error(400, "error", "CHALLENGE_MISMATCH");
    QString derived;
    try {
        derived = ZarnAddressEngine::addressFromPublicKeyHex(publicKeyHex);
    } catch (...) {
        return error(400, "error", "INVALID_PUBLIC_KEY");
    }
    if (derived != address)
        return error(400, "error", "ADDRESS_MISMATCH");
    const bool ownershipOnly = mode == QLatin1String(kOwnershipOnly);
    if (ownershipOnly ? (verifier != QLatin1String(kOwnershipOnly) || !saltB64.isEmpty())
                      : (mode != QLatin1String("PASSWORD_AND_ED25519") || saltB64.isEmpty() || verifier.isEmpty()
                         || verifier == QLatin1String(kOwnershipOnly)))
        return error(400, "error", "AUTH_MODE_MISMATCH");
    const QString label = legacyOwnershipLabel.isEmpty() ? RelayConfiguration::current().legacyOwnershipLabel : legacyOwnershipLabel;
    const QString signedText = label + QStringList{id, c.nonce, accountId, name, address, verifier}.join(QLatin1Char('|'));
    if (!verifyEd25519(publicKeyHex, text(body, "signatureHex"), signedText.toUtf8()))
        return error(401, "error", "INVALID_OWNERSHIP_SIGNATURE");
    const Account *existing = findAccount(name);
    if (existing && existing->accountId != accountId)
        return error(409, "error", "USERNAME_TAKEN");
    // An account the relay already holds gets new credentials and keeps the rest: the
    // authenticator secret sessions are checked against, registered addresses and
    // synced state. Only the encrypted copy of the secret goes: its key came from the
    // old salt.
    Account *same = findById(accountId);
    Json record = same ? same->record : Json::object();
    record["accountId"] = ss(accountId);
    record["username"] = ss(text(body, "username").trimmed());
    record["passwordSaltB64"] = ss(saltB64);
    // No password verifier is ever kept for an ownership-only account.
    record["passwordVerifierB64"] = ownershipOnly ? "" : ss(verifier);
    record["encryptedTotpBlobJson"] = "";
    record["publicZarnAddress"] = ss(address);
    if (!record.contains("balances"))
        record["balances"] = defaultBalances();
    if (!record.contains("settings"))
        record["settings"] = Json{{"easyMode", true}};
    Account account{accountId, name, record, same ? same->totpSecretBase32 : QString(),
                    ownershipOnly ? QString::fromLatin1(kOwnershipOnly) : QStringLiteral("PASSWORD")};
    if (same)
        *same = account;
    else
        m_accounts.push_back(account);
    m_reservations.insert(name, accountId);
    return reply(Json{{"ok", true}, {"status", ownershipOnly ? "RECONCILED_OWNERSHIP_ONLY" : "RECONCILED_WITH_PASSWORD"}}, 201);
}

FakeResponse FakeSyncRelay::getState(const RecordedRequest &request)
{
    const Account *a = findById(query(request, "accountId"));
    const QString username = query(request, "username");
    if (!a || (!username.isEmpty() && normalizeName(username) != a->name))
        return error(404, "error", "ACCOUNT_NOT_FOUND");
    return reply(Json{{"ok", true}, {"account", a->record}});
}

FakeResponse FakeSyncRelay::postState(const Json &body)
{
    Account *a = findById(text(body, "accountId"));
    if (!a)
        return error(404, "error", "ACCOUNT_NOT_FOUND");
    for (const char *key : {"zarnAddress", "walletAddresses", "balances", "lockedBalances", "vaultBalances", "vaultHistory", "openOrders",
                            "activities", "settings", "updatedAtEpochSec"})
        if (body.contains(key))
            a->record[key] = body[key];
    return reply(Json{{"ok", true}});
}

FakeResponse FakeSyncRelay::registerAddress(const Json &body)
{
    Account *a = findById(text(body, "accountId"));
    if (!a)
        return error(404, "error", "ACCOUNT_NOT_FOUND");
    int registered = 0;
    if (body.contains("zarnAddress")) {
        a->record["zarnAddress"] = body["zarnAddress"];
        ++registered;
    }
    if (const auto w = body.find("walletAddresses"); w != body.end() && w->is_object()) {
        for (const auto &[coin, value] : w->items()) {
            a->record["walletAddresses"][coin] = value;
            ++registered;
        }
    }
    return reply(Json{{"ok", true}, {"registered", registered}});
}

FakeResponse FakeSyncRelay::identity() const
{
    return reply(Json{{"ok", true}, {"mainnetBlocked", mainnetBlocked}, {"networkId", ss(networkId)}, {"genesisHash", ss(effectiveGenesis())}});
}

FakeResponse FakeSyncRelay::directory() const
{
    Json list = Json::array();
    for (const auto &a : m_accounts) {
        const QString address = text(a.record, "zarnAddress").isEmpty() ? text(a.record, "publicZarnAddress") : text(a.record, "zarnAddress");
        if (address.isEmpty())
            continue;
        list.push_back(Json{{"zarnAddress", ss(address)}, {"accountId", ss(a.accountId)}, {"username", ss(text(a.record, "username"))}});
    }
    return reply(Json{{"ok", true}, {"addresses", list}});
}

// ---- server ledger ----

FakeResponse FakeSyncRelay::transfer(const Json &body)
{
    const QString key = text(body, "idempotencyKey");
    if (key.isEmpty())
        return error(400, "error_code", "IDEMPOTENCY_KEY_REQUIRED");
    // A repeated key is answered with the first answer and booked nothing.
    if (m_transferReplies.contains(key))
        return m_transferReplies.value(key);
    auto remember = [&](FakeResponse r) {
        m_transferReplies.insert(key, r);
        return r;
    };
    if (text(body, "networkId").trimmed().toLower() != networkId || text(body, "genesisHash").trimmed().toLower() != effectiveGenesis())
        return remember(error(400, "error_code", "GENESIS_MISMATCH_FORBIDDEN"));
    Account *sender = findById(text(body, "accountId"));
    if (!sender)
        return remember(error(404, "error_code", "ACCOUNT_NOT_FOUND"));
    const QString to = text(body, "to").trimmed();
    Account *recipient = findAccount(normalizeName(to));
    if (!recipient)
        recipient = findByAddress(to);
    if (!recipient)
        return remember(error(404, "error_code", "RECIPIENT_NOT_FOUND_ON_TESTNET"));
    if (recipient == sender)
        return remember(error(400, "error_code", "SELF_TRANSFER_FORBIDDEN"));
    const std::string coin = ss(text(body, "coin").trimmed().toUpper());
    const double amount = number(body, "amount");
    const double available = number(sender->record["balances"], coin.c_str())
        - (sender->record.contains("lockedBalances") ? number(sender->record["lockedBalances"], coin.c_str()) : 0.0);
    if (!(amount > 0) || !std::isfinite(amount))
        return remember(error(400, "error_code", "INVALID_AMOUNT"));
    if (amount > available + 1e-12)
        return remember(error(400, "error_code", "INSUFFICIENT_AVAILABLE_BALANCE"));
    sender->record["balances"][coin] = number(sender->record["balances"], coin.c_str()) - amount;
    recipient->record["balances"][coin] = number(recipient->record["balances"], coin.c_str()) + amount;
    ++m_transfersBooked;
    Json ok = Json::object();
    ok["ok"] = true;
    ok["txId"] = ss(QStringLiteral("rtx_") + QString::number(m_transfersBooked));
    ok["remainingAvailable"] = available - amount;
    ok["recipientUsername"] = ss(text(recipient->record, "username"));
    ok["fee"] = 0.0;
    return remember(reply(ok));
}

FakeResponse FakeSyncRelay::cancelOrder(const Json &body)
{
    Account *a = findById(text(body, "accountId"));
    if (!a)
        return error(404, "error_code", "ACCOUNT_NOT_FOUND");
    const QString orderId = text(body, "orderId");
    Json &orders = a->record["openOrders"];
    if (orders.is_array()) {
        for (auto it = orders.begin(); it != orders.end(); ++it) {
            if (it->is_object() && text(*it, "orderId") == orderId) {
                // The cancelled order's locked amount becomes available again.
                const std::string asset = text(*it, "lockedAsset").toStdString();
                Json &locked = a->record["lockedBalances"];
                if (!asset.empty() && locked.is_object() && locked.contains(asset) && locked[asset].is_number())
                    locked[asset] = std::max(0.0, locked[asset].get<double>() - number(*it, "lockedAmount"));
                orders.erase(it);
                return reply(Json{{"ok", true}, {"orderId", ss(orderId)}, {"status", "CANCELLED"}});
            }
        }
    }
    return error(404, "error_code", "ORDER_NOT_FOUND");
}

FakeResponse FakeSyncRelay::unlockRequests(const RecordedRequest &request) const
{
    expireUnlockRequests();
    const QString accountId = query(request, "accountId");
    const qint64 now = Platform::clock().nowUtcMs();
    Json pending = Json::array(), history = Json::array(), all = Json::array();
    for (const auto &r : m_unlockRequests) {
        if (r.accountId != accountId)
            continue;
        const bool open = r.status == QLatin1String("PENDING_MOBILE_APPROVAL");
        Json item{{"requestId", ss(r.requestId)}, {"scope", ss(r.scope)}, {"status", ss(r.status)}, {"origin", ss(r.origin)},
                  {"deviceLabel", ss(r.deviceLabel)}};
        if (!r.operationSummary.isEmpty())
            item["operationSummary"] = ss(r.operationSummary);
        if (open)
            item["remainingSeconds"] = double(r.expiresAtMs - now) / 1000.0;
        (open ? pending : history).push_back(item);
        all.push_back(item);
    }
    return reply(Json{{"ok", true}, {"pendingCount", pending.size()}, {"pending", pending}, {"history", history}, {"all", all}});
}

FakeResponse FakeSyncRelay::unlockRespond(const Json &body)
{
    expireUnlockRequests();
    for (auto &r : m_unlockRequests) {
        if (r.requestId != text(body, "requestId") || r.accountId != text(body, "accountId"))
            continue;
        if (r.status == QLatin1String("EXPIRED"))
            return error(410, "error_code", "VAULT_UNLOCK_REQUEST_EXPIRED");
        if (r.status != QLatin1String("PENDING_MOBILE_APPROVAL"))
            return error(409, "error_code", "REQUEST_ALREADY_ANSWERED");
        const bool approved = truth(body, "approved");
        if (approved && !truth(body, "authenticatorOrBiometricVerified"))
            return error(403, "error_code", "SECOND_FACTOR_REQUIRED");
        r.status = approved ? QStringLiteral("APPROVED") : QStringLiteral("REJECTED");
        return reply(Json{{"ok", true}, {"requestId", ss(r.requestId)}, {"status", ss(r.status)}});
    }
    return error(404, "error_code", "REQUEST_NOT_FOUND");
}

FakeResponse FakeSyncRelay::custody(const Json &body, bool withdraw)
{
    const QString key = text(body, "idempotencyKey");
    if (key.isEmpty())
        return error(400, "error_code", "IDEMPOTENCY_KEY_REQUIRED");
    if (m_custodyReplies.contains(key))
        return m_custodyReplies.value(key);
    Account *a = findById(text(body, "accountId"));
    if (!a)
        return error(404, "error_code", "ACCOUNT_NOT_FOUND");
    if (!truth(body, "explicitVaultApproval") || text(body, "zarnTrustBindingDigest").trimmed().isEmpty())
        return error(403, "error_code", "VAULT_APPROVAL_REQUIRED");
    if (withdraw && (!truth(body, "dualApprovalVerified") || text(body, "recipient").trimmed().isEmpty()))
        return error(403, "error_code", "DUAL_APPROVAL_REQUIRED");
    const std::string symbol = ss(text(body, "symbol").toUpper());
    const double amount = number(body, "amount");
    Json &from = a->record[withdraw ? "vaultBalances" : "balances"];
    Json &to = a->record[withdraw ? "balances" : "vaultBalances"];
    if (!from.is_object())
        from = Json::object();
    if (!to.is_object())
        to = Json::object();
    if (!(amount > 0) || amount > number(from, symbol.c_str()) + 1e-12)
        return error(400, "error_code", "INSUFFICIENT_AVAILABLE_BALANCE");
    from[symbol] = number(from, symbol.c_str()) - amount;
    to[symbol] = number(to, symbol.c_str()) + amount;
    ++m_custodyBooked;
    FakeResponse r = reply(Json{{"ok", true},
                                {"symbol", symbol},
                                {"vaultBalance", number(a->record["vaultBalances"], symbol.c_str())},
                                {"available", number(a->record["balances"], symbol.c_str())}});
    m_custodyReplies.insert(key, r);
    return r;
}

FakeResponse FakeSyncRelay::trustRegister(const Json &body)
{
    if (text(body, "accountId").isEmpty() || text(body, "code").size() != 6)
        return error(400, "error_code", "INVALID_TRUST_CODE");
    m_trustCodes.push_back(body);
    return reply(Json{{"ok", true}});
}

FakeResponse FakeSyncRelay::trustPending(const RecordedRequest &request) const
{
    Json pending = Json::array();
    for (const auto &r : m_trustRequests)
        if (r.accountId == query(request, "accountId") && r.status == QLatin1String("PENDING"))
            pending.push_back(Json{{"requestId", ss(r.requestId)}, {"origin", ss(r.origin)}});
    return reply(Json{{"ok", true}, {"pending", pending}});
}

FakeResponse FakeSyncRelay::trustApprove(const Json &body)
{
    for (auto &r : m_trustRequests) {
        if (r.requestId == text(body, "requestId") && r.accountId == text(body, "accountId")) {
            r.status = truth(body, "approved") ? QStringLiteral("APPROVED") : QStringLiteral("DENIED");
            return reply(Json{{"ok", true}, {"status", ss(r.status)}});
        }
    }
    return error(404, "error_code", "REQUEST_NOT_FOUND");
}

FakeResponse FakeSyncRelay::qrApprove(const Json &body)
{
    for (const char *key : {"pairingId", "sessionId", "accountId", "encryptedTrustEnvelopeJson"})
        if (text(body, key).trimmed().isEmpty())
            return error(400, "error_code", "INVALID_QR_APPROVAL");
    // The website reads the envelope as the wallet wrote it: text, not a nested object.
    if (!body.at("encryptedTrustEnvelopeJson").is_string())
        return error(400, "error_code", "INVALID_QR_APPROVAL");
    m_qrApprovals.push_back(body);
    return reply(Json{{"ok", true}});
}

FakeResponse FakeSyncRelay::devicesRevoke(const Json &body)
{
    const QString id = text(body, "sessionId").trimmed();
    if (id.isEmpty())
        return error(400, "error_code", "SESSION_ID_REQUIRED");
    m_revokedWebsiteSessions.insert(id);
    return reply(Json{{"ok", true}});
}

// ---- device sessions ----

FakeResponse FakeSyncRelay::establish(const Json &body)
{
    auto refuse = [](int status, const char *code, const char *message) {
        return reply(Json{{"ok", false}, {"errorCode", code}, {"message", message}}, status);
    };
    const QString key = normalizeName(text(body, "accountId"));
    const QString deviceId = text(body, "deviceId");
    Account *a = findByKey(key);
    if (!a)
        return refuse(404, "ACCOUNT_NOT_FOUND", "Hesap bulunamadı.");
    if (deviceId.isEmpty())
        return refuse(400, "DEVICE_ID_REQUIRED", "Cihaz kimliği gerekli.");
    const QString verifier = text(body, "passwordVerifierB64");
    if (verifier.isEmpty() || verifier == QLatin1String(kOwnershipOnly) || a->authMode == QLatin1String(kOwnershipOnly)
        || verifier != text(a->record, "passwordVerifierB64"))
        return refuse(401, "PASSWORD_VERIFIER_REJECTED", "Kullanıcı adı veya şifre yanlış.");
    if (!a->totpSecretBase32.isEmpty()) {
        const QString code = text(body, "totpCode").trimmed();
        const qint64 now = Platform::clock().nowUtc().toSecsSinceEpoch();
        bool matched = false;
        for (qint64 drift : {-30, 0, 30})
            matched = matched || (!code.isEmpty() && code == totpCode(a->totpSecretBase32, now + drift));
        if (!matched)
            return refuse(401, "TOTP_CODE_REJECTED", "Authenticator kodu geçersiz.");
    }
    qint64 epoch = 0;
    for (auto &s : m_sessions) {
        if (s.accountKey != key)
            continue;
        epoch = std::max(epoch, s.epoch);
        s.revoked = true; // one active device per account
    }
    Session session;
    const int n = ++m_counter;
    session.sessionId = QStringLiteral("sess_") + QString::number(n);
    session.accountKey = key;
    session.deviceId = deviceId;
    session.accessToken = QStringLiteral("at_") + QString::number(n) + QLatin1Char('_') + randomHex(n);
    session.refreshToken = QStringLiteral("rt_") + QString::number(n) + QLatin1Char('_') + randomHex(n + 1);
    session.epoch = epoch + 1;
    m_sessions.push_back(session);
    return reply(Json{{"ok", true},
                      {"sessionId", ss(session.sessionId)},
                      {"accessToken", ss(session.accessToken)},
                      {"refreshToken", ss(session.refreshToken)},
                      {"sessionEpoch", session.epoch}});
}

FakeResponse FakeSyncRelay::validate(const Json &body)
{
    Session *s = findSession(text(body, "sessionId"));
    if (!s || s->accountKey != normalizeName(text(body, "accountId")) || s->deviceId != text(body, "deviceId"))
        return reply(Json{{"active", false}, {"code", "SESSION_NOT_FOUND"}, {"revoked", true}}, 401);
    if (s->revoked)
        return reply(Json{{"active", false},
                          {"code", "SESSION_REVOKED_BY_NEW_DEVICE"},
                          {"revoked", true},
                          {"securityNotice", ss(revocationNotice)}},
                     401);
    if (s->accessExpired || s->accessToken != text(body, "accessToken"))
        return reply(Json{{"active", false}, {"code", "ACCESS_TOKEN_EXPIRED"}, {"revoked", false}}, 401);
    return reply(Json{{"active", true}, {"sessionEpoch", s->epoch}, {"action", ss(text(body, "action"))}});
}

FakeResponse FakeSyncRelay::refresh(const Json &body)
{
    Session *s = findSession(text(body, "sessionId"));
    if (!s || s->accountKey != normalizeName(text(body, "accountId")) || s->deviceId != text(body, "deviceId") || s->revoked)
        return reply(Json{{"ok", false}, {"code", "REFRESH_TOKEN_REVOKED"}, {"securityNotice", ss(revocationNotice)}}, 401);
    if (s->refreshToken != text(body, "refreshToken"))
        return reply(Json{{"ok", false}, {"code", "REFRESH_TOKEN_INVALID"}}, 401);
    const int n = ++m_counter;
    s->accessToken = QStringLiteral("at_") + QString::number(n) + QLatin1Char('_') + randomHex(n);
    s->accessExpired = false;
    return reply(Json{{"ok", true}, {"accessToken", ss(s->accessToken)}});
}

} // namespace zarn::test
