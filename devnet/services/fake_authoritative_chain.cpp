/*
 * Serves a ZARN-RPC chain over the fake HTTP server, keeping its books either in an attached
 * m_ledger or, without one, in the balances, m_outgoing, m_transactions and m_history maps.
 * Requests enter through handle, which picks the answer by path. A transfer takes two calls:
 * prepare checks the body and keeps it under a digest, then submit wants a signature over that
 * digest, spends it and books the transfer. The settlement, explorer and finality paths then read
 * the booking back by tx_id. Map keys are lower-cased addresses, so callers must fold the case
 * before touching the maps directly.
 */
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet/services/own_chain_address.h"

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include "wallet/keys/address_engine.h"
#include "wallet/keys/ed25519.h"

#include <algorithm>
#include <limits>

#include <span>

namespace zarn::test {

namespace {

// Requests come from outside the process when the devnet serves them.
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    // The spans only point into the arrays and own nothing, so they must not outlive the
    // arguments; here they are used up within the call.
    const auto bytes = [](const QByteArray &b) { return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())); };
    return ZarnEd25519::verify(bytes(publicKey), bytes(message), bytes(signature));
}

bool isOwnAddress(const QString &text) { return isOwnChainAddress(text); }

// A JSON integer of units that a ledger can hold: 1 .. 2^63-1 ("1.9" or "5" are not).
bool positiveUnits(const FakeAuthoritativeChain::Json &v)
{
    // The parser stores a non-negative integer as unsigned, so ordinary amounts come through here.
    // The upper bound matters because callers read the value as qint64 afterwards:
    // 9223372036854775808 is one too many and is refused instead of turning negative.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
    // Reached by signed integers and by everything that is no integer at all: 1.9, a string or
    // null fails the type test before get is called.
    return v.is_number_integer() && v.get<qint64>() >= 1;
}

} // namespace

// The genesis starts as the one pinned in the built-in configuration. An empty prefix means handle
// takes request paths as they come.
FakeAuthoritativeChain::FakeAuthoritativeChain(QString prefix, Options options)
    : FakeHttpServer(options), genesisHash(Kw6Config::builtIn().pinnedGenesis), m_prefix(std::move(prefix))
{
}

// An unknown address or symbol reads as 0 from the maps, and value() adds no entry for it. The
// ledger is given the address as passed, while the map lookup folds the case first.
qint64 FakeAuthoritativeChain::balanceOf(const QString &address, const QString &symbol) const
{
    if (m_ledger)
        return m_ledger->balance(address, symbol);
    return balances.value(address.toLower()).value(symbol, 0);
}

FakeAuthoritativeChain::Json FakeAuthoritativeChain::identity() const
{
    Json j;
    j["chain_id"] = chainId.toStdString();
    j["genesis_hash"] = genesisHash.toStdString();
    j["mainnet_status"] = mainnetStatus.toStdString();
    return j;
}

// The code is copied into the document as a string, so a caller may pass a pointer into a
// temporary that lives only until the end of its statement.
FakeResponse FakeAuthoritativeChain::refusal(int status, const char *code) const
{
    Json j;
    j["ok"] = false;
    j["error"] = code;
    j["error_code"] = code;
    j["protocol"] = "ZARN-RPC/1.0";
    return FakeResponse::orderedJson(j, status);
}

FakeResponse FakeAuthoritativeChain::statusDocument() const
{
    Json j = identity();
    if (m_ledger) {
        j["height"] = m_ledger->height();
        // The ledger has one hash per block, and it stands for both the state root and the block
        // hash.
        j["state_root"] = m_ledger->headHash().toStdString();
        j["block_hash"] = m_ledger->headHash().toStdString();
        return FakeResponse::orderedJson(j);
    }
    // Without a ledger both hashes are computed from the height: at height 10 the root is "a" and
    // the block hash "46" (70 in hex), each padded with zeros to 64 digits. The explorer search
    // uses the same formulas, so a receipt agrees with the status given at that height.
    j["height"] = m_height;
    j["state_root"] = QString::number(m_height, 16).rightJustified(64, QLatin1Char('0')).toStdString();
    j["block_hash"] = QString::number(m_height * 7, 16).rightJustified(64, QLatin1Char('0')).toStdString();
    return FakeResponse::orderedJson(j);
}

FakeResponse FakeAuthoritativeChain::balanceDocument(const QString &address) const
{
    Json j = identity();
    j["address"] = address.toStdString();
    j["height"] = m_ledger ? m_ledger->height() : m_height;
    j["state_root"] = m_ledger ? m_ledger->headHash().toStdString() : "00";
    Json available = Json::object();
    // Both books yield a map of symbol to units. An address that holds nothing gives an empty map,
    // and "available" then stays an empty object rather than null.
    const auto assets = m_ledger ? m_ledger->assets(address) : balances.value(address.toLower());
    for (auto it = assets.begin(); it != assets.end(); ++it)
        available[it.key().toStdString()] = it.value();
    j["available"] = available;
    if (m_ledger) {
        // As the chain answers: each asset again with what of it is available and locked.
        Json unified = Json::object();
        // The whole balance is reported as available; the locked part is a constant 0.
        for (auto it = assets.begin(); it != assets.end(); ++it)
            unified[it.key().toStdString()] = Json{{"available", it.value()}, {"locked", 0}};
        j["unified_assets"] = unified;
    }
    addMiningFields(j, address);
    return FakeResponse::orderedJson(j);
}

// What a prepare must name to be booked exactly as asked: the own coin on its own
// chain, own-chain addresses, a whole positive amount of units and a nonce.
std::optional<const char *> FakeAuthoritativeChain::prepareRefusal(const Json &body)
{
    // A missing field reads as null and compares unequal, so absent and wrong values are refused
    // alike without an exception. The body itself must already be known to be an object, which
    // prepare checks first.
    if (body.value("tx_type", Json()) != Json("ZARN_TRANSFER"))
        return "UNSUPPORTED_TX_TYPE";
    const auto payload = body.find("payload");
    // The lookups below call value() on the payload, which throws on anything but an object.
    if (payload == body.end() || !payload->is_object())
        return "MALFORMED_PREPARE";
    if (payload->value("asset", Json()) != Json(DevnetLedger::kOwnAsset))
        return "UNSUPPORTED_ASSET";
    if (payload->value("network", Json()) != Json("ZARN_L1"))
        return "UNSUPPORTED_NETWORK";
    const Json sender = body.value("sender", Json());
    const Json recipient = payload->value("recipient", Json());
    // The type test has to come first: get<std::string>() throws on a value that is not a string.
    if (!sender.is_string() || !isOwnAddress(QString::fromStdString(sender.get<std::string>())))
        return "INVALID_SENDER_ADDRESS";
    if (!recipient.is_string() || !isOwnAddress(QString::fromStdString(recipient.get<std::string>())))
        return "INVALID_RECIPIENT_ADDRESS";
    // The books fold letter case, so two spellings of one address are the same account and count
    // as a transfer to oneself.
    if (QString::fromStdString(sender.get<std::string>()).compare(QString::fromStdString(recipient.get<std::string>()), Qt::CaseInsensitive) == 0)
        return "SELF_TRANSFER_FORBIDDEN";
    if (!positiveUnits(payload->value("amount", Json())))
        return "INVALID_AMOUNT";
    // Only the range is checked here. Whether the nonce is the sender's next one is decided at
    // submit, since other transfers may be booked in between.
    if (!positiveUnits(body.value("nonce", Json())))
        return "INVALID_NONCE";
    return std::nullopt;
}

// Takes a prepare out of m_prepared and its sender's list, but leaves the digest in
// m_prepareOrder, where it is skipped or pruned later. An unknown digest is ignored. The entry
// itself is erased last because the steps before it still read its sender.
void FakeAuthoritativeChain::forgetPrepared(const QString &digest)
{
    const auto it = m_prepared.constFind(digest);
    if (it == m_prepared.constEnd())
        return;
    auto &mine = m_preparedBySender[it->sender.toLower()];
    mine.erase(std::remove(mine.begin(), mine.end(), digest), mine.end());
    if (mine.empty())
        m_preparedBySender.remove(it->sender.toLower());
    m_prepared.erase(it);
}

// Each prepare gets the same lifetime and is appended in order, so the front of m_prepareOrder
// expires first and the loop can stop at the first live entry. The clock is the monotonic one,
// which changes to the wall time do not move.
void FakeAuthoritativeChain::dropExpiredPrepares()
{
    const qint64 now = Platform::clock().monotonicMs();
    while (!m_prepareOrder.empty()) {
        const auto it = m_prepared.constFind(m_prepareOrder.front());
        // A prepare whose expiry equals the current time counts as expired. A digest no longer in
        // m_prepared falls through and is just popped.
        if (it != m_prepared.constEnd() && it->expiresAtMs > now)
            break;
        if (it != m_prepared.constEnd())
            forgetPrepared(m_prepareOrder.front());
        // The pop comes after forgetPrepared, which receives the front element by reference and
        // still needs it.
        m_prepareOrder.pop_front();
    }
}

FakeResponse FakeAuthoritativeChain::prepare(const RecordedRequest &request)
{
    const Json body = parseBoundedJson<Json>(request.body, kMaxRequestBytes);
    if (body.is_discarded() || !body.is_object())
        return refusal(400, "MALFORMED_PREPARE");
    // Recorded before the checks, so bodies that are refused below are kept too; only those that
    // do not parse to an object are missing.
    if (options().record)
        m_preparedBodies.push_back(body);
    // This must stay ahead of the body[...] reads below: they assume that the fields exist with
    // the right types and that both numbers fit a qint64.
    if (const auto refused = prepareRefusal(body))
        return refusal(400, *refused);
    // Expired entries go first, so they count neither against the sender's share nor against the
    // common ceiling.
    dropExpiredPrepares();
    Prepared p;
    p.sender = QString::fromStdString(body["sender"].get<std::string>());
    p.nonce = body["nonce"].get<qint64>();
    p.recipient = QString::fromStdString(body["payload"]["recipient"].get<std::string>());
    p.amount = body["payload"]["amount"].get<qint64>();
    p.expiresAtMs = Platform::clock().monotonicMs() + kPrepareLifetimeMs;
    // One sender's forgotten prepares make room for its newest; all senders together
    // have a ceiling.
    const QString senderKey = p.sender.toLower();
    // value() returns a copy of the list, so the digest handed on stays valid while forgetPrepared
    // erases it from the stored one. A reference into the stored list would change under that
    // erase.
    while (m_preparedBySender.value(senderKey).size() >= std::size_t(kMaxPreparedPerSender))
        forgetPrepared(m_preparedBySender.value(senderKey).front());
    // Checked after the sender's own oldest entries were dropped, so a sender at its limit can
    // still replace a prepare when the table is full, while one with room left is refused.
    if (int(m_prepared.size()) >= kMaxPrepared)
        return refusal(429, "TOO_MANY_PREPARED_TRANSFERS");
    // Submitted digests linger in the order as well, so it can outgrow the table. Pruning keeps
    // the remaining sequence, which the expiry loop relies on.
    if (m_prepareOrder.size() > std::size_t(2 * kMaxPrepared)) {
        // Digests evicted above stay in the order until they reach its front.
        std::erase_if(m_prepareOrder, [this](const QString &d) { return !m_prepared.contains(d); });
    }
    // The counter makes each digest differ even for identical bodies: the same request sent twice
    // is hashed once with, say, "1" appended and once with "2", giving two separate prepares.
    const QByteArray digest = QCryptographicHash::hash(request.body + QByteArray::number(++m_prepareCounter), QCryptographicHash::Sha256).toHex();
    const QString key = QString::fromLatin1(digest);
    // The three containers are filled together, and only after the last refusal, so a refused
    // prepare leaves no trace in them.
    m_prepared.insert(key, p);
    m_preparedBySender[senderKey].push_back(key);
    m_prepareOrder.push_back(key);
    Json answer;
    answer["ok"] = true;
    answer["canonical_digest"] = digest.toStdString();
    return FakeResponse::orderedJson(answer);
}

// Refusals up to the sender check leave the prepare in place, so the caller may submit the same
// digest again. After that the digest is spent, whether or not the booking succeeds.
FakeResponse FakeAuthoritativeChain::submit(const RecordedRequest &request)
{
    const Json body = parseBoundedJson<Json>(request.body, kMaxRequestBytes);
    if (body.is_discarded() || !body.is_object())
        return refusal(400, "MALFORMED_SUBMIT");
    dropExpiredPrepares();
    const QString digest = QString::fromStdString(body.value("canonical_digest", std::string()));
    if (!m_prepared.contains(digest))
        return refusal(409, "UNKNOWN_CANONICAL_DIGEST");
    const QString publicKeyHex = QString::fromStdString(body.value("signer_pub_hex", std::string()));
    const QByteArray signature = QByteArray::fromHex(QByteArray::fromStdString(body.value("signature_hex", std::string())));
    const QByteArray publicKey = QByteArray::fromHex(publicKeyHex.toLatin1());
    // What is signed is the digest's text, its 64 hex characters, and not the 32 bytes they stand
    // for.
    if (!verifyEd25519(publicKey, digest.toUtf8(), signature))
        return refusal(400, "INVALID_SIGNATURE");
    // The key signs for its own address only: the sender is what the key derives to.
    QString signer;
    try {
        signer = ZarnAddressEngine::addressFromPublicKeyHex(publicKeyHex);
    } catch (const std::exception &) {
        // A key that no address can be derived from gets the same answer as a bad signature, and
        // the exception does not leave the handler.
        return refusal(400, "INVALID_SIGNATURE");
    }
    if (signer.compare(m_prepared.value(digest).sender, Qt::CaseInsensitive) != 0)
        return refusal(403, "SENDER_KEY_MISMATCH");
    // Copied out before forgetPrepared erases the entry, because the booking below still needs its
    // fields.
    const Prepared p = m_prepared.value(digest);
    forgetPrepared(digest);
    if (nonceRefusals > 0) {
        // Another transfer took this nonce meanwhile.
        --nonceRefusals;
        // Counting the nonce as used moves the next one in the maps: with 4 sent, a transfer with
        // nonce 5 is refused here, and the history then names 6 as next_nonce.
        m_outgoing[p.sender.toLower()] += 1;
        return refusal(409, nonceRefusalCode.toUtf8().constData());
    }
    // The id is derived from the digest, so it is fixed as soon as the transfer has been prepared.
    const QString txId = QStringLiteral("kw6tx_") + digest.left(24);
    if (m_ledger)
        return ledgerSubmit(p, txId);
    const QString sender = p.sender.toLower();
    // The nonce must follow the count without a gap: after two outgoing transfers only 3 is taken,
    // while 2 and 4 are both refused.
    if (p.nonce != m_outgoing.value(sender) + 1)
        return refusal(409, "REPLAY_OR_STALE_NONCE_REJECTED");
    // The last check before the maps change, so a refusal leaves balances, counts and height as
    // they were.
    if (balanceOf(sender) < p.amount)
        return refusal(409, "INSUFFICIENT_ONCHAIN_BALANCE");
    balances[sender][QStringLiteral("ZARN")] -= p.amount;
    balances[p.recipient.toLower()][QStringLiteral("ZARN")] += p.amount;
    m_outgoing[sender] += 1;
    // Each booking gets a height of its own, which its record keeps for the receipt and the
    // finality proof.
    ++m_height;
    ++m_booked;
    m_transactions.insert(txId, {sender, p.recipient.toLower(), p.amount, pendingReadsPerTransfer, m_height});
    // Entries are appended, so each list runs from oldest to newest; historyDocument depends on
    // that and reads it from the back.
    m_history[sender].append({txId, QStringLiteral("OUTGOING")});
    m_history[p.recipient.toLower()].append({txId, QStringLiteral("INCOMING")});
    Json answer;
    answer["ok"] = true;
    answer["tx_id"] = txId.toStdString();
    return FakeResponse::orderedJson(answer);
}

FakeResponse FakeAuthoritativeChain::ledgerSubmit(const Prepared &p, const QString &txId)
{
    if (p.nonce <= 0)
        return refusal(409, "REPLAY_OR_STALE_NONCE_REJECTED");
    // The ledger decides on this booking, and its refusal code is passed on with status 409. The
    // time given is UTC, unlike the monotonic one that ages the prepares.
    const auto booking = m_ledger->book(p.sender, p.recipient, QString::fromLatin1(DevnetLedger::kOwnAsset), p.amount, p.nonce,
                                        QStringLiteral("transfer"), txId, Platform::clock().nowUtcMs());
    if (!booking.ok)
        return refusal(409, booking.code.toUtf8().constData());
    ++m_booked;
    Json answer;
    answer["ok"] = true;
    answer["tx_id"] = txId.toStdString();
    return FakeResponse::orderedJson(answer);
}

// Answers three paths: settlement and search are matched by name, and any other path is treated as
// the finality proof, so the caller must pass no fourth one.
FakeResponse FakeAuthoritativeChain::ledgerTransaction(const QString &path, const QString &txId) const
{
    const std::optional<DevnetLedger::Transfer> t = m_ledger->transfer(txId);
    // Genesis entries are in the ledger but are no transfers a client sent, so they are answered
    // like an unknown id.
    if (!t || t->kind == QLatin1String("genesis"))
        return FakeResponse::text("unknown", 404);
    // A height above 0 means the transfer is in a block; until then it is reported as pending.
    const bool final = t->height > 0;
    if (path == QLatin1String("/v1/rpc/transfer/settlement")) {
        Json j;
        j["tx_id"] = txId.toStdString();
        j["status"] = final ? "FINALIZED" : "PENDING_MEMPOOL";
        j["two_sided_settlement_verified"] = final;
        return FakeResponse::orderedJson(j);
    }
    if (path == QLatin1String("/v1/rpc/explorer/search")) {
        Json j = identity();
        j["record_type"] = "BLOCKCHAIN_TX";
        Json receipt;
        // The configurable receipt status applies only once the transfer is in a block.
        receipt["status"] = final ? explorerReceiptStatus.toStdString() : "PENDING";
        receipt["height"] = t->height;
        // When the ledger has no block for that height, both hashes are empty strings.
        const std::optional<DevnetLedger::Block> b = m_ledger->block(t->height);
        receipt["block_hash"] = b ? b->hash.toStdString() : std::string();
        receipt["state_root"] = b ? b->hash.toStdString() : std::string();
        j["receipt"] = receipt;
        return FakeResponse::orderedJson(j);
    }
    // A pending transfer has no proof yet and gets the same 404 as when proofs are switched off.
    if (!serveFinality || !final)
        return FakeResponse::text("unknown", 404);
    Json j;
    j["ok"] = true;
    Json proof;
    proof["height"] = t->height;
    proof["votes"] = 3;
    j["finality_proof"] = proof;
    return FakeResponse::orderedJson(j);
}

// Expects the address already lower-cased, as handle passes it, because m_history is looked up
// with it unchanged.
FakeResponse FakeAuthoritativeChain::historyDocument(const RecordedRequest &request, const QString &who) const
{
    // One page, newest first: an address may hold a million entries, and an answer holds
    // a bounded number of them; "next_cursor" names where the next older page starts.
    std::size_t limit = kHistoryPageDefault;
    if (request.query.hasQueryItem(QStringLiteral("limit"))) {
        // The anchors admit nothing but one to four digits, so signs, spaces and a trailing
        // newline fail and toUInt cannot overflow. "0050" is read as 50, while "0" matches and is
        // then refused by the range check.
        static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,4}\\z"));
        const QString text = request.query.queryItemValue(QStringLiteral("limit"), QUrl::FullyDecoded);
        if (!digits.match(text).hasMatch() || text.toUInt() < 1 || text.toUInt() > kHistoryPageMax)
            return refusal(400, "INVALID_HISTORY_LIMIT");
        limit = text.toUInt();
    }
    QString cursor;
    if (request.query.hasQueryItem(QStringLiteral("cursor"))) {
        cursor = request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
        if (cursor.isEmpty())
            return refusal(400, "INVALID_HISTORY_CURSOR");
    }

    Json list = Json::array();
    bool more = false;
    if (m_ledger) {
        // No page at all means the ledger did not accept the cursor, which differs from a page
        // without entries.
        const auto page = m_ledger->historyPage(who, cursor, limit);
        if (!page)
            return refusal(400, "INVALID_HISTORY_CURSOR");
        // The address is brought into the ledger's own key form before it is compared with the
        // stored senders.
        const QString self = DevnetLedger::key(who);
        for (const DevnetLedger::Transfer &t : page->transfers) {
            Json row;
            row["tx_id"] = t.txId.toStdString();
            row["direction"] = t.sender == self ? "OUTGOING" : "INCOMING";
            row["amount"] = t.amount;
            row["status"] = t.height > 0 ? "FINALIZED" : "PENDING_MEMPOOL";
            list.push_back(std::move(row));
        }
        more = page->more;
    } else {
        const QList<QPair<QString, QString>> entries = m_history.value(who);
        // "end" is the index just past the newest entry still to show. A cursor names the last row
        // of the previous page, so its index becomes the new end and that row is not repeated.
        // With five entries and a limit of 2, the pages hold indexes 4 and 3, then 2 and 1, then
        // 0.
        qsizetype end = entries.size();
        if (!cursor.isEmpty()) {
            end = -1;
            for (qsizetype i = 0; i < entries.size() && end < 0; ++i)
                if (entries[i].first == cursor)
                    end = i;
            // A cursor that is not in this address's history is refused rather than starting again
            // from the newest entry.
            if (end < 0)
                return refusal(400, "INVALID_HISTORY_CURSOR");
        }
        for (qsizetype i = end - 1; i >= 0 && list.size() < limit; --i) {
            Json row;
            row["tx_id"] = entries[i].first.toStdString();
            row["direction"] = entries[i].second.toStdString();
            list.push_back(std::move(row));
        }
        // There is more when fewer rows were taken than lie below end: 5 against 2 on the first
        // page of that example, but 1 against 1 on the last.
        more = end > qsizetype(list.size());
    }
    Json j = identity();
    // Has to be read before the list is moved into the document on the next line. On the last page
    // the cursor is null.
    j["next_cursor"] = more && !list.empty() ? list.back()["tx_id"] : Json();
    j["transactions"] = std::move(list);
    // The nonce the address's next transfer takes, whatever page this is: a sender reads
    // it from one page instead of counting its whole history.
    if (serveNextNonce)
        j["next_nonce"] = (m_ledger ? m_ledger->outgoingCount(who) : qint64(m_outgoing.value(who))) + 1;
    return FakeResponse::orderedJson(j);
}

FakeResponse FakeAuthoritativeChain::handle(const RecordedRequest &request)
{
    // A route set up explicitly wins over the built-in answers, and it is matched on the full
    // path, before the prefix is cut off.
    if (hasRoute(request.method, request.path))
        return FakeHttpServer::handle(request);
    QString path = request.path;
    if (!m_prefix.isEmpty()) {
        if (!path.startsWith(m_prefix))
            return FakeResponse::text("not found", 404);
        path = path.mid(m_prefix.size());
    }
    const QString txId = request.query.queryItemValue(QStringLiteral("tx_id"), QUrl::FullyDecoded);
    const QString address = request.query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded);

    if (path == QLatin1String("/v1/rpc/connection/status"))
        return statusDocument();
    if (path == QLatin1String("/v1/rpc/network/canonical-connection-handshake")) {
        if (!serveHandshake)
            return refusal(409, "HANDSHAKE_UNAVAILABLE");
        Json j = identity();
        j["single_financial_authority"] = "KW6_CANONICAL_LEDGER";
        return FakeResponse::orderedJson(j);
    }
    if (path == QLatin1String("/v1/rpc/wallet/balance"))
        return balanceDocument(address);
    // The 19 cut off below is the length of this path's fixed part, so the two must change
    // together. What remains is percent-decoded, checked as an address and lower-cased for the
    // lookup.
    if (path.startsWith(QLatin1String("/v1/rpc/tx-history/"))) {
        // A history names one address; anything else has none, and saying so beats an
        // empty page that reads as "nothing sent yet".
        const QString who = QUrl::fromPercentEncoding(path.mid(19).toUtf8());
        if (!isOwnAddress(who))
            return refusal(400, "INVALID_ADDRESS");
        return historyDocument(request, who.toLower());
    }
    if (path == QLatin1String("/v1/rpc/recipient/resolve")) {
        const QString query = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
        // What a user typed resolves to the one form: an address in another letter case is
        // named as the wallet writes it (nothing is trimmed).
        const QString typed = query.size() == 45 ? QStringLiteral("ZARN1") + query.mid(5).toLower() : QString();
        // An alias is matched exactly and comes first, then an address, then resolveName if one is
        // set. For an address only the 40 characters after the prefix are lower-cased, so
        // "zarn1AB..." is answered as "ZARN1ab...".
        QString wallet = aliases.contains(query) ? aliases.value(query)
                                                 : (query.startsWith(QLatin1String("ZARN1"), Qt::CaseInsensitive) && isOwnAddress(typed) ? typed : QString());
        if (wallet.isEmpty() && resolveName)
            wallet = resolveName(query);
        if (wallet.isEmpty())
            return refusal(409, "RECIPIENT_UNKNOWN");
        Json j = identity();
        j["ok"] = true;
        j["receivable"] = true;
        j["wallet_address"] = wallet.toStdString();
        return FakeResponse::orderedJson(j);
    }
    if (path == QLatin1String("/v1/rpc/transfer/validate-parties")) {
        const Json body = parseBoundedJson<Json>(request.body, kMaxRequestBytes);
        // A body that is not an object leaves both parties empty, hence equal, and is refused
        // below.
        const std::string sender = body.is_object() ? body.value("sender_wallet_address", std::string()) : std::string();
        const std::string recipient = body.is_object() ? body.value("recipient_wallet_address", std::string()) : std::string();
        if (QString::fromStdString(sender).compare(QString::fromStdString(recipient), Qt::CaseInsensitive) == 0)
            return refusal(409, "SELF_TRANSFER_FORBIDDEN");
        Json j;
        j["ok"] = true;
        j["distinct_partners_verified"] = true;
        return FakeResponse::orderedJson(j);
    }
    if (path == QLatin1String("/v1/rpc/tx/prepare"))
        return prepare(request);
    if (path == QLatin1String("/v1/rpc/tx/submit"))
        return submit(request);
    if (path == QLatin1String("/v1/rpc/explorer/page"))
        return explorerPage(txId);
    // Has to come before the map-based branches below: a ledger booking is not entered in
    // m_transactions, so they would answer 404 for it.
    if (m_ledger && (path == QLatin1String("/v1/rpc/transfer/settlement") || path == QLatin1String("/v1/rpc/explorer/search")
                     || path == QLatin1String("/v1/rpc/tx/finality_proof")))
        return ledgerTransaction(path, txId);
    if (path == QLatin1String("/v1/rpc/transfer/settlement")) {
        if (!m_transactions.contains(txId))
            return FakeResponse::text("unknown", 404);
        // Taken by reference because the read itself counts down. With two pending reads per
        // transfer, the first two settlement requests say PENDING_MEMPOOL and the third FINALIZED;
        // the search and proof paths do not use any up.
        Booked &b = m_transactions[txId];
        Json j;
        j["tx_id"] = txId.toStdString();
        if (b.pendingReadsLeft > 0) {
            --b.pendingReadsLeft;
            j["status"] = "PENDING_MEMPOOL";
            j["two_sided_settlement_verified"] = false;
        } else {
            j["status"] = "FINALIZED";
            j["two_sided_settlement_verified"] = true;
        }
        return FakeResponse::orderedJson(j);
    }
    if (path == QLatin1String("/v1/rpc/explorer/search")) {
        // The contains test also keeps operator[] below from adding an empty record for an unknown
        // id.
        if (!m_transactions.contains(txId))
            return FakeResponse::text("unknown", 404);
        const Booked &b = m_transactions[txId];
        Json j = identity();
        j["record_type"] = "BLOCKCHAIN_TX";
        Json receipt;
        receipt["status"] = explorerReceiptStatus.toStdString();
        // The height and both hashes are those of the booking, not of the current head, so they
        // stay the same as later transfers raise the height.
        receipt["height"] = b.height;
        receipt["block_hash"] = QString::number(b.height * 7, 16).rightJustified(64, QLatin1Char('0')).toStdString();
        receipt["state_root"] = QString::number(b.height, 16).rightJustified(64, QLatin1Char('0')).toStdString();
        j["receipt"] = receipt;
        return FakeResponse::orderedJson(j);
    }
    if (path == QLatin1String("/v1/rpc/tx/finality_proof")) {
        if (!serveFinality || !m_transactions.contains(txId))
            return FakeResponse::text("unknown", 404);
        Json j;
        j["ok"] = true;
        Json proof;
        proof["height"] = m_transactions[txId].height;
        proof["votes"] = 3;
        j["finality_proof"] = proof;
        return FakeResponse::orderedJson(j);
    }
    // Asked last, once no path above has matched; if it has no answer either, the request ends in
    // a 404.
    if (auto mining = miningDocument(path, address))
        return *mining;
    return FakeResponse::text("not found", 404);
}

} // namespace zarn::test
