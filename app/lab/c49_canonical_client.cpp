/*
 * Fetches the lab account's balance, asks for faucet coins and reads transaction receipts, turning
 * loosely shaped JSON into typed results. The three requests share one order: check the argument,
 * check the path, await the server, demand status 200, match the chain's identity, and only then
 * read fields. Small readers at the top treat absent and null values alike, so the methods decide
 * between a fallback and an error. Bad arguments raise C49ArgumentError, while unacceptable
 * answers raise C49StateError. Receipt parsing is a separate pure step that tolerates missing
 * fields instead of throwing for them.
 */
#include "lab/c49_canonical_client.h"

#include "lab/outbound_rpc_query_guard.h"
#include "lab/testnet_transaction_engine.h"
#include "platform/decimal_text.h"
#include "wallet/assets/c49_address_validator.h"

#include "lab_config.h"

#include <QCryptographicHash>
#include <QUrl>

#include <limits>

namespace zarn {
namespace {

using nlohmann::ordered_json;
using boost::multiprecision::cpp_int;

// A non-object, a missing key and a JSON null all give nullptr, so callers need a single test. The
// pointer leads into the given document and is valid only while that document lives unchanged.
const ordered_json *member(const ordered_json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Strings come back without their JSON quotes; other values come back as JSON text, so 42 gives
// "42" and true gives "true".
QString asText(const ordered_json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The fallback stands in for an absent or null value only. An empty string that is present stays
// empty.
QString textOr(const ordered_json &object, const char *key, const QString &fallback = QString())
{
    const ordered_json *value = member(object, key);
    return value ? asText(*value) : fallback;
}

// Accepts JSON numbers only: the text "7" gives nothing, while the fraction 7.9 is cut to 7.
std::optional<qint64> integerOf(const ordered_json *value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    const double d = value->get<double>();
    // The upper bound is strict because the largest qint64 rounds up to 2^63 as a double, which no
    // longer fits. Putting the negation around the whole range test also rejects NaN, for which
    // both comparisons are false.
    if (!(d >= double(std::numeric_limits<qint64>::min()) && d < double(std::numeric_limits<qint64>::max())))
        return std::nullopt;
    return qint64(d);
}

// A decimal integer of any size, from decimal text or a JSON integer.
std::optional<cpp_int> decimalOf(const ordered_json &value)
{
    const QString text = value.is_number_integer() ? QString::fromStdString(value.dump()) : asText(value);
    // The parser's second argument follows the text's own length, so an amount of 30 characters
    // passes 30. Empty text passes 1 instead of 0.
    const int digits = int(text.size());
    return parseDecimalDigits(text, digits > 0 ? digits : 1);
}

// Checks the built-in account before a request is built around it, and passes the validator's own
// message on to the caller.
void checkLabAccount()
{
    const auto check = ZarnC49AddressValidator::validate(QString::fromLatin1(ZarnC49CanonicalClient::kLabAccount));
    if (!check.valid)
        throw C49ArgumentError(check.message);
}

QString mismatch(const char *code, const QString &expected, const QString &received)
{
    return QString::fromLatin1(code) + QStringLiteral(": Beklenen ") + expected + QStringLiteral(", gelen \"")
        + received + QStringLiteral("\".");
}

ordered_json faucetRequest(const cpp_int &amount)
{
    ordered_json request = ordered_json::object();
    request["chain_id"] = lab::kChainId.toStdString();
    request["asset_id"] = lab::kAssetId.toStdString();
    request["recipient"] = ZarnC49CanonicalClient::kLabAccount;
    // Relies on the caller having bounded the amount to 64 bits; this function does no range check
    // itself.
    request["amount_units"] = amount.convert_to<std::uint64_t>();
    request["worthless_testnet_asset_only"] = true;
    return request;
}

} // namespace

// Works on a trimmed, lower-cased copy, so "/V1/Admin/x" is refused as well. The first two
// patterns match anywhere in the path, the other three only as the entire path.
void ZarnC49CanonicalClient::assertPublicUserPathAllowed(const QString &path)
{
    const QString p = path.trimmed().toLower();
    if (p.contains(QStringLiteral("/admin")) || p.contains(QStringLiteral("control_rpc")) || p == QStringLiteral("/stop")
        || p == QStringLiteral("/produce-block") || p == QStringLiteral("/backup-now"))
        throw C49StateError(
            QStringLiteral("ADMIN_ENDPOINT_FORBIDDEN: C49 public query client admin uçlarına erişemez."));
}

// The answer's genesis hash is lower-cased before the comparison, so the pinned hash has to be
// lower case to match. The chain id is compared exactly as received. Absent values are tested
// first, which gives them an error code of their own instead of a mismatch with an empty text.
void ZarnC49CanonicalClient::assertChainAndGenesis(const ordered_json &body)
{
    // An answer that does not name its chain cannot be told from another chain's.
    const QString chainId = textOr(body, "chain_id");
    const QString genesis = textOr(body, "genesis_hash").toLower();
    if (chainId.isEmpty() || genesis.isEmpty())
        throw C49StateError(QStringLiteral("CHAIN_IDENTITY_MISSING: Yanıtta chain_id ve genesis_hash zorunludur."));
    if (chainId != lab::kChainId)
        throw C49StateError(mismatch("CHAIN_ID_MISMATCH", lab::kChainId, chainId));
    if (genesis != lab::pinnedGenesisHash())
        throw C49StateError(mismatch("GENESIS_HASH_MISMATCH", lab::pinnedGenesisHash(), genesis));
}

QCoro::Task<ZarnC49BalanceResponse> ZarnC49CanonicalClient::fetchAccountBalance()
{
    checkLabAccount();
    const QString account = QString::fromLatin1(kLabAccount);
    const QString path = QStringLiteral("/v1/accounts/") + account + QStringLiteral("/balance");
    assertPublicUserPathAllowed(path);
    // The coroutine may suspend here and then goes on using its locals. The server is held by
    // reference, so it has to outlive the running task.
    const ZarnC49ServerAnswer answer = co_await m_server.getJson(path);
    // The status is tested before the identity because the lab server's error bodies carry only
    // "error". In the other order a 404 would be reported as a missing chain identity.
    if (answer.statusCode != 200)
        throw C49StateError(QStringLiteral("C49_BALANCE_UNAVAILABLE: HTTP ") + QString::number(answer.statusCode));
    const ordered_json &body = answer.body;
    assertChainAndGenesis(body);
    const QString assetId = textOr(body, "asset_id");
    if (assetId != lab::kAssetId)
        throw C49StateError(mismatch("ASSET_ID_MISMATCH", lab::kAssetId, assetId));
    // Absent or non-numeric decimals become -1 and fail the same comparison as a wrong number.
    // Without this check the base units could be read at the wrong scale.
    if (integerOf(member(body, "decimals")).value_or(-1) != lab::kDecimals)
        throw C49StateError(QStringLiteral("DECIMALS_MISMATCH: ZARN için 8 ondalık zorunludur."));
    // Two field names are accepted and "balance_base_units" wins when both are present. A missing
    // balance and an unreadable one end in the same error, so neither is shown as zero.
    const ordered_json *balanceValue = member(body, "balance_base_units");
    if (!balanceValue)
        balanceValue = member(body, "balance_units");
    const std::optional<cpp_int> balance = balanceValue ? decimalOf(*balanceValue) : std::nullopt;
    if (!balance)
        throw C49StateError(QStringLiteral("INVALID_DECIMAL_INTEGER: balance_units"));
    const std::optional<qint64> nonce = integerOf(member(body, "nonce"));
    if (!nonce)
        throw C49StateError(QStringLiteral("INVALID_NUMBER: nonce"));
    const ordered_json *snapshot = member(body, "is_static_snapshot");
    ZarnC49BalanceResponse response;
    response.address = account;
    response.balanceBaseUnits = *balance;
    response.nonce = *nonce;
    // Only a JSON true counts; an absent flag, the text "true" or the number 1 all read as false.
    response.isStaticSnapshot = snapshot && snapshot->is_boolean() && snapshot->get<bool>();
    co_return response;
}

// The amount is taken by value so that the coroutine keeps its own copy across the suspension.
QCoro::Task<ZarnC49FaucetResult> ZarnC49CanonicalClient::requestTestZarnFaucet(cpp_int amountUnits)
{
    checkLabAccount();
    if (amountUnits <= 0)
        throw C49ArgumentError(QStringLiteral("Faucet tutarı sıfırdan büyük olmalıdır."));
    // The request carries the amount as a JSON integer, which holds 64 bits.
    if (amountUnits > cpp_int(std::numeric_limits<std::uint64_t>::max()))
        throw C49ArgumentError(QStringLiteral("Faucet tutarı 64 bitlik sınırı aşıyor."));
    const QString path = QStringLiteral("/v1/testnet/faucet");
    assertPublicUserPathAllowed(path);
    const ordered_json request = faucetRequest(amountUnits);
    ZarnOutboundRpcQueryGuard::assertSafeQueryPayload(request);
    const ZarnC49ServerAnswer answer = co_await m_server.postJson(path, request);
    // The body goes into the message so that the server's reason is kept, such as INVALID_AMOUNT
    // with status 400.
    if (answer.statusCode != 200)
        throw C49StateError(QStringLiteral("C49_FAUCET_FAILED: HTTP ") + QString::number(answer.statusCode)
                            + QLatin1Char(' ') + QString::fromStdString(answer.body.dump()));
    const ordered_json &body = answer.body;
    assertChainAndGenesis(body);
    const auto isTrue = [&body](const char *key) {
        const ordered_json *value = member(body, key);
        return value && value->is_boolean() && value->get<bool>();
    };
    const ordered_json *amountValue = member(body, "amount_base_units");
    if (!amountValue)
        amountValue = member(body, "amount_units");
    ZarnC49FaucetResult result;
    result.granted = isTrue("granted") || isTrue("ok");
    // The amount the server reports takes precedence over the one asked for. If it reports none,
    // the requested amount is assumed, but a reported value that cannot be read is an error and
    // not a reason to fall back.
    if (amountValue) {
        const std::optional<cpp_int> granted = decimalOf(*amountValue);
        if (!granted)
            throw C49StateError(QStringLiteral("INVALID_DECIMAL_INTEGER: amount_units"));
        result.amountUnits = *granted;
    } else {
        result.amountUnits = amountUnits;
    }
    // Stays empty when the answer names no transaction; fetchTransactionReceipt refuses such an
    // empty hash.
    result.txHash = textOr(body, "tx_hash");
    co_return result;
}

QCoro::Task<ZarnC49TxReceipt> ZarnC49CanonicalClient::fetchTransactionReceipt(QString txHash)
{
    const QString hash = txHash.trimmed();
    if (hash.isEmpty())
        throw C49ArgumentError(QStringLiteral("txHash boş olamaz."));
    // The check has to see the raw hash. Percent-encoding turns a slash into "%2F", after which
    // the search for "/admin" would no longer match.
    assertPublicUserPathAllowed(QStringLiteral("/v1/tx/") + hash);
    // The hash came from an answer; it stays one path segment whatever it holds.
    const QString path = QStringLiteral("/v1/tx/") + QString::fromLatin1(QUrl::toPercentEncoding(hash));
    const ZarnC49ServerAnswer answer = co_await m_server.getJson(path);
    if (answer.statusCode != 200)
        throw C49StateError(QStringLiteral("C49_RECEIPT_UNAVAILABLE: HTTP ") + QString::number(answer.statusCode));
    assertChainAndGenesis(answer.body);
    co_return parseReceipt(answer.body);
}

// Reads a receipt that may be wrapped up to two levels deep under "receipt". Levels that are
// absent collapse: for a flat answer both r and r2 refer to body. The chain's identity is not
// checked here, so a caller with a raw answer runs assertChainAndGenesis first, as
// fetchTransactionReceipt does.
ZarnC49TxReceipt ZarnC49CanonicalClient::parseReceipt(const ordered_json &body)
{
    const ordered_json *inner = member(body, "receipt");
    const ordered_json &r = inner && inner->is_object() ? *inner : body;
    const ordered_json *inner2 = member(r, "receipt");
    const ordered_json &r2 = inner2 && inner2->is_object() ? *inner2 : r;
    const ordered_json *proofValue = member(body, "inclusion_proof");
    const ordered_json *proof = proofValue && proofValue->is_object() ? proofValue : nullptr;

    const auto first = [](std::initializer_list<const ordered_json *> candidates) -> const ordered_json * {
        for (const ordered_json *c : candidates)
            if (c)
                return c;
        return nullptr;
    };
    // The outer body wins over the innermost level. The middle level r is not consulted here; the
    // block height below looks there separately.
    const auto fromBodyOrInner = [&](const char *key) { return first({member(body, key), member(r2, key)}); };

    ZarnC49TxReceipt receipt;
    // Read from the outer body alone. An absent or unknown status leaves the receipt at its
    // default, pending.
    const QString status = textOr(body, "status", QStringLiteral("pending")).toLower();
    if (status == QStringLiteral("finalized") || status == QStringLiteral("committed"))
        receipt.finality = ZarnC49TxFinalityState::finalized;
    else if (status == QStringLiteral("rejected") || status == QStringLiteral("failed")
             || status == QStringLiteral("failed_reverted"))
        receipt.finality = ZarnC49TxFinalityState::rejected;

    // The first candidate that converts wins, not the first one present: a height given as the
    // text "105" is passed over for a number further down the list. If none converts, the height
    // stays empty.
    for (const ordered_json *candidate : {member(body, "block_height"), member(r2, "block_height"),
                                          member(r, "block_height"), proof ? member(*proof, "block_height") : nullptr,
                                          proof ? member(*proof, "height") : nullptr}) {
        if (const auto height = integerOf(candidate)) {
            receipt.blockHeight = height;
            break;
        }
    }

    // Sources are tried from the most direct to the least: the named hash, a field of the proof, a
    // digest of the proof, then the receipt's own hash. A direct value ends the search even if it
    // is an empty string.
    if (const ordered_json *direct = member(body, "inclusion_proof_hash")) {
        receipt.inclusionProofHash = asText(*direct);
    } else {
        if (proof) {
            for (const char *key : {"merkle_root", "tx_root", "block_hash", "receipt_hash"}) {
                if (const ordered_json *value = member(*proof, key)) {
                    receipt.inclusionProofHash = asText(*value);
                    break;
                }
            }
            // The proof is hashed only if it names none of the fields above and says of itself,
            // with a JSON true, that it is ok or verified. Otherwise the search moves on to
            // "receipt_hash".
            const ordered_json *ok = member(*proof, "ok");
            const ordered_json *verified = member(*proof, "verified");
            const bool vouched = (ok && ok->is_boolean() && ok->get<bool>())
                || (verified && verified->is_boolean() && verified->get<bool>());
            // Compact JSON in the order received, so the digest is the sender's.
            if (!receipt.inclusionProofHash && vouched)
                receipt.inclusionProofHash = QString::fromLatin1(
                    QCryptographicHash::hash(QByteArray::fromStdString(proof->dump()), QCryptographicHash::Sha256)
                        .toHex());
        }
        if (!receipt.inclusionProofHash)
            if (const ordered_json *value = member(r2, "receipt_hash"))
                receipt.inclusionProofHash = asText(*value);
    }

    const auto textField = [&](const char *key) {
        const ordered_json *value = fromBodyOrInner(key);
        return value ? asText(*value) : QString();
    };
    // A missing amount and an unreadable one both read as 0, so a zero here does not prove that
    // the sender reported zero.
    const auto units = [&](const char *key) {
        const ordered_json *value = fromBodyOrInner(key);
        return value ? decimalOf(*value).value_or(0) : cpp_int(0);
    };
    receipt.sender = textField("sender");
    receipt.recipient = textField("recipient");
    receipt.amountUnits = units("amount_units");
    receipt.feeUnits = units("fee_units");
    receipt.txHash = textField("tx_hash");
    // The fallback matters only to direct callers: answers that passed the identity check name
    // this chain already.
    receipt.chainId = textOr(body, "chain_id", lab::kChainId);

    // A pending transaction is not verified whatever the answer claims.
    const auto isTrue = [&body](const char *key) {
        const ordered_json *value = member(body, key);
        return value && value->is_boolean() && value->get<bool>();
    };
    // The flags are read from the outer body alone. A "committed" answer with is_verified true is
    // verified; a rejected one is not, even with the same flag.
    receipt.verified =
        receipt.finality == ZarnC49TxFinalityState::finalized && (isTrue("is_verified") || isTrue("ok"));
    return receipt;
}

QString ZarnC49CanonicalClient::explorerBase()
{
    QString base = QString::fromUtf8(build::kLabExplorerBase);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Gives no link for any hash, only the reason to display, so callers have to handle the empty
// link.
ZarnC49ExplorerLinkResult ZarnC49CanonicalClient::buildExplorerTxLink(const QString &txHash) const
{
    Q_UNUSED(txHash);
    return {std::nullopt, QStringLiteral("Doğrulanmamış Explorer bağlantısı canlı gösterilmez (C49 fiziksel dağıtım "
                                         "onayı bekleniyor).")};
}

} // namespace zarn
