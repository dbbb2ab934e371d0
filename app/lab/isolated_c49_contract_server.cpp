/*
 * Plays a small chain in memory: reads are routed by path, and a faucet post credits a balance,
 * adds a block and stores a finalized transaction. The coroutine entry points compute their answer
 * through answerGet or answerPost first and only then yield to the event loop. Balances,
 * transactions and the per-address index are shared between both sides, so a later read sees what
 * a post has booked. Successful answers carry the chain id and genesis hash, while error answers
 * carry only an error code.
 */
#include "lab/isolated_c49_contract_server.h"

#include "lab/testnet_transaction_engine.h"
#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/platform.h"
#include "platform/whole_match.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace zarn {
namespace {

using nlohmann::ordered_json;

std::string sha256Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string decimal(const boost::multiprecision::cpp_int &value) { return value.str(); }

// "amount_units" as the request gives it: decimal text or a JSON integer; anything else is 0.
boost::multiprecision::cpp_int requestAmount(const ordered_json &request)
{
    const auto it = request.find("amount_units");
    if (it == request.end())
        return 0;
    // The unsigned case has to come first, since the library's is_number_integer is true for
    // unsigned values too. Read as signed, a value of 2^63 or more would turn negative.
    if (it->is_number_unsigned())
        return boost::multiprecision::cpp_int(it->get<std::uint64_t>());
    if (it->is_number_integer())
        return boost::multiprecision::cpp_int(it->get<std::int64_t>());
    // Text that does not parse becomes 0, which answerPost then refuses as an invalid amount.
    if (it->is_string())
        return parseDecimalDigits(QString::fromStdString(it->get<std::string>())).value_or(0);
    return 0;
}

} // namespace

ordered_json ZarnIsolatedC49ContractServer::identity() const
{
    ordered_json body = ordered_json::object();
    body["chain_id"] = lab::kChainId.toStdString();
    body["genesis_hash"] = lab::pinnedGenesisHash().toStdString();
    return body;
}

QCoro::Task<ZarnC49ServerAnswer> ZarnIsolatedC49ContractServer::getJson(QString path)
{
    // Computed before the suspension, so the answer shows the state at this point even if a post
    // is applied before the caller resumes.
    ZarnC49ServerAnswer answer = answerGet(path);
    const std::chrono::milliseconds none(0);
    co_await Platform::clock().sleep(none);
    co_return answer;
}

QCoro::Task<ZarnC49ServerAnswer> ZarnIsolatedC49ContractServer::postJson(QString path, ordered_json request)
{
    Q_UNUSED(path);
    // Applied at once so grants land in call order.
    ZarnC49ServerAnswer answer = answerPost(request);
    const std::chrono::milliseconds none(0);
    co_await Platform::clock().sleep(none);
    co_return answer;
}

ZarnC49ServerAnswer ZarnIsolatedC49ContractServer::answerGet(const QString &path) const
{
    static const QRegularExpression balancePath(QStringLiteral("^/v1/accounts/([^/]+)/balance$"));
    static const QRegularExpression transactionsPath(QStringLiteral("^/v1/accounts/([^/]+)/transactions$"));
    static const QRegularExpression txPath(QStringLiteral("^/v1/tx/([^/]+)$"));

    ordered_json body = identity();
    if (path == QStringLiteral("/v1/health")) {
        body["status"] = "ok";
        return {body, 200};
    }
    if (path == QStringLiteral("/v1/chain/head")) {
        body["height"] = m_headHeight;
        // Derived from the height alone: a fresh server hashes "block-101", and the value changes
        // only when a grant raises the head.
        body["block_hash"] = sha256Hex(QStringLiteral("block-") + QString::number(m_headHeight));
        body["is_static_snapshot"] = m_staticSnapshot;
        return {body, 200};
    }
    if (path == QStringLiteral("/v1/economics/fees")) {
        body["l1_min_fee_base_units"] = "1";
        body["recommended_l1_fee_base_units"] = decimal(m_recommendedL1Fee);
        body["zarnx_trading_commission_bps"] = 8;
        body["l1_fee_distinct_from_zarnx_commission"] = true;
        return {body, 200};
    }
    // An account without a balance is answered with "0" and status 200, not with 404. The balance
    // travels as text because it can outgrow a JSON integer.
    if (wholeMatch(balancePath, path)) {
        const QString account = balancePath.match(path).captured(1);
        const auto balance = m_balances.find(account);
        body["asset_id"] = lab::kAssetId.toStdString();
        body["decimals"] = lab::kDecimals;
        body["balance_units"] = balance == m_balances.end() ? std::string("0") : decimal(balance->second);
        body["nonce"] = m_nonces.value(account, 0);
        body["is_static_snapshot"] = m_staticSnapshot;
        return {body, 200};
    }
    if (wholeMatch(transactionsPath, path)) {
        const QString account = transactionsPath.match(path).captured(1);
        ordered_json list = ordered_json::array();
        // The at() call throws for an unknown hash, so a hash may stand in the per-address index
        // only if its transaction is stored. answerPost fills both together.
        for (const QString &hash : m_transactionsByAddress.value(account))
            list.push_back(m_transactions.at(hash));
        body["transactions"] = std::move(list);
        return {body, 200};
    }
    // The segment is looked up as it stands, without percent-decoding. Hashes made here are
    // hexadecimal, which the client's encoding leaves unchanged. The stored record brings its own
    // chain id and genesis hash, so the prepared body is not needed.
    if (wholeMatch(txPath, path)) {
        const auto stored = m_transactions.find(txPath.match(path).captured(1));
        if (stored == m_transactions.end())
            return {ordered_json{{"error", "NOT_FOUND"}}, 404};
        return {stored->second, 200};
    }
    return {ordered_json{{"error", "UNKNOWN_PATH"}}, 404};
}

// Books one grant and returns its summary. The amount is checked before the state is touched, so a
// refused request leaves the balances and the head height as they were.
ZarnC49ServerAnswer ZarnIsolatedC49ContractServer::answerPost(const ordered_json &request)
{
    const auto recipientIt = request.find("recipient");
    QString recipient;
    if (recipientIt != request.end())
        recipient = QString::fromStdString(recipientIt->is_string() ? recipientIt->get<std::string>()
                                                                    : recipientIt->dump());
    const boost::multiprecision::cpp_int amount = requestAmount(request);
    // A grant gives coins; one of nothing or less would book a negative balance.
    if (amount <= 0)
        return {ordered_json{{"error", "INVALID_AMOUNT"}}, 400};
    // The index operator creates a zero balance for a new recipient, so first and later grants
    // take the same step.
    m_balances[recipient] += amount;
    // Each grant gets a block of its own; the first on a fresh server is 102. The height also goes
    // into the hash, so two equal grants to one recipient get different transaction hashes.
    const qint64 height = ++m_headHeight;
    const std::string hash = sha256Hex(QStringLiteral("faucet|") + recipient + QLatin1Char('|')
                                       + QString::fromStdString(decimal(amount)) + QLatin1Char('|')
                                       + QString::number(height));

    ordered_json tx = ordered_json::object();
    tx["tx_hash"] = hash;
    tx["chain_id"] = lab::kChainId.toStdString();
    tx["genesis_hash"] = lab::pinnedGenesisHash().toStdString();
    tx["sender"] = kFaucetSender;
    tx["recipient"] = recipient.toStdString();
    tx["amount_units"] = decimal(amount);
    tx["fee_units"] = "0";
    tx["status"] = "finalized";
    tx["block_height"] = height;
    // Hashes the transaction hash, a bar and the height, tying the value to this one block.
    tx["inclusion_proof_hash"] = sha256Hex(QString::fromStdString(hash) + QLatin1Char('|') + QString::number(height));
    tx["is_verified"] = true;
    // This record is what a later query for the transaction returns. The move empties tx, so the
    // index entry and the answer below use hash instead.
    m_transactions[QString::fromStdString(hash)] = std::move(tx);
    m_transactionsByAddress[recipient].append(QString::fromStdString(hash));

    ordered_json body = identity();
    body["granted"] = true;
    body["tx_hash"] = hash;
    body["amount_units"] = decimal(amount);
    return {body, 200};
}

} // namespace zarn
