/*
 * Serves the account relay's HTTP API from memory: registration and sign-in data, synced account
 * state, transfers, vault custody, and unlock and trust requests. handle() tries scripted routes
 * first, then the GET calls, then a table of POST handlers that receive an already parsed JSON
 * object. Handlers look an account up in m_accounts, edit its JSON record in place and pass the
 * name of each changed entry to touch(). Transfers and custody moves keep their answers by
 * idempotency key, and a reconciliation works only with a challenge issued before it.
 */
#include "devnet/services/fake_sync_relay.h"
#include "devnet/services/fake_sync_relay_support.h"
#include "devnet/services/own_chain_address.h"

#include "accounts/relay/relay_configuration.h"
#include "chain/node/node_configuration.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/address_engine.h"

#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zarn::test {

using Json = FakeSyncRelay::Json;
using namespace relay;

namespace {

// Requests come from outside the process when the devnet serves them.
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

// Malformed input gives false, like a wrong signature, so callers need only one refusal path.
bool verifyEd25519(const QString &publicKeyHex, const QString &signatureHex, const QByteArray &message)
{
    const QByteArray pub = QByteArray::fromHex(publicKeyHex.toLatin1());
    const QByteArray sig = QByteArray::fromHex(signatureHex.toLatin1());
    // The sizes are checked after decoding because fromHex skips characters that are not hex
    // digits. The calls below read a fixed 32 and 64 bytes, so shorter buffers must not reach
    // them.
    if (pub.size() != 32 || sig.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(pub.constData()), 32), &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest type stays null and the whole message is
    // verified in one call.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a valid signature; OpenSSL reports a mismatch as 0 and may report other errors
    // as other values, so the result must not be tested as a plain truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.constData()), 64,
                            reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())) == 1;
}

// An account's own-chain addresses become grants' recipients and mining payouts, whose
// records repeat them: the one own-chain form, or empty.
bool ownChainAddress(const QString &text) { return isOwnChainAddress(text); }

// Gives the refusal to send, or none when the body may be used. Null and empty text count as no
// address and pass, while a number or an object is refused. Handlers call it before they edit a
// record, so a refused body leaves the account as it was.
std::optional<FakeResponse> refuseMalformedAddresses(const Json &body)
{
    const auto malformed = [](const Json &v) {
        if (v.is_null())
            return false;
        if (!v.is_string())
            return true;
        const QString address = qs(v.get<std::string>());
        return !address.isEmpty() && !ownChainAddress(address);
    };
    for (const char *key : {"zarnAddress", "publicZarnAddress"})
        if (const auto it = body.find(key); it != body.end() && malformed(*it))
            return error(400, "INVALID_ZARN_ADDRESS");
    // Only the ZARN entry is checked; addresses of other coins are stored without a check of their
    // form.
    if (const auto w = body.find("walletAddresses"); w != body.end() && w->is_object())
        if (const auto z = w->find("ZARN"); z != w->end() && malformed(*z))
            return error(400, "INVALID_ZARN_ADDRESS");
    return std::nullopt;
}

// Starting balances for an account that has none when it is reconciled. A plain registration does
// not use them and keeps whatever its body brought.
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
    // Drops a combining dot that composing left on its own, so it cannot make two otherwise equal
    // names differ.
    s.remove(QChar(0x0307));
    return s.toLower();
}

// A hash set by the test wins over the pinned one; identity() reports this value and transfer()
// demands it.
QString FakeSyncRelay::effectiveGenesis() const
{
    return genesisHash.isEmpty() ? NodeConfiguration::current().pinnedGenesisHash : genesisHash;
}

// Compares with the stored normalized name, so callers pass the result of normalizeName. An empty
// name finds nothing, even if an account had an empty one.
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

// Takes either a name or an account id, and a name wins when both would match. The id is compared
// in normalized form, the same form the session checks accept.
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

// Looks through both address members and the addresses of all coins in walletAddresses, ignoring
// case and outer spaces. When two accounts hold the same address, the first in the list is
// returned.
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
    // The cast only reuses the non-const lookup, which changes nothing; the result is const again
    // for the caller.
    return const_cast<FakeSyncRelay *>(this)->findAccount(normalizeName(username));
}

const FakeSyncRelay::Account *FakeSyncRelay::accountById(const QString &accountId) const
{
    return const_cast<FakeSyncRelay *>(this)->findById(accountId);
}

double FakeSyncRelay::balance(const QString &accountId, const QString &coin) const
{
    const Account *a = accountById(accountId);
    // An unknown account or a record without balances reads as 0. The contains() test must come
    // first, because operator[] on a const JSON object may not be used with a missing key.
    return a && a->record.contains("balances") ? number(a->record["balances"], coin.toStdString().c_str()) : 0.0;
}

double FakeSyncRelay::vaultBalance(const QString &accountId, const QString &coin) const
{
    const Account *a = accountById(accountId);
    return a && a->record.contains("vaultBalances") ? number(a->record["vaultBalances"], coin.toStdString().c_str()) : 0.0;
}

void FakeSyncRelay::setBalance(const QString &accountId, const QString &coin, double amount)
{
    // An unknown account is ignored without an error, and no entry is marked as changed.
    if (Account *a = findById(accountId)) {
        a->record["balances"][ss(coin)] = amount;
        touchAccount(accountId);
    }
}

void FakeSyncRelay::addVaultUnlockRequest(const QString &accountId, const QString &requestId, const QString &origin)
{
    addVaultUnlockRequest(accountId, requestId, origin, VaultUnlockRequestSpec());
}

void FakeSyncRelay::addVaultUnlockRequest(const QString &accountId, const QString &requestId, const QString &origin,
                                          VaultUnlockRequestSpec spec)
{
    // The lifetime becomes a fixed deadline on the platform's UTC clock, so expiry follows that
    // clock and not the number of calls made.
    m_unlockRequests.push_back({requestId, accountId, origin, QStringLiteral("PENDING_MOBILE_APPROVAL"), spec.scope,
                                spec.deviceLabel, spec.operationSummary, Platform::clock().nowUtcMs() + spec.lifetimeMs});
    touch("unlock/" + ss(requestId));
}

// Expiry has no timer: looking up, listing or answering unlock requests calls this first, so that
// none of them sees an overdue request as open. It is const because const readers need it,
// although it updates statuses.
void FakeSyncRelay::expireUnlockRequests() const
{
    const qint64 now = Platform::clock().nowUtcMs();
    // The deadline itself already counts as expired: a request that ends at 5000 is open at 4999
    // and closed at 5000. Answered requests keep their status.
    for (auto &r : m_unlockRequests)
        if (r.status == QLatin1String("PENDING_MOBILE_APPROVAL") && now >= r.expiresAtMs) {
            r.status = QStringLiteral("EXPIRED");
            touch("unlock/" + ss(r.requestId));
        }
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
    touch("trustRequest/" + ss(requestId));
}

const FakeSyncRelay::Request *FakeSyncRelay::trustCodeRequest(const QString &requestId) const
{
    for (const auto &r : m_trustRequests)
        if (r.requestId == requestId)
            return &r;
    return nullptr;
}

// The order of the checks decides which error a caller sees: method, content type, body, and only
// then the path. A POST to an unknown path with a broken body therefore gets 400 and not 404.
FakeResponse FakeSyncRelay::handle(const RecordedRequest &request)
{
    // A route registered on the base server goes before the relay's own answer, which lets a test
    // replace a single call, /health included.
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
        return error(404, "NOT_FOUND");
    }
    if (request.method != "POST")
        return error(405, "METHOD_NOT_ALLOWED");
    // Searching within the header accepts parameters after the type, such as "application/json;
    // charset=utf-8".
    if (!request.header("content-type").toLower().contains("application/json"))
        return error(415, "JSON_BODY_REQUIRED");
    const Json body = parseBoundedJson<Json>(request.body, kMaxRequestBytes);
    // Handlers search the body by member name and rely on it being an object, so arrays, plain
    // values and failed parses stop here.
    if (!body.is_object())
        return error(400, "INVALID_JSON_BODY");
    // The table holds member functions with one shared signature. The two custody paths need an
    // extra direction flag and are therefore matched separately below.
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
        return error(404, "NOT_FOUND");
    // The lookup result is an iterator: one star reads the member pointer from it, and the
    // arrow-star calls that member on this relay.
    FakeResponse answer = (this->**handler)(body);
    // Only the address a wallet registers as its own is announced: the one it receives
    // and spends on. The recovery-phrase address a registration proves ownership of is
    // not, so an account is granted once and never holds coins its wallet cannot spend.
    if (answer.status < 300 && onAddressLearned && p == QLatin1String("/api/v52/wallet/register-address"))
        announceAddresses(body);
    return answer;
}

// Calls onAddressLearned at once, so the caller must have checked that it is set. A wallet often
// sends one address in several members; the seen list reports it once per request, and text that
// is not an own-chain address is skipped.
void FakeSyncRelay::announceAddresses(const Json &body) const
{
    QStringList seen;
    QStringList candidates{text(body, "zarnAddress"), text(body, "publicZarnAddress")};
    if (const auto w = body.find("walletAddresses"); w != body.end() && w->is_object() && w->contains("ZARN"))
        candidates << text(*w, "ZARN");
    for (const QString &address : candidates) {
        if (!ownChainAddress(address) || seen.contains(address))
            continue;
        seen << address;
        onAddressLearned(address);
    }
}

// Prefers zarnAddress and falls back to publicZarnAddress when the first is missing or malformed.
// An unknown name, or an account with neither, gives an empty string.
QString FakeSyncRelay::addressForName(const QString &username) const
{
    const Account *a = account(username);
    if (!a)
        return {};
    // Only an own-chain address: it becomes a recipient or a payout (an older folder's
    // record may hold anything here).
    for (const char *key : {"zarnAddress", "publicZarnAddress"}) {
        const QString address = text(a->record, key);
        if (ownChainAddress(address))
            return address;
    }
    return {};
}

// ---- accounts ----

FakeResponse FakeSyncRelay::available(const RecordedRequest &request)
{
    const QString name = normalizeName(query(request, "username"));
    if (name.isEmpty())
        return error(400, "USERNAME_REQUIRED");
    // A reservation makes a name unavailable even to the account that made it, since this call
    // carries no account id to compare.
    const bool taken = findAccount(name) || m_reservations.contains(name);
    return reply(Json{{"ok", true}, {"available", !taken}});
}

FakeResponse FakeSyncRelay::salt(const RecordedRequest &request)
{
    const Account *a = findAccount(normalizeName(query(request, "username")));
    if (!a)
        return error(404, "ACCOUNT_NOT_FOUND");
    return reply(Json{{"ok", true}, {"passwordSaltB64", ss(text(a->record, "passwordSaltB64"))}});
}

FakeResponse FakeSyncRelay::reserve(const Json &body)
{
    const QString accountId = text(body, "accountId").trimmed();
    const QString name = normalizeName(text(body, "username"));
    if (accountId.isEmpty() || name.isEmpty())
        return error(400, "INVALID_INPUT");
    const Account *existing = findAccount(name);
    // A name may be held by an account or by a reservation, so both are compared with the asking
    // id. The same account may reserve its name again; another one gets 409.
    if ((existing && existing->accountId != accountId) || (m_reservations.contains(name) && m_reservations.value(name) != accountId))
        return error(409, "USERNAME_TAKEN");
    m_reservations.insert(name, accountId);
    touch("reservation/" + ss(name));
    return reply(Json{{"ok", true}, {"reserved", true}});
}

FakeResponse FakeSyncRelay::registerAccount(const Json &body)
{
    const QString accountId = text(body, "accountId").trimmed();
    const QString name = normalizeName(text(body, "username"));
    if (accountId.isEmpty() || name.isEmpty() || text(body, "passwordSaltB64").isEmpty() || text(body, "passwordVerifierB64").isEmpty())
        return error(400, "INVALID_INPUT");
    // This word marks accounts without a password, and verify() refuses it as a verifier, so an
    // account registered with it could not sign in.
    if (text(body, "passwordVerifierB64") == QLatin1String(kOwnershipOnly))
        return error(400, "PASSWORD_VERIFIER_REQUIRED");
    if (auto refused = refuseMalformedAddresses(body))
        return *refused;
    const Account *existing = findAccount(name);
    if ((existing && existing->accountId != accountId) || (m_reservations.contains(name) && m_reservations.value(name) != accountId))
        return error(409, "USERNAME_TAKEN");
    // A registration creates an account; it never replaces one. New credentials for an
    // account it holds come only with its owner's key (reconcile-legacy).
    if (findById(accountId))
        return error(409, "ACCOUNT_EXISTS");
    // The authenticator secret is taken out of the record and kept beside it, because verify() and
    // a state request with a session return the record whole.
    Json record = body;
    record.erase("serverTotpSecretBase32");
    m_accounts.push_back(Account{accountId, name, record, text(body, "serverTotpSecretBase32")});
    // The reservation is written even if none was made before, so later name checks find the same
    // owner in both places.
    m_reservations.insert(name, accountId);
    touchAccount(accountId);
    touch("reservation/" + ss(name));
    return reply(Json{{"ok", true}, {"accountId", ss(accountId)}}, 201);
}

FakeResponse FakeSyncRelay::verify(const Json &body)
{
    const Account *a = findAccount(normalizeName(text(body, "username")));
    const QString given = text(body, "passwordVerifierB64");
    // An ownership proof is no password: such accounts never sign in by verifier.
    if (!a || given.isEmpty() || given == QLatin1String(kOwnershipOnly) || a->authMode == QLatin1String(kOwnershipOnly)
        || text(a->record, "passwordVerifierB64") != given)
        return error(401, "INVALID_CREDENTIALS");
    return reply(Json{{"ok", true}, {"account", a->record}});
}

// Issues the nonce that reconcile() expects to be signed, tied to this account, name and key. The
// values are stored with it so that the second call cannot switch to others.
FakeResponse FakeSyncRelay::challenge(const Json &body)
{
    const QString accountId = text(body, "accountId").trimmed();
    const QString username = text(body, "username").trimmed();
    const QString publicKeyHex = text(body, "publicKeyHex").trimmed().toLower();
    // Only the length of the key text is checked here; reconcile() finds out whether an address
    // can be derived from it.
    if (accountId.isEmpty() || normalizeName(username).isEmpty() || publicKeyHex.size() != 64)
        return error(400, "INVALID_INPUT");
    // Ages are measured on the monotonic clock, so setting the wall clock neither ends nor
    // prolongs a challenge. One whose age equals the lifetime exactly is still kept.
    const qint64 now = Platform::clock().monotonicMs();
    for (auto it = m_challenges.begin(); it != m_challenges.end();)
        it = now - it->issuedAtMs > kChallengeLifetimeMs ? m_challenges.erase(it) : std::next(it);
    // Makes room before the new challenge is added: at the limit the oldest goes, and the
    // insertion below brings the number back to the limit, never above it.
    while (m_challenges.size() >= kMaxOpenChallenges) {
        auto oldest = std::min_element(m_challenges.begin(), m_challenges.end(),
                                       [](const Challenge &a, const Challenge &b) { return a.issuedAtMs < b.issuedAtMs; });
        m_challenges.erase(oldest);
    }
    const QString id = QStringLiteral("ch_") + QString::number(++m_counter);
    touch("counters");
    // The 32 random bytes become 64 hex characters, and it is this text, not the raw bytes, that
    // goes into the signed message.
    const QString nonce = QString::fromLatin1(Platform::random().bytes(32).toHex());
    m_challenges.insert(id, {accountId, username, publicKeyHex, nonce, now});
    return reply(Json{{"ok", true}, {"challengeId", ss(id)}, {"nonce", ss(nonce)}});
}

// Gives an account new credentials, or creates it, once its owner has signed a challenge. The
// challenge is used up first, so a retry after any later refusal needs a new one. No account is
// touched until all checks have passed.
FakeResponse FakeSyncRelay::reconcile(const Json &body)
{
    const QString id = text(body, "challengeId");
    if (!m_challenges.contains(id))
        return error(400, "CHALLENGE_UNKNOWN");
    const Challenge c = m_challenges.take(id); // one use
    const QString accountId = text(body, "accountId").trimmed();
    const QString name = normalizeName(text(body, "username"));
    const QString publicKeyHex = text(body, "publicKeyHex").trimmed().toLower();
    const QString address = text(body, "publicZarnAddress").trimmed();
    const QString mode = text(body, "authMode");
    const QString saltB64 = text(body, "passwordSaltB64");
    const QString verifier = text(body, "passwordVerifierB64");
    // The challenge keeps the name as it was sent, so both names are normalized before they are
    // compared.
    if (accountId != c.accountId || name != normalizeName(c.username) || publicKeyHex != c.publicKeyHex)
        return error(400, "CHALLENGE_MISMATCH");
    QString derived;
    // The address engine reports an unusable key by throwing; it is caught here so that the caller
    // gets a 400 answer.
    try {
        derived = ZarnAddressEngine::addressFromPublicKeyHex(publicKeyHex);
    } catch (...) {
        return error(400, "INVALID_PUBLIC_KEY");
    }
    // Ties the stated address to the key that signs. The ownership check further down compares
    // addresses only and depends on this.
    if (derived != address)
        return error(400, "ADDRESS_MISMATCH");
    const bool ownershipOnly = mode == QLatin1String(kOwnershipOnly);
    // Two combinations are valid: the ownership-only mode with its marker as verifier and no salt,
    // or the password mode with a salt and a real verifier. A mix would leave an account whose
    // mode contradicts its credentials.
    if (ownershipOnly ? (verifier != QLatin1String(kOwnershipOnly) || !saltB64.isEmpty())
                      : (mode != QLatin1String("PASSWORD_AND_ED25519") || saltB64.isEmpty() || verifier.isEmpty()
                         || verifier == QLatin1String(kOwnershipOnly)))
        return error(400, "AUTH_MODE_MISMATCH");
    const QString label = legacyOwnershipLabel.isEmpty() ? RelayConfiguration::current().legacyOwnershipLabel : legacyOwnershipLabel;
    // The signer must build exactly this text: the label, with no separator after it, then
    // challenge id, nonce, account id, normalized name, address and verifier joined by '|'.
    // Another order, or the name as typed, makes the signature fail.
    const QString signedText = label + QStringList{id, c.nonce, accountId, name, address, verifier}.join(QLatin1Char('|'));
    if (!verifyEd25519(publicKeyHex, text(body, "signatureHex"), signedText.toUtf8()))
        return error(401, "INVALID_OWNERSHIP_SIGNATURE");
    const Account *existing = findAccount(name);
    if (existing && existing->accountId != accountId)
        return error(409, "USERNAME_TAKEN");
    // Only the key the account was registered with proves it: a fresh key signs for
    // a fresh account, never for one the relay holds.
    if (const Account *held = findById(accountId)) {
        const QString registered = text(held->record, "publicZarnAddress").trimmed();
        // An account with no registered address is refused as well, because there is nothing the
        // new key could be compared with.
        if (registered.isEmpty() || registered.compare(address, Qt::CaseInsensitive) != 0)
            return error(403, "ACCOUNT_OWNERSHIP_MISMATCH");
    }
    // An account the relay already holds gets new credentials and keeps the rest: the
    // authenticator secret sessions are checked against, registered addresses and
    // synced state. Only the encrypted copy of the secret goes: its key came from the
    // old salt.
    Account *same = findById(accountId);
    Json record = same ? same->record : Json::object();
    record["accountId"] = ss(accountId);
    // The record keeps the name as the user typed it, while the account's own name field holds the
    // normalized form used for lookups.
    record["username"] = ss(text(body, "username").trimmed());
    record["passwordSaltB64"] = ss(saltB64);
    // No password verifier is ever kept for an ownership-only account.
    record["passwordVerifierB64"] = ownershipOnly ? "" : ss(verifier);
    record["encryptedTotpBlobJson"] = "";
    record["publicZarnAddress"] = ss(address);
    // Defaults fill only what is missing, so an account that already has balances or settings
    // keeps them.
    if (!record.contains("balances"))
        record["balances"] = defaultBalances();
    if (!record.contains("settings"))
        record["settings"] = Json{{"easyMode", true}};
    // The whole account is replaced below, so the authenticator secret has to be carried over here
    // or it would be lost. A new account starts without one.
    Account account{accountId, name, record, same ? same->totpSecretBase32 : QString(),
                    ownershipOnly ? QString::fromLatin1(kOwnershipOnly) : QStringLiteral("PASSWORD")};
    if (same)
        *same = account;
    else
        m_accounts.push_back(account);
    m_reservations.insert(name, accountId);
    touchAccount(accountId);
    touch("reservation/" + ss(name));
    return reply(Json{{"ok", true}, {"status", ownershipOnly ? "RECONCILED_OWNERSHIP_ONLY" : "RECONCILED_WITH_PASSWORD"}}, 201);
}

FakeResponse FakeSyncRelay::getState(const RecordedRequest &request)
{
    const Account *a = findById(query(request, "accountId"));
    const QString username = query(request, "username");
    // The name is optional, but when sent it must belong to this account. A wrong name gets the
    // same answer as an unknown id.
    if (!a || (!username.isEmpty() && normalizeName(username) != a->name))
        return error(404, "ACCOUNT_NOT_FOUND");
    // The whole record goes only to a request that carries one of this account's own
    // sessions (Authorization: Bearer).
    QString bearer = QString::fromLatin1(request.header("Authorization")).trimmed();
    // The scheme is matched without regard to case, and mid(7) skips the seven characters of
    // "Bearer ". Without a valid session the request is not refused; it falls through to the
    // shorter record below.
    const Session *s = bearer.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive) ? sessionOfToken(bearer.mid(7).trimmed()) : nullptr;
    // A session may have been opened under the account's name or its id, so its key is compared
    // with both.
    if (s && (s->accountKey == a->name || s->accountKey == normalizeName(a->accountId)))
        return reply(Json{{"ok", true}, {"account", a->record}});
    // The app pulls its state by account id alone, with no session: the home and the
    // custody vault read what is kept below. Salt, verifier and the encrypted
    // authenticator secret (together an offline check of every password guess), the
    // other coins' addresses and whatever else a registration brought stay here: a
    // sign-in reads the salt from its own call and the secret from its verify answer.
    Json record = Json::object();
    // This is a list of what may go out: a member added to the record later stays private until it
    // is named here.
    for (const char *key : {"accountId", "username", "zarnAddress", "publicZarnAddress", "legacyAddresses", "balances", "lockedBalances",
                            "vaultBalances", "vaultHistory", "openOrders", "activities", "settings", "updatedAtEpochSec"})
        if (const auto it = a->record.find(key); it != a->record.end())
            record[key] = *it;
    // The object is rebuilt with the ZARN entry alone; copying it whole would reveal the other
    // coins' addresses.
    if (const auto w = a->record.find("walletAddresses"); w != a->record.end() && w->is_object())
        if (const auto z = w->find("ZARN"); z != w->end())
            record["walletAddresses"] = Json{{"ZARN", *z}};
    return reply(Json{{"ok", true}, {"account", std::move(record)}});
}

std::optional<FakeResponse> FakeSyncRelay::refuseForeignSession(const Json &body, const Account &account) const
{
    // The app's writes carry no session; a request that does carry one acts only for
    // the account that session belongs to.
    const auto token = body.find("accessToken");
    if (token == body.end())
        return std::nullopt;
    // A token that is not text, or that matches no session, is refused as foreign. It is not
    // treated as absent, which would let the request through.
    const Session *s = token->is_string() ? sessionOfToken(qs(token->get<std::string>())) : nullptr;
    if (!s || (s->accountKey != account.name && s->accountKey != normalizeName(account.accountId)))
        return error(403, "SESSION_ACCOUNT_MISMATCH");
    return std::nullopt;
}

FakeResponse FakeSyncRelay::postState(const Json &body)
{
    Account *a = findById(text(body, "accountId"));
    if (!a)
        return error(404, "ACCOUNT_NOT_FOUND");
    if (auto refused = refuseForeignSession(body, *a))
        return *refused;
    if (auto refused = refuseMalformedAddresses(body))
        return *refused;
    touchAccount(a->accountId);
    // Members sent replace the stored ones whole: a balances object with one coin drops the other
    // coins. Members not sent stay as they are. The list leaves out publicZarnAddress, against
    // which reconcile() checks ownership, and the credentials.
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
        return error(404, "ACCOUNT_NOT_FOUND");
    if (auto refused = refuseForeignSession(body, *a))
        return *refused;
    if (auto refused = refuseMalformedAddresses(body))
        return *refused;
    touchAccount(a->accountId);
    // Counts the entries written and not the distinct addresses: zarnAddress together with two
    // coins in walletAddresses gives 3.
    int registered = 0;
    if (body.contains("zarnAddress")) {
        a->record["zarnAddress"] = body["zarnAddress"];
        ++registered;
    }
    if (const auto w = body.find("walletAddresses"); w != body.end() && w->is_object()) {
        for (const auto &[coin, value] : w->items()) {
            // Coins are merged one by one, so coins not named in the request keep their address,
            // unlike in postState(). The first coin creates the object if the record has none.
            a->record["walletAddresses"][coin] = value;
            ++registered;
        }
    }
    return reply(Json{{"ok", true}, {"registered", registered}});
}

FakeResponse FakeSyncRelay::identity() const
{
    // These are the values a client has to send back with a transfer, which is refused when either
    // differs.
    return reply(Json{{"ok", true}, {"mainnetBlocked", mainnetBlocked}, {"networkId", ss(networkId)}, {"genesisHash", ss(effectiveGenesis())}});
}

FakeResponse FakeSyncRelay::directory() const
{
    Json list = Json::array();
    for (const auto &a : m_accounts) {
        // The registered zarnAddress is listed before the one from the ownership proof, and an
        // account with neither is left out.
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
    // The key is demanded before anything else because without it a repeated request could not be
    // told from a second payment.
    const QString key = text(body, "idempotencyKey");
    if (key.isEmpty())
        return error(400, "IDEMPOTENCY_KEY_REQUIRED");
    // A repeated key is answered with the first answer and booked nothing.
    if (m_transferReplies.contains(key))
        return m_transferReplies.value(key);
    // Refusals passed through here are remembered as well. A transfer refused for lack of funds
    // gets the same refusal for its key after the balance has grown, so a new attempt needs a new
    // key.
    auto remember = [&](FakeResponse r) {
        m_transferReplies.insert(key, r);
        touch("transfer/" + ss(key));
        return r;
    };
    // The sent values are lower-cased but the relay's own are not, so networkId and the genesis
    // hash must be set in lower case to match.
    if (text(body, "networkId").trimmed().toLower() != networkId || text(body, "genesisHash").trimmed().toLower() != effectiveGenesis())
        return remember(error(400, "GENESIS_MISMATCH_FORBIDDEN"));
    Account *sender = findById(text(body, "accountId"));
    if (!sender)
        return remember(error(404, "ACCOUNT_NOT_FOUND"));
    // This refusal is not remembered, so the key stays free for a request with the right session.
    if (auto refused = refuseForeignSession(body, *sender))
        return *refused;
    const QString to = text(body, "to").trimmed();
    // The recipient is read as a user name first and as an address only when no account has that
    // name.
    Account *recipient = findAccount(normalizeName(to));
    if (!recipient)
        recipient = findByAddress(to);
    if (!recipient)
        return remember(error(404, "RECIPIENT_NOT_FOUND_ON_TESTNET"));
    // Both pointers lead into the same account list, so comparing them finds a self-transfer
    // whether it was addressed by name or by address.
    if (recipient == sender)
        return remember(error(400, "SELF_TRANSFER_FORBIDDEN"));
    touchAccount(sender->accountId);
    touchAccount(recipient->accountId);
    const std::string coin = ss(text(body, "coin").trimmed().toUpper());
    const double amount = number(body, "amount");
    // Amounts locked elsewhere cannot be spent: with a balance of 10 and 4 locked, 6 are available
    // and a transfer of 7 is refused.
    const double available = number(sender->record["balances"], coin.c_str())
        - (sender->record.contains("lockedBalances") ? number(sender->record["lockedBalances"], coin.c_str()) : 0.0);
    // Written as "not greater than zero" so that NaN is refused along with zero and negative
    // amounts; the second test catches infinity.
    if (!(amount > 0) || !std::isfinite(amount))
        return remember(error(400, "INVALID_AMOUNT"));
    // The small allowance absorbs rounding of doubles. After 0.3 - 0.1 the balance is
    // 0.19999999999999998, and sending 0.2 still has to work.
    if (amount > available + 1e-12)
        return remember(error(400, "INSUFFICIENT_AVAILABLE_BALANCE"));
    // Both sides change by the same amount and no fee is taken, so the total over the two accounts
    // stays the same. No check may follow this point, since nothing would undo the booking.
    sender->record["balances"][coin] = number(sender->record["balances"], coin.c_str()) - amount;
    recipient->record["balances"][coin] = number(recipient->record["balances"], coin.c_str()) + amount;
    ++m_transfersBooked;
    touch("counters");
    Json ok = Json::object();
    ok["ok"] = true;
    // The number is the count of booked transfers, so refused attempts leave no gaps: the booking
    // that raises it to 3 is rtx_3.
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
        return error(404, "ACCOUNT_NOT_FOUND");
    const QString orderId = text(body, "orderId");
    touchAccount(a->accountId);
    // Looked up, never added: adding a member moves the others, and the references
    // below would point at freed memory.
    const auto orders = a->record.find("openOrders");
    if (orders == a->record.end() || !orders->is_array())
        return error(404, "ORDER_NOT_FOUND");
    for (auto it = orders->begin(); it != orders->end(); ++it) {
        if (it->is_object() && text(*it, "orderId") == orderId) {
            // The cancelled order's locked amount becomes available again.
            const std::string asset = text(*it, "lockedAsset").toStdString();
            const auto locked = a->record.find("lockedBalances");
            // Only the lock shrinks; the balance stays, because the available amount is the
            // difference of the two. The result stops at 0: 5 locked and an order of 8 leave 0,
            // not -3. An order without a matching lock is still cancelled.
            if (!asset.empty() && locked != a->record.end() && locked->is_object() && locked->contains(asset) && (*locked)[asset].is_number())
                (*locked)[asset] = std::max(0.0, (*locked)[asset].get<double>() - number(*it, "lockedAmount"));
            // Erasing makes the iterator invalid, so everything needed from the order is read
            // before and the loop is left at once.
            orders->erase(it);
            return reply(Json{{"ok", true}, {"orderId", ss(orderId)}, {"status", "CANCELLED"}});
        }
    }
    return error(404, "ORDER_NOT_FOUND");
}

FakeResponse FakeSyncRelay::unlockRequests(const RecordedRequest &request) const
{
    expireUnlockRequests();
    const QString accountId = query(request, "accountId");
    const qint64 now = Platform::clock().nowUtcMs();
    // An item goes into all and into exactly one of the other two lists, depending on whether it
    // is still open.
    Json pending = Json::array(), history = Json::array(), all = Json::array();
    for (const auto &r : m_unlockRequests) {
        if (r.accountId != accountId)
            continue;
        const bool open = r.status == QLatin1String("PENDING_MOBILE_APPROVAL");
        Json item{{"requestId", ss(r.requestId)}, {"scope", ss(r.scope)}, {"status", ss(r.status)}, {"origin", ss(r.origin)},
                  {"deviceLabel", ss(r.deviceLabel)}};
        if (!r.operationSummary.isEmpty())
            item["operationSummary"] = ss(r.operationSummary);
        // Only open requests carry the remaining time, in seconds with fractions: 90500 ms before
        // the deadline gives 90.5.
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
        // Id and account must both match, so a request of another account gets the same 404 as one
        // that does not exist.
        if (r.requestId != text(body, "requestId") || r.accountId != text(body, "accountId"))
            continue;
        // The two refusals tell a request that ran out (410) from one already answered (409).
        // Either way the first outcome stands.
        if (r.status == QLatin1String("EXPIRED"))
            return error(410, "VAULT_UNLOCK_REQUEST_EXPIRED");
        if (r.status != QLatin1String("PENDING_MOBILE_APPROVAL"))
            return error(409, "REQUEST_ALREADY_ANSWERED");
        // Rejecting needs no second factor; only an approval does. A refused approval leaves the
        // request open for another try.
        const bool approved = truth(body, "approved");
        if (approved && !truth(body, "authenticatorOrBiometricVerified"))
            return error(403, "SECOND_FACTOR_REQUIRED");
        r.status = approved ? QStringLiteral("APPROVED") : QStringLiteral("REJECTED");
        touch("unlock/" + ss(r.requestId));
        return reply(Json{{"ok", true}, {"requestId", ss(r.requestId)}, {"status", ss(r.status)}});
    }
    return error(404, "REQUEST_NOT_FOUND");
}

// Moves coins between an account's balances and its vault, in the direction given by withdraw.
// Only successful moves are remembered, so unlike a transfer a refused one may be repeated with
// the same key once its cause is gone.
FakeResponse FakeSyncRelay::custody(const Json &body, bool withdraw)
{
    const QString key = text(body, "idempotencyKey");
    if (key.isEmpty())
        return error(400, "IDEMPOTENCY_KEY_REQUIRED");
    if (m_custodyReplies.contains(key))
        return m_custodyReplies.value(key);
    Account *a = findById(text(body, "accountId"));
    if (!a)
        return error(404, "ACCOUNT_NOT_FOUND");
    // Both directions need the explicit approval and a binding digest; the digest only has to be
    // present, as its content is not examined here.
    if (!truth(body, "explicitVaultApproval") || text(body, "zarnTrustBindingDigest").trimmed().isEmpty())
        return error(403, "VAULT_APPROVAL_REQUIRED");
    if (withdraw && (!truth(body, "dualApprovalVerified") || text(body, "recipient").trimmed().isEmpty()))
        return error(403, "DUAL_APPROVAL_REQUIRED");
    const std::string symbol = ss(text(body, "symbol").toUpper());
    const double amount = number(body, "amount");
    touchAccount(a->accountId);
    // Both members first: adding one moves the record's others, and a reference taken
    // before would point at freed memory.
    for (const char *k : {"balances", "vaultBalances"})
        if (!a->record.contains(k) || !a->record[k].is_object())
            a->record[k] = Json::object();
    // One pair of references serves both directions. Depositing 5 with 20 in balances and 1 in the
    // vault leaves 15 and 6; withdrawing them again restores 20 and 1.
    Json &from = a->record[withdraw ? "vaultBalances" : "balances"];
    Json &to = a->record[withdraw ? "balances" : "vaultBalances"];
    // The first test also refuses NaN, and an infinite amount fails the second because it exceeds
    // any finite balance.
    if (!(amount > 0) || amount > number(from, symbol.c_str()) + 1e-12)
        return error(400, "INSUFFICIENT_AVAILABLE_BALANCE");
    from[symbol] = number(from, symbol.c_str()) - amount;
    to[symbol] = number(to, symbol.c_str()) + amount;
    ++m_custodyBooked;
    touch("counters");
    // The figures are read from the record after the booking, so a repeated key returns the
    // balances of that moment and not the current ones.
    FakeResponse r = reply(Json{{"ok", true},
                                {"symbol", symbol},
                                {"vaultBalance", number(a->record["vaultBalances"], symbol.c_str())},
                                {"available", number(a->record["balances"], symbol.c_str())}});
    m_custodyReplies.insert(key, r);
    touch("custody/" + ss(key));
    return r;
}

FakeResponse FakeSyncRelay::trustRegister(const Json &body)
{
    // The code must have six characters, but they are not checked to be digits.
    if (text(body, "accountId").isEmpty() || text(body, "code").size() != 6)
        return error(400, "INVALID_TRUST_CODE");
    m_trustCodes.push_back(body);
    // A code is named by its position, the first being trustCode/0. Removing one from the middle
    // of the list would shift the names of those after it.
    touch("trustCode/" + std::to_string(m_trustCodes.size() - 1));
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
            // Anything but an approval counts as a denial, so a body without the approved member
            // should not be sent just to ask for the status.
            r.status = truth(body, "approved") ? QStringLiteral("APPROVED") : QStringLiteral("DENIED");
            touch("trustRequest/" + ss(r.requestId));
            return reply(Json{{"ok", true}, {"status", ss(r.status)}});
        }
    }
    return error(404, "REQUEST_NOT_FOUND");
}

FakeResponse FakeSyncRelay::qrApprove(const Json &body)
{
    // All four members must be present and not blank; the loop stops at the first that fails, and
    // nothing is stored.
    for (const char *key : {"pairingId", "sessionId", "accountId", "encryptedTrustEnvelopeJson"})
        if (text(body, key).trimmed().isEmpty())
            return error(400, "INVALID_QR_APPROVAL");
    // The website reads the envelope as the wallet wrote it: text, not a nested object.
    if (!body.at("encryptedTrustEnvelopeJson").is_string())
        return error(400, "INVALID_QR_APPROVAL");
    m_qrApprovals.push_back(body);
    touch("qrApproval/" + std::to_string(m_qrApprovals.size() - 1));
    return reply(Json{{"ok", true}});
}

FakeResponse FakeSyncRelay::devicesRevoke(const Json &body)
{
    const QString id = text(body, "sessionId").trimmed();
    if (id.isEmpty())
        return error(400, "SESSION_ID_REQUIRED");
    // The id is recorded without being looked up, so revoking a session the relay has never seen
    // succeeds too.
    m_revokedWebsiteSessions.insert(id);
    touch("revokedWebsite/" + ss(id));
    return reply(Json{{"ok", true}});
}

} // namespace zarn::test
