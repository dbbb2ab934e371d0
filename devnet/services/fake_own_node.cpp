/*
 * Plays an own-chain node's JSON-RPC endpoint from memory, over HTTP or through a transport
 * without sockets. Both ways end in the four-argument handle(), which parses and records the
 * request, has dispatch() compute a result or an error, and then lays a scripted fault over the
 * reply. Answers come from plain tables, or for heights and balances from the ledger once m_ledger
 * is set. State that can be saved is a set of named entries such as "token/<id>" and
 * "miner/<address>". Code that changes one marks its name in m_dirty, takeChanges() drains the
 * marks, and applyChanges() reads the same shape back.
 */
#include "devnet/services/fake_own_node.h"
#include "devnet/services/own_chain_address.h"

#include "chain/node/node_configuration.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <openssl/evp.h>

#include <algorithm>

namespace zarn::test {
namespace {

using Json = FakeOwnNode::Json;

// Requests come from outside the process when the devnet serves them.
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

// Fixed so that failures reproduce; the matching public key is computed.
const char kValidatorSeedHex[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

// The length given to OpenSSL is fixed at 32, so the seed must hold at least that many bytes;
// further ones are ignored.
QByteArray ed25519PublicKey(const QByteArray &seed)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(seed.constData()), 32);
    QByteArray pub(32, '\0');
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(pub.data()), &len);
    EVP_PKEY_free(key);
    return pub;
}

// Ed25519 signatures are deterministic: the same seed and message give the same 64 bytes on every
// run.
QByteArray ed25519Sign(const QByteArray &seed, const QByteArray &message)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(seed.constData()), 32);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest argument has to be null and the whole message
    // goes through one EVP_DigestSign call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    QByteArray sig(64, '\0');
    std::size_t len = 64;
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                   reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return sig;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Prints units as coins with exactly eight decimals: 150000000 becomes "1.50000000" and -5 becomes
// "-0.00000005". The sign is put in front separately, because the whole part of -5 is 0 and would
// lose it.
QString formatCoins(qint64 units)
{
    const bool neg = units < 0;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart and negating it
    // as signed would overflow.
    const quint64 m = neg ? quint64(0) - quint64(units) : quint64(units);
    return QStringLiteral("%1%2.%3")
        .arg(neg ? QStringLiteral("-") : QString())
        .arg(m / 100000000)
        .arg(QString::number(m % 100000000).rightJustified(8, QLatin1Char('0')));
}

// In-process transport: the node's replies with the request's limits applied on
// the platform clock (a fake clock in tests), without sockets.
class DirectTransport final : public HttpTransport {
public:
    // The pointer is not owned: the node has to outlive the transport and every send() still
    // waiting on the clock.
    explicit DirectTransport(FakeOwnNode *node) : m_node(node) {}

    // Goes through the stages of a real exchange in order: certificate, connect, head, declared
    // length, body. The first stage that fails sets the error and ends the request, so the body is
    // filled in only on success.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        HttpResponse response;
        // With no handshake to take certificates from, the check is called with an empty list, and
        // only for https. A refusal returns before the node handles anything, so nothing is
        // recorded or changed.
        if (request.certificateCheck && request.url.scheme() == QLatin1String("https")) {
            if (!request.certificateCheck(QList<QByteArray>{})) {
                response.error = HttpError::CertificateRejected;
                co_return response; // handshake aborted: the body never left
            }
        }
        // The node acts at once, before any simulated wait. A request that later ends in a head or
        // body timeout has therefore already taken effect on the node, as with a server whose
        // answer got lost.
        const FakeOwnNode::Reply reply = m_node->handle(request.method, request.url.path(), request.headers, request.body);
        auto &clock = Platform::clock();
        // A delay equal to the limit still passes: with a limit of 5000 ms, 5000 goes on and 5001
        // fails. On failure the wait is the limit, not the delay, since that is when a client
        // would give up. A connect delay within the limit costs no time at all.
        if (reply.connectDelayMs > request.timeouts.connect.count()) {
            m_node->forgetLastReceived(); // never connected: nothing reached the node
            co_await clock.sleep(request.timeouts.connect);
            response.error = HttpError::ConnectTimeout;
            co_return response;
        }
        if (reply.headDelayMs > request.timeouts.head.count()) {
            co_await clock.sleep(request.timeouts.head);
            response.error = HttpError::HeadTimeout;
            co_return response;
        }
        // This is the one delay that is really waited out when it fits its limit; connect and body
        // delays are only compared with theirs.
        if (reply.headDelayMs > 0)
            co_await clock.sleep(std::chrono::milliseconds(reply.headDelayMs));
        response.status = reply.status;
        // A fault may declare a length that differs from the body. Otherwise the real size is
        // used, so the value is always set for the check below.
        response.declaredLength = reply.declaredLength ? reply.declaredLength : std::optional<qint64>(reply.body.size());
        // A negative maxBodyBytes means no cap. The check stands before the body delay, so a body
        // declared too large fails without waiting for it.
        if (request.maxBodyBytes >= 0 && *response.declaredLength > request.maxBodyBytes) {
            response.error = HttpError::BodyTooLarge;
            co_return response;
        }
        if (reply.bodyDelayMs > request.timeouts.body.count()) {
            co_await clock.sleep(request.timeouts.body);
            response.error = HttpError::BodyTimeout;
            co_return response;
        }
        // Reached when the declared length lied: with a cap of 100, a declared 50 passes the first
        // check, and a body of 200 bytes is caught here.
        if (request.maxBodyBytes >= 0 && reply.body.size() > request.maxBodyBytes) {
            response.error = HttpError::BodyTooLarge; // streamed past the cap
            co_return response;
        }
        response.body = reply.body;
        co_return response;
    }

private:
    FakeOwnNode *m_node;
};

} // namespace

FakeOwnNode::FakeOwnNode() : FakeOwnNode(Options{}) {}

FakeOwnNode::FakeOwnNode(Options options)
    : FakeHttpServer(options), m_validatorSeed(QByteArray::fromHex(kValidatorSeedHex))
{
    m_validatorPublicKey = ed25519PublicKey(m_validatorSeed);
    // zarn_getBlock gives this hash out for height 0 unless genesisBlockOverride is set.
    genesisHash = NodeConfiguration::builtIn().pinnedGenesisHash;
}

FakeOwnNode::~FakeOwnNode() = default;

// Only the status and body of the Reply cross over to HTTP. Its delays and declared length act
// through directTransport() alone; faults on the socket itself are scripted with injectFault().
FakeResponse FakeOwnNode::handle(const RecordedRequest &request)
{
    const Reply reply = handle(request.method, request.path, request.headers, request.body);
    FakeResponse response;
    response.status = reply.status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = reply.body;
    return response;
}

QString FakeOwnNode::endpoint() const { return url(QStringLiteral("/rpc")).toString(); }

std::shared_ptr<HttpTransport> FakeOwnNode::directTransport() { return std::make_shared<DirectTransport>(this); }

// A full snapshot under the same names and shapes as takeChanges(), whether or not an entry is
// marked. It leaves the marks in m_dirty alone.
Json FakeOwnNode::persistentState() const
{
    Json out = Json::object();
    for (const auto &[id, token] : tokens)
        out["token/" + id.toStdString()] = token;
    out["counters"] = Json{{"tokens", m_tokenCounter}};
    out["participation"] = participationEntry();
    for (const QString &miner : participation.miners)
        out["miner/" + miner.toStdString()] = minerEntry(miner);
    return out;
}

// Keeps the email tables bounded by dropping the address used longest ago. With a maximum of 2 and
// the uses a, b, a, c, the numbers are a=3, b=2, c=4, so b goes along with its code and
// registration.
void FakeOwnNode::useEmail(const QString &email)
{
    m_emailUsed[email] = ++m_emailUses;
    // Zero means no bound.
    if (maxEmailEntries == 0)
        return;
    while (m_emailUsed.size() > maxEmailEntries) {
        const auto oldest = std::min_element(m_emailUsed.begin(), m_emailUsed.end(),
                                             [](const auto &a, const auto &b) { return a.second < b.second; });
        // The iterator's key names the entries in the other two tables, so its own element has to
        // be erased last.
        emailCodes.erase(oldest->first);
        emailRegistrations.erase(oldest->first);
        m_emailUsed.erase(oldest);
    }
}

// Returns nothing for an entry that may be restored, otherwise the reason for refusing it.
// applyChanges() reads members with at() and get(), which throw on another shape, so entries from
// outside belong here first.
std::optional<QString> FakeOwnNode::checkEntry(const std::string &name, const Json &value)
{
    // "token/" alone is six characters, so the size test refuses an entry with an empty id.
    if (name.rfind("token/", 0) == 0 && name.size() > 6 && value.is_object())
        return std::nullopt;
    // applyChanges() reads the counter into an int, hence the upper bound: 2147483647 passes and
    // 2147483648 does not.
    if (name == "counters" && value.is_object() && value.contains("tokens") && value.at("tokens").is_number_integer()
        && value.at("tokens").get<qint64>() >= 0 && value.at("tokens").get<qint64>() < (1LL << 31))
        return std::nullopt;
    // The payout address must be a string, but its content does not matter: an entry with one
    // filled in passes, and applyChanges() ignores it.
    if (name == "participation" && value.is_object() && value.contains("powActive") && value.at("powActive").is_boolean()
        && value.contains("payoutAddress") && value.at("payoutAddress").is_string())
        return std::nullopt;
    // A miner is paid: its name is an own-chain address as the start checked it, in
    // lower case as the ledger keys it.
    if (name.rfind("miner/zarn1", 0) == 0) {
        // Cutting "miner/" leaves an address starting with "zarn1". Only that prefix is raised for
        // the check, so "zarn1abc" is tested as "ZARN1abc". The value must equal minerEntry()
        // exactly; an extra member or another address is refused.
        const QString address = QString::fromStdString(name.substr(6));
        if (isOwnChainAddress(QString(QStringLiteral("ZARN1") + address.mid(5))) && value == minerEntry(address))
            return std::nullopt;
    }
    return QStringLiteral("node entry %1 is not what the node writes").arg(QString::fromStdString(name.substr(0, 64)));
}

// Tokens and miners are emptied first, so that none missing from the entries lingers. Marks made
// before the restore are dropped, since they describe changes to the replaced state.
void FakeOwnNode::restoreState(const Json &entries)
{
    tokens.clear();
    participation.miners.clear();
    participation.turn = 0;
    applyChanges(entries);
    m_dirty.clear();
}

// The empty payoutAddress has to stay, because checkEntry() refuses a participation entry without
// that string.
Json FakeOwnNode::participationEntry() const
{
    // The payout lives in the miners' own entries; an older node kept one here.
    return Json{{"powActive", participation.powActive}, {"payoutAddress", ""}};
}

// checkEntry() compares stored miners with this object as a whole, so changing its shape makes
// entries saved earlier fail the check.
Json FakeOwnNode::minerEntry(const QString &address) { return Json{{"address", address.toStdString()}}; }

// Gives the present value of each marked name, not a history: a token changed twice appears once,
// and null stands for an entry that is gone. The marks are cleared here, so the caller must keep
// the result; the next call will not repeat it.
Json FakeOwnNode::takeChanges()
{
    Json puts = Json::object();
    for (const std::string &name : m_dirty) {
        if (name == "participation") {
            puts[name] = participationEntry();
        } else if (name == "counters") {
            puts[name] = Json{{"tokens", m_tokenCounter}};
        } else if (name.rfind("token/", 0) == 0) {
            const auto it = tokens.find(QString::fromStdString(name.substr(6)));
            puts[name] = it == tokens.end() ? Json() : it->second;
        } else if (name.rfind("miner/", 0) == 0) {
            const QString miner = QString::fromStdString(name.substr(6));
            const auto &m = participation.miners;
            puts[name] = std::find(m.begin(), m.end(), miner) == m.end() ? Json() : minerEntry(miner);
        }
    }
    m_dirty.clear();
    return puts;
}

// The counterpart of takeChanges(): null removes a token or miner, is ignored for the counters and
// participation, and unknown names are skipped. It marks nothing as changed.
void FakeOwnNode::applyChanges(const Json &puts)
{
    for (const auto &[name, value] : puts.items()) {
        const QString key = QString::fromStdString(name);
        if (key.startsWith(QLatin1String("token/"))) {
            if (value.is_null())
                tokens.erase(key.mid(6));
            else
                tokens[key.mid(6)] = value;
        } else if (key == QLatin1String("counters") && !value.is_null()) {
            m_tokenCounter = value.at("tokens").get<int>();
        } else if (key == QLatin1String("participation") && !value.is_null()) {
            // An older node's single payout was whoever had shown a session last, which may
            // not be who started mining: it is not taken over.
            participation.powActive = value.at("powActive").get<bool>();
        } else if (key.startsWith(QLatin1String("miner/"))) {
            auto &m = participation.miners;
            // Erasing before adding keeps each miner in the list once, even when its entry is
            // applied again. The miner then moves to the end: applying a to [a, b] gives [b, a].
            std::erase(m, key.mid(6));
            if (!value.is_null())
                m.push_back(key.mid(6));
        }
    }
    // With a ledger, mining is on exactly when there are miners, whatever the saved flag says.
    // This has to follow the loop, because the flag and the miners may come in any order.
    if (m_ledger)
        participation.powActive = !participation.miners.empty();
}

// Seed and public key change together, so validatorPublicKeyHex() always matches new signatures.
// Receipts built earlier keep the old seed's signature.
void FakeOwnNode::setValidatorSeed(const QByteArray &seed)
{
    m_validatorSeed = seed;
    m_validatorPublicKey = ed25519PublicKey(seed);
}

// The transfer must already be in a block, because the block at its height is used without a test;
// ledgerBalance() passes only transfers with a height above 0. The signature is made anew on each
// call with the current seed.
Json FakeOwnNode::ledgerReceipt(const DevnetLedger::Transfer &t) const
{
    const std::optional<DevnetLedger::Block> b = m_ledger->block(t.height);
    Json r;
    r["tx_id"] = t.txId.toStdString();
    r["status"] = "COMPLETED";
    r["block_height"] = t.height;
    r["block_hash"] = b->hash.toStdString();
    r["previous_hash"] = b->previousHash.toStdString();
    r["consensus_signature"] = signVote(b->hash, t.height, b->previousHash).toHex().toStdString();
    r["witness_seq"] = 1;
    r["amount_units"] = t.amount;
    r["fee_units"] = 0;
    r["fee_distribution"] = Json{{"phase", "PHASE_1"}};
    r["sender"] = ownChainForm(t.sender).toStdString();
    r["recipient"] = ownChainForm(t.recipient).toStdString();
    r["timestamp"] = QDateTime::fromMSecsSinceEpoch(b->sealedAtMs, Qt::UTC).toString(Qt::ISODate).toStdString();
    return r;
}

Json FakeOwnNode::ledgerBalance(const QString &address) const
{
    const qint64 units = m_ledger->balance(address);
    Json txs = Json::array();
    // Newest first, final ones only: a receipt proves a block.
    m_ledger->forEachNewest(address, [&](const DevnetLedger::Transfer &t) {
        if (t.height > 0 && t.asset == QLatin1String(DevnetLedger::kOwnAsset))
            txs.push_back(ledgerReceipt(t));
        // Counts receipts, not transfers visited: pending ones and other assets do not use up the
        // 25 places.
        return txs.size() < 25;
    });
    return Json{{"address", address.toStdString()},
                {"balance_units", units},
                {"balance_zarn", formatCoins(units).toStdString()},
                {"nonce", m_ledger->outgoingCount(address)},
                {"recent_transactions", txs}};
}

// Creates the account if needed and leaves its recent transactions as they are. zarn_getBalance
// reads these accounts only while there is no ledger.
void FakeOwnNode::setBalance(const QString &address, qint64 units, qint64 nonce)
{
    auto &a = accounts[address];
    a.units = units;
    a.nonce = nonce;
}

QString FakeOwnNode::validatorPublicKeyHex() const { return QString::fromLatin1(m_validatorPublicKey.toHex()); }

// The signed message is the vote tag, a zero byte and the vote as compact JSON, with the block
// hash as state_hash. A verifier must rebuild these bytes exactly, so any change to a member, its
// value or its order breaks verification. The members are set in alphabetical order, which gives
// the same text whether Json sorts its keys or keeps them as inserted.
QByteArray FakeOwnNode::signVote(const QString &blockHash, qint64 blockHeight, const QString &previousHash) const
{
    Json vote;
    vote["epoch"] = 1;
    vote["height"] = blockHeight;
    vote["network"] = "zarn-testnet-lab-1";
    vote["previous_hash"] = previousHash.toStdString();
    vote["round"] = 0;
    vote["state_hash"] = blockHash.toStdString();
    vote["version"] = 1;
    QByteArray message = NodeConfiguration::current().voteTag;
    message.append('\0');
    message.append(QByteArray::fromStdString(vote.dump()));
    return ed25519Sign(m_validatorSeed, message);
}

// Builds a receipt without any ledger, purely from its arguments. For transaction "abc" at height
// 7 the block hash is the SHA-256 of "abc@7" and the previous hash that of "6", so two
// transactions at one height show different block hashes.
Json FakeOwnNode::finalizedReceipt(const QString &txId, const QString &sender, const QString &recipient, qint64 amount,
                                   qint64 fee, qint64 blockHeight) const
{
    const QString blockHash = sha256Hex((txId + QLatin1Char('@') + QString::number(blockHeight)).toUtf8());
    const QString previousHash = sha256Hex(QByteArray::number(blockHeight - 1));
    Json r;
    r["tx_id"] = txId.toStdString();
    r["status"] = "COMPLETED";
    r["block_height"] = blockHeight;
    r["block_hash"] = blockHash.toStdString();
    r["previous_hash"] = previousHash.toStdString();
    r["consensus_signature"] = signVote(blockHash, blockHeight, previousHash).toHex().toStdString();
    r["witness_seq"] = 1;
    r["amount_units"] = amount;
    r["fee_units"] = fee;
    r["fee_distribution"] = Json{{"phase", "PHASE_1"}};
    r["sender"] = sender.toStdString();
    r["recipient"] = recipient.toStdString();
    r["timestamp"] = "2026-01-01T00:00:00Z";
    return r;
}

// One script per method: a new one replaces the old. The name "*" stands for any method without a
// script of its own.
void FakeOwnNode::setFault(const QString &rpcMethod, Fault fault) { m_faults[rpcMethod] = fault; }

// A script for the method itself wins over "*", and one call uses up at most one. With times 2 the
// first call leaves 1 and the second removes the script; zero or a negative number is never
// counted down, so that script stays. The copy is taken first because erasing destroys the
// original.
std::optional<FakeOwnNode::Fault> FakeOwnNode::takeFault(const QString &method)
{
    for (const QString &k : {method, QStringLiteral("*")}) {
        auto it = m_faults.find(k);
        if (it == m_faults.end())
            continue;
        Fault f = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            m_faults.erase(it);
        return f;
    }
    return std::nullopt;
}

// Counts recorded requests only, so it stays 0 when the record option is off.
int FakeOwnNode::callsOf(const QString &rpcMethod) const
{
    return int(std::count_if(m_received.begin(), m_received.end(),
                             [&](const Received &r) { return r.rpcMethod == rpcMethod; }));
}

FakeOwnNode::Reply FakeOwnNode::handle(const QByteArray &httpMethod, const QString &path, const HttpHeaders &headers,
                                       const QByteArray &body)
{
    Received rec{httpMethod, path, headers, body, {}, nullptr};
    Reply reply;
    const Json request = parseBoundedJson<Json>(body, kMaxRequestBytes);
    if (request.is_object()) {
        rec.rpcMethod = QString::fromStdString(request.value("method", std::string()));
        rec.id = request.value("id", Json());
    }
    // Recorded before the checks below, so a refused request shows up as well, with an empty
    // method name if its body was no JSON object.
    if (options().record)
        m_received.push_back(rec);
    // A wrong verb, path or body all get the same answer, with a null id. Returning here also
    // means that such a request does not use up a scripted fault.
    if (httpMethod != "POST" || path != QLatin1String("/rpc") || !request.is_object()) {
        reply.status = 400;
        reply.body = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";
        return reply;
    }

    Json error;
    const Json result = dispatch(rec.rpcMethod, request.value("params", Json()), error);
    Json envelope;
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = rec.id;
    // Null is the only sign of success. An empty error object still counts as an error and is sent
    // as "error":{}.
    if (!error.is_null())
        envelope["error"] = error;
    else
        envelope["result"] = result;
    reply.body = QByteArray::fromStdString(envelope.dump());
    // Lets single trading pairs answer slowly, so that replies to several requests can arrive out
    // of order.
    if (rec.rpcMethod == QLatin1String("zarn_getMarketOhlcv")) {
        const Json params = request.value("params", Json());
        const Json pair = params.is_object() ? params.value("pair", Json()) : Json();
        if (pair.is_string())
            if (auto d = ohlcvHeadDelayMs.find(QString::fromStdString(pair.get<std::string>())); d != ohlcvHeadDelayMs.end())
                reply.headDelayMs = d->second;
    }

    // The method has already run, so a zarn_createToken that meets a fault still adds its token;
    // only the reply is replaced. The fault's head delay also overrides one set per pair above,
    // even when it is 0.
    if (auto fault = takeFault(rec.rpcMethod)) {
        reply.status = fault->status;
        reply.declaredLength = fault->declaredLength;
        reply.connectDelayMs = fault->connectDelayMs;
        reply.headDelayMs = fault->headDelayMs;
        reply.bodyDelayMs = fault->bodyDelayMs;
        switch (fault->body) {
        case BodyKind::Normal: break;
        case BodyKind::ErrorObject:
            reply.body = QByteArray::fromStdString(
                Json{{"jsonrpc", "2.0"}, {"id", rec.id}, {"error", {{"code", -32000}, {"message", "node busy"}}}}.dump());
            break;
        // The byte C3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so a strict
        // decoder must refuse the text. This body and the one without a result carry the fixed id
        // 1, not the request's.
        case BodyKind::InvalidUtf8: reply.body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"\xC3\x28\"}"; break;
        case BodyKind::NonObject: reply.body = "[1,2,3]"; break;
        case BodyKind::ResultMissing: reply.body = R"({"jsonrpc":"2.0","id":1})"; break;
        case BodyKind::Raw: reply.body = fault->raw; break;
        }
    }
    return reply;
}

// Returns the result, or sets error and returns null. The three groups asked first give an empty
// optional for a method that is not theirs; the first to return a value decides the answer, even
// if that value is null.
Json FakeOwnNode::dispatch(const QString &method, const Json &params, Json &error)
{
    auto firstParam = [&]() -> QString {
        if (params.is_array() && !params.empty() && params[0].is_string())
            return QString::fromStdString(params[0].get<std::string>());
        return {};
    };
    // Null for a missing member and for params that are no object, so the callers can test the
    // type without looking at params first.
    auto member = [&](const char *name) -> Json { return params.is_object() ? params.value(name, Json()) : Json(); };

    if (auto email = dispatchEmailRegistration(method, params, error))
        return *email;
    if (auto participating = dispatchParticipation(method, params, error))
        return *participating;
    if (auto markets = dispatchMarkets(method, params, error))
        return *markets;
    if (method == QLatin1String("zarn_chainId"))
        return chainId;
    if (method == QLatin1String("zarn_getBlock")) {
        // Genesis is the only block served; any other height or shape of params is an unknown
        // block, even with a ledger.
        if (params.is_array() && !params.empty() && params[0] == 0) {
            if (genesisBlockOverride)
                return *genesisBlockOverride;
            return Json{{"chain_id", chainId}, {"hash", genesisHash.toStdString()}, {"height", 0}};
        }
        error = Json{{"code", -32602}, {"message", "unknown block"}};
        return nullptr;
    }
    if (method == QLatin1String("zarn_blockHeight"))
        return m_ledger ? Json(m_ledger->height()) : height;
    if (method == QLatin1String("zarn_getBalance")) {
        // [address]: params of another shape name no account, and no empty one is answered for.
        const QString address = firstParam();
        if (address.isEmpty()) {
            error = Json{{"code", -32602}, {"message", "invalid params: [address] expected"}};
            return nullptr;
        }
        if (m_ledger) {
            // The ledger answers for the one own-chain form only, never for a padded or
            // re-cased text it would read as another's.
            if (!isOwnChainAddress(address)) {
                error = Json{{"code", -32602}, {"message", "invalid params: an own-chain address expected"}};
                return nullptr;
            }
            return ledgerBalance(address);
        }
        if (auto o = balanceReplyOverride.find(address); o != balanceReplyOverride.end())
            return o->second;
        // An unknown address is answered with a default account, not an error, and the lookup does
        // not add it to the table.
        const Account a = accounts.count(address) ? accounts.at(address) : Account{};
        Json txs = Json::array();
        for (const auto &t : a.recentTransactions)
            txs.push_back(t);
        return Json{{"address", address.toStdString()},
                    {"balance_units", a.units},
                    {"balance_zarn", formatCoins(a.units).toStdString()},
                    {"nonce", a.nonce},
                    {"recent_transactions", txs}};
    }
    if (method == QLatin1String("zarn_getToken")) {
        const Json id = member("token_id");
        if (id.is_string()) {
            if (auto t = tokens.find(QString::fromStdString(id.get<std::string>())); t != tokens.end())
                return t->second;
        }
        // A missing id, one that is no string and an unknown one all end here with the same error.
        error = Json{{"code", -32004}, {"message", "token not found"}};
        return nullptr;
    }
    // The prefix is matched against the token id, so tokens with symbol ABC are found by
    // "tok_abc"; an empty prefix matches every token. The offset counts matches only: with three
    // matches, offset 1 and limit 1 give the second.
    if (method == QLatin1String("zarn_searchTokens")) {
        const QString prefix = member("prefix").is_string() ? QString::fromStdString(member("prefix").get<std::string>()) : QString();
        const int limit = member("limit").is_number_integer() ? member("limit").get<int>() : 25;
        int skip = member("offset").is_number_integer() ? member("offset").get<int>() : 0;
        Json list = Json::array();
        for (const auto &[id, token] : tokens) {
            if (!id.startsWith(prefix))
                continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            if (int(list.size()) < limit)
                list.push_back(token);
        }
        return Json{{"tokens", list}};
    }
    if (method == QLatin1String("zarn_createToken")) {
        const QString symbol = QString::fromStdString(member("symbol").get<std::string>());
        // The counter is shared by all symbols, so ids differ even when a symbol repeats: at
        // counter 4, "ABC" becomes "tok_abc_5".
        const QString id = QStringLiteral("tok_%1_%2").arg(symbol.toLower()).arg(++m_tokenCounter);
        Json token;
        token["token_id"] = id.toStdString();
        for (const char *k : {"symbol", "name", "decimals", "initial_supply_units", "creator_address", "chain_id"})
            token[k] = member(k);
        // A token object as zarn_getToken gives it: the whole supply minted once, no
        // authority left to mint more.
        token["total_supply_units"] = member("initial_supply_units");
        token["mint_authority"] = "NONE";
        tokens[id] = token;
        m_dirty.insert("token/" + id.toStdString());
        // Saved along with the token; restoring the token without its counter could hand the same
        // id out again.
        m_dirty.insert("counters");
        return token;
    }
    if (method == QLatin1String("zarn_emailSendVerificationCode")) {
        const QString email = member("email").is_string() ? QString::fromStdString(member("email").get<std::string>()) : QString();
        if (!email.contains(QLatin1Char('@'))) {
            error = Json{{"code", "EMAIL_INVALID"}, {"message", "Geçersiz e-posta adresi."}};
            return nullptr;
        }
        // Called before the code is stored: the address gets the newest use number, so the
        // trimming drops older addresses first.
        useEmail(email);
        // Asking again overwrites the earlier code. Without issueEmailCode the code is fixed,
        // which lets a test enter it without reading any mail.
        emailCodes[email][QStringLiteral("code")] = issueEmailCode ? issueEmailCode(email) : QStringLiteral("482913");
        return Json{{"ok", true}, {"sent", true}};
    }
    if (method == QLatin1String("zarn_emailVerifyCode")) {
        const QString email = member("email").is_string() ? QString::fromStdString(member("email").get<std::string>()) : QString();
        const QString code = member("code").is_string() ? QString::fromStdString(member("code").get<std::string>()) : QString();
        // The count comes first because operator[] would add an entry for an unknown address, one
        // that useEmail() never counted and so could not drop.
        const bool ok = emailCodes.count(email) && emailCodes[email][QStringLiteral("code")] == code;
        if (!ok) {
            // It must be an object, not null: handle() would take null for success and send a null
            // result.
            error = Json::object(); // a bare refusal
            return nullptr;
        }
        return Json{{"ok", true}, {"verified", true}};
    }
    if (method == QLatin1String("zarn_getVaultOverview"))
        return vaultOverview;
    if (method == QLatin1String("zarn_revokeDeviceSession")) {
        const Json account = member("account_id");
        const Json session = member("session_id");
        if (account.is_string() && session.is_string()) {
            auto sessions = deviceSessions.find(QString::fromStdString(account.get<std::string>()));
            // The erase reports whether the session was there, so revoking the same one twice
            // succeeds once and then gives the error below.
            if (sessions != deviceSessions.end() && sessions->second.erase(QString::fromStdString(session.get<std::string>())))
                return Json{{"ok", true}};
        }
        error = Json{{"code", -32004}, {"message", "unknown device session"}};
        return nullptr;
    }
    error = Json{{"code", -32601}, {"message", "method not found"}};
    return nullptr;
}

} // namespace zarn::test
