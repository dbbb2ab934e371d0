/*
 * Carries out one ZARN transfer against the node: it checks recipient, parties and balance, has
 * the node prepare the transaction, signs the returned digest, submits it and reads the chain
 * back. The entry method claims a key in m_inFlight before it hands over to runTransfer and
 * releases it afterwards. Expected failures come back as JSON with ok false and an error_code,
 * while exceptions pass on to the caller. Once a submit has been accepted, ok reports on-chain
 * verification, not acceptance.
 */
#include "chain/authoritative/kw6_blockchain_rpc_client.h"

#include "kw6_config.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include "wallet/keys/ed25519.h"
#include "platform/bounded_json.h"

#include <openssl/crypto.h>

#include <span>

namespace zarn {

using Json = ZarnKw6BlockchainRpcClient::Json;

namespace {

// Stays below the qint64 maximum of about 9.22e18. At the 1e8 atomic units per ZARN used for the
// balances below, this is 90,000,000,000 ZARN.
constexpr qint64 kMaxTransferAtomic = 9'000'000'000'000'000'000LL;
constexpr int kMaxSubmitAttempts = 3;
// Counts the reads after the first one, so a pending transfer is read at most seven times, with 6
// x 350 ms = 2.1 s of sleep in between.
constexpr int kExtraSettlementReads = 6;

Json refusal(const char *code)
{
    Json m;
    m["ok"] = false;
    m["error_code"] = code;
    return m;
}

Json &finish(Json &m)
{
    m["ledgerSource"] = kKw6LedgerSource;
    return m;
}

// Gives the fallback only for a missing or null key. An empty string is returned as it is, and a
// non-string value comes back as its JSON text, so the number 42 becomes "42".
QString textOr(const Json &doc, const char *key, const QString &fallback)
{
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return fallback;
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// Accepts only the JSON boolean true; the number 1, the string "true" or a missing key all count
// as false.
bool isTrue(const Json &doc, const char *key)
{
    const auto it = doc.find(key);
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// Ed25519 over the digest text's UTF-8 bytes.
QByteArray signDigest(const QByteArray &seed, const QByteArray &message)
{
    const auto bytes = [](const QByteArray &b) { return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())); };
    const Ed25519Signature signature = ZarnEd25519::sign(bytes(seed), bytes(message));
    return QByteArray(reinterpret_cast<const char *>(signature.data()), int(signature.size()));
}

Json prepareBody(const QString &sender, qint64 nonce, const QString &recipient, qint64 amount, const QString &accountId)
{
    Json payload;
    payload["asset"] = "ZARN";
    payload["recipient"] = recipient.toStdString();
    payload["amount"] = amount;
    payload["network"] = "ZARN_L1";
    payload["sender_account_id"] = accountId.toStdString();
    Json body;
    body["tx_type"] = "ZARN_TRANSFER";
    body["sender"] = sender.toStdString();
    body["nonce"] = nonce;
    body["payload"] = payload;
    return body;
}

// The submit names the prepared transaction by its digest alone and does not repeat amount or
// recipient. toHex() writes lower case, and the public key is brought to the same form.
Json submitBody(const QString &digest, const QByteArray &signature, const QString &publicKeyHex)
{
    Json body;
    body["canonical_digest"] = digest.toStdString();
    body["signature_hex"] = signature.toHex().toStdString();
    body["signer_pub_hex"] = publicKeyHex.trimmed().toLower().toStdString();
    return body;
}

} // namespace

// Each check ends the call before anything is signed. The recipient must be resolved first,
// because the party check, the in-flight key and the transfer itself work on recipientAddress,
// which is derived from that answer.
QCoro::Task<Json> ZarnKw6BlockchainRpcClient::executeAuthorizedDemoBlockchainTransfer(qint64 amountAtomic, QByteArray signingSeed,
                                                                                       QString signerPublicKeyHex, QString recipient,
                                                                                       QString senderAccountId, QString senderWalletAddress)
{
    struct SeedWipe {
        QByteArray &seed;
        ~SeedWipe() { OPENSSL_cleanse(seed.data(), std::size_t(seed.size())); }
    } wipe{signingSeed};

    if (amountAtomic <= 0) {
        Json m = refusal("INVALID_AMOUNT_ATOMIC");
        co_return finish(m);
    }
    Json handshake = co_await fetchAuthoritativeHandshake();
    if (handshake.value("ok", Json(false)) != Json(true))
        co_return handshake;

    const Json resolved = co_await resolveRecipientOnChainDetailed(recipient);
    if (!(isTrue(resolved, "ok") && isTrue(resolved, "receivable"))) {
        Json m = refusal("");
        m["error_code"] = textOr(resolved, "error_code", QStringLiteral("RECIPIENT_NOT_RECEIVABLE_ON_AUTHORITATIVE_CHAIN")).toStdString();
        m["details"] = resolved;
        co_return finish(m);
    }
    // Without a wallet_address in the answer, the caller's recipient text is used, trimmed.
    const QString recipientAddress = textOr(resolved, "wallet_address", recipient).trimmed();

    const Json parties = co_await validateTransferParties(recipientAddress, senderAccountId, senderWalletAddress);
    if (!(parties.value("_status", Json(0)) == Json(200) && isTrue(parties, "distinct_partners_verified"))) {
        Json m = refusal("");
        m["error_code"] = textOr(parties, "error", textOr(parties, "error_code", QStringLiteral("PARTY_VALIDATION_FAILED"))).toStdString();
        m["details"] = parties;
        co_return finish(m);
    }

    const auto senderBalance = co_await fetchAuthoritativeBalance(senderWalletAddress);
    if (!senderBalance || !isTrue(*senderBalance, "ok")) {
        Json m = refusal("KW6_RPC_UNREACHABLE");
        co_return finish(m);
    }
    if (amountAtomic < 1 || amountAtomic > kMaxTransferAtomic) {
        Json m = refusal("INVALID_OR_OVERFLOW_ATOMIC_AMOUNT");
        co_return finish(m);
    }
    const Json availableJson = senderBalance->value("zarnAtomic", Json(0));
    // A missing or non-numeric balance counts as 0, so the transfer is refused as insufficient.
    const qint64 available = availableJson.is_number() ? availableJson.get<qint64>() : 0;
    if (available < amountAtomic) {
        Json m = refusal("INSUFFICIENT_ONCHAIN_BALANCE");
        m["onChainZarnAtomic"] = available;
        m["onChainZarnBalance"] = double(available) / 1e8;
        m["requestedZarnAtomic"] = amountAtomic;
        m["requestedZarn"] = double(amountAtomic) / 1e8;
        co_return finish(m);
    }

    // Sender, recipient and amount identify a transfer, in lower case so that a different spelling
    // does not yield a second key. The account id is not part of it. Once the first transfer has
    // ended, the same one can be sent again.
    const QString key = senderWalletAddress.trimmed().toLower() + QLatin1Char('|') + recipientAddress.toLower() + QLatin1Char('|')
        + QString::number(amountAtomic);
    if (m_inFlight.contains(key)) {
        Json m = refusal("DUPLICATE_TRANSFER_IN_FLIGHT");
        co_return finish(m);
    }
    // No co_await stands between the lookup and this insert, so another coroutine on the same
    // thread cannot claim the key in the gap.
    m_inFlight.insert(key);
    // The key has to be released on both ways out; a leftover entry would refuse the same transfer
    // for as long as it stays in the set.
    try {
        Json result = co_await runTransfer(amountAtomic, signingSeed, signerPublicKeyHex, recipientAddress, senderAccountId,
                                           senderWalletAddress);
        m_inFlight.remove(key);
        co_return result;
    } catch (...) {
        m_inFlight.remove(key);
        throw;
    }
}

// Signs and submits with up to three nonces, then collects the evidence for the result. The caller
// must hold the in-flight key, since nothing here checks for a parallel transfer.
QCoro::Task<Json> ZarnKw6BlockchainRpcClient::runTransfer(qint64 amountAtomic, QByteArray signingSeed, QString signerPublicKeyHex,
                                                          QString recipientAddress, QString senderAccountId, QString senderWalletAddress)
{
    struct SeedWipe {
        QByteArray &seed;
        ~SeedWipe() { OPENSSL_cleanse(seed.data(), std::size_t(seed.size())); }
    } wipe{signingSeed};

    qint64 nonce = co_await fetchNextNonce(senderWalletAddress);
    // A wrong seed length is thrown, not returned as a refusal; the caller's catch block releases
    // the in-flight key on the way.
    if (signingSeed.size() != 32)
        throw std::invalid_argument("Ed25519 signing seed must be 32 bytes");

    std::optional<Json> accepted;
    // Only a nonce rejection leads to another round. Each round prepares and signs again because
    // the nonce is part of the prepare body.
    for (int attemptNo = 0; attemptNo < kMaxSubmitAttempts && !accepted; ++attemptNo) {
        const auto prepared = co_await _post(QStringLiteral("/v1/rpc/tx/prepare"),
                                             prepareBody(senderWalletAddress.trimmed(), nonce, recipientAddress, amountAtomic,
                                                         senderAccountId.trimmed()));
        if (!prepared || prepared->status != 200) {
            Json m = refusal("TX_PREPARE_FAILED");
            m["status"] = prepared ? Json(prepared->status) : Json();
            m["body"] = prepared ? Json(QString::fromUtf8(prepared->body).toStdString()) : Json();
            co_return finish(m);
        }
        const Json prepareDoc = parseBoundedJson<Json>(prepared->body);
        if (prepareDoc.is_discarded() || !prepareDoc.is_object())
            throw Kw6DecodingException("prepare answer is not a JSON object");
        const QString digest = textOr(prepareDoc, "canonical_digest", QString());
        if (digest.isEmpty()) {
            Json m = refusal("EMPTY_CANONICAL_DIGEST");
            co_return finish(m);
        }
        const QByteArray signature = signDigest(signingSeed, digest.toUtf8());

        // The submit goes only to the server that prepared it: a copy sent elsewhere could
        // be booked twice. Anything but a clear answer from that server is ambiguous.
        const auto submitted = co_await _postTo(prepared->baseUrl, QStringLiteral("/v1/rpc/tx/submit"),
                                                submitBody(digest, signature, signerPublicKeyHex));
        Json submitDoc;
        if (submitted)
            submitDoc = parseBoundedJson<Json>(submitted->body);
        // The node may already have booked the transfer, so there is no retry here: a new nonce
        // could pay twice. The digest and nonce are returned to identify the attempt.
        if (!submitted || submitDoc.is_discarded() || !submitDoc.is_object()) {
            Json m = refusal("TX_SUBMIT_AMBIGUOUS_NETWORK_DROP_NO_DOUBLE_SPEND");
            m["canonicalDigest"] = digest.toStdString();
            m["submittedNonce"] = nonce;
            m["txId"] = "";
            m["status"] = "UNKNOWN";
            co_return finish(m);
        }
        if (submitted->status == 200 && isTrue(submitDoc, "ok")) {
            accepted = submitDoc;
            break;
        }
        const QString code = textOr(submitDoc, "error", QString());
        // The node refused this nonce, so the next one is tried: starting at 7, the rounds use 7,
        // 8 and 9, and a third such refusal ends in TX_SUBMIT_NONCE_EXHAUSTED.
        if (code == QLatin1String("REPLAY_OR_STALE_NONCE_REJECTED") || code == QLatin1String("DUPLICATE_NONCE_IN_MEMPOOL")) {
            ++nonce;
            continue;
        }
        Json m = refusal("");
        m["error_code"] = (code.isEmpty() ? QStringLiteral("TX_SUBMIT_REJECTED") : code).toStdString();
        m["status"] = submitted->status;
        m["details"] = submitDoc;
        co_return finish(m);
    }
    if (!accepted) {
        Json m = refusal("TX_SUBMIT_NONCE_EXHAUSTED");
        co_return finish(m);
    }

    // Accepted: from here on nothing may escape, or a caller could invite a resend.
    const QString txId = textOr(*accepted, "tx_id", QString());
    // Turns an exception from the awaited read into nullopt, so a failed read after acceptance
    // shows up as missing data in the result. The task is taken by value and lives in this
    // coroutine's frame while it is awaited.
    auto safely = [](QCoro::Task<std::optional<Json>> task) -> QCoro::Task<std::optional<Json>> {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            co_return std::nullopt;
        }
    };
    std::optional<Json> settlement = co_await safely(fetchSettlement(txId));
    // Polls again only while the status is exactly PENDING_MEMPOOL; any other status or a failed
    // read ends the loop early.
    for (int i = 0; i < kExtraSettlementReads && settlement && textOr(*settlement, "status", QString()) == QLatin1String("PENDING_MEMPOOL");
         ++i) {
        co_await Platform::clock().sleep(std::chrono::milliseconds(350));
        settlement = co_await safely(fetchSettlement(txId));
    }
    const std::optional<Json> explorer = co_await safely(fetchExplorerTx(txId));
    const std::optional<Json> finality = co_await safely(fetchFinalityProof(txId));
    const std::optional<Json> senderAfter = co_await safely(fetchAuthoritativeBalance(senderWalletAddress));
    const std::optional<Json> recipientAfter = co_await safely(fetchAuthoritativeBalance(recipientAddress));

    const Json empty = Json::object();
    const Json &settled = settlement ? *settlement : empty;
    const Json &entry = explorer ? *explorer : empty;
    const Json receipt = entry.contains("receipt") && entry["receipt"].is_object() ? entry["receipt"] : Json::object();
    const bool twoSided = isTrue(settled, "two_sided_settlement_verified");
    const bool explorerMatched = textOr(entry, "record_type", QString()) == QLatin1String("BLOCKCHAIN_TX")
        && textOr(receipt, "status", QString()) == QLatin1String("EXECUTED");
    // All three must agree: a finalized settlement, both sides settled and an executed explorer
    // record.
    const bool verified = textOr(settled, "status", QString()) == QLatin1String("FINALIZED") && twoSided && explorerMatched;
    // Reported on its own; it does not feed into ok.
    const bool finalityVerified = finality && isTrue(*finality, "ok") && finality->contains("finality_proof")
        && (*finality)["finality_proof"].is_object();
    auto field = [](const std::optional<Json> &doc, const char *key) {
        return doc && doc->contains(key) ? (*doc)[key] : Json();
    };
    auto preferred = [](const Json &primary, const Json &fallback) { return primary.is_null() ? fallback : primary; };

    Json m;
    // False here does not mean rejected: the node has accepted the transfer and it may still
    // settle. A caller must look at txId and status before sending again.
    m["ok"] = verified;
    m["txId"] = txId.toStdString();
    m["status"] = settlement ? textOr(*settlement, "status", QStringLiteral("UNKNOWN")).toStdString() : std::string("UNKNOWN");
    m["onChainBlockchainVerified"] = verified;
    m["twoSidedSettlementVerified"] = twoSided;
    m["explorerMatched"] = explorerMatched;
    m["explorerDetailPath"] = (QStringLiteral("/v1/rpc/explorer/search?tx_id=") + txId).toStdString();
    m["finalityProofVerified"] = finalityVerified;
    m["chainId"] = kKw6ChainId;
    m["genesisHash"] = Kw6Config::current().pinnedGenesis.toStdString();
    // The receipt's value comes first; the sender's balance answer fills in when it is null or
    // missing.
    m["height"] = preferred(receipt.value("height", Json()), field(senderAfter, "height"));
    m["blockHash"] = receipt.value("block_hash", Json());
    m["stateRoot"] = preferred(receipt.value("state_root", Json()), field(senderAfter, "state_root"));
    m["senderBalances"] = field(senderAfter, "available");
    m["senderZarnAtomic"] = field(senderAfter, "zarnAtomic");
    m["recipientBalances"] = field(recipientAfter, "available");
    m["recipientZarnAtomic"] = field(recipientAfter, "zarnAtomic");
    co_return finish(m);
}

} // namespace zarn
