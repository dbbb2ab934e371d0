/*
 * Turns a node's JSON entry for a transaction into a typed receipt and decides how far that
 * transaction can be believed. The node_json readers extract the members, then cheap consistency
 * tests, the snapshot guard and an Ed25519 signature check run in that order, and only an entry
 * that passes them all can become completed. The validator key and the vote tag come from the
 * current NodeConfiguration at the time of the check. Malformed numbers throw to the caller, while
 * a failed finality check merely lowers the status.
 */
#include "chain/node/testnet_tx_receipt.h"

#include "chain/node/node_configuration.h"
#include "chain/node/node_errors.h"
#include "platform/whole_match.h"

#include <QDateTime>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <cmath>
#include <limits>
#include <memory>

namespace zarn {
namespace {

// Serves twice: as the chain a final receipt must belong to and as the network inside the signed
// vote text. Changing it makes signatures over the old text fail.
const char kAuthorizedChainId[] = "zarn-testnet-lab-1";

bool isHash64AnyCase(const QString &text)
{
    static const QRegularExpression re(QString::fromUtf8("^[0-9a-fA-F]{64}$"));
    return wholeMatch(re, text);
}

} // namespace

namespace node_json {

// Goes by the JSON type, not the value: 5.0 is refused here although toInt would accept it.
bool isInteger(const nlohmann::ordered_json &value)
{
    return value.is_number_integer() || value.is_number_unsigned();
}

// Strings come out without quotes, null as empty text and all else as compact JSON, so true gives
// "true".
QString toText(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Absent and null both give nothing, but an empty string is returned as a present value.
std::optional<QString> readText(const nlohmann::ordered_json &object, const char *member)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return toText(*it);
}

// An empty optional means absent or null. A value of the wrong type or range throws from toInt, so
// a caller's value_or does not cover it.
std::optional<qint64> readInt(const nlohmann::ordered_json &object, const char *member)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(member);
    if (it == object.end())
        return std::nullopt;
    return toInt(*it, member);
}

// Null gives nothing, and numbers are narrowed to qint64 with a range check. A number written as a
// string, such as "12", throws.
std::optional<qint64> toInt(const nlohmann::ordered_json &v, const char *what)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_number_unsigned()) { // also counts as an integer: look at it first
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw NodeFormatError(QString::fromUtf8("INTEGER_OUT_OF_RANGE:%1").arg(QLatin1String(what)));
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        // Fractions are cut toward zero, so 7.9 gives 7 and -7.9 gives -7. The range must be
        // tested before the cast, because converting a double that does not fit is undefined.
        const double d = std::trunc(v.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            throw NodeFormatError(QString::fromUtf8("INTEGER_OUT_OF_RANGE:%1").arg(QLatin1String(what)));
        return qint64(d);
    }
    throw NodeFormatError(QString::fromUtf8("INTEGER_EXPECTED:%1").arg(QLatin1String(what)));
}

} // namespace node_json

QString testnetTxStatusName(ZarnTestnetTxStatus status)
{
    // There is no default branch, so compilers can warn when a new status lacks a name.
    switch (status) {
    case ZarnTestnetTxStatus::completed: return QString::fromUtf8("completed");
    case ZarnTestnetTxStatus::unfinalized: return QString::fromUtf8("unfinalized");
    case ZarnTestnetTxStatus::pending: return QString::fromUtf8("pending");
    case ZarnTestnetTxStatus::failed: return QString::fromUtf8("failed");
    }
    return {};
}

// Throws at the first broken rule and otherwise returns a short summary. It asks only that the
// signature is present, not that it is valid; verifyConsensusFinality does that.
nlohmann::ordered_json ZarnWalletReadBridgeGuardD2::validateSnapshotResponse(qint64 finalizedHeight,
                                                                             const nlohmann::ordered_json &response,
                                                                             const QString &receiptHash,
                                                                             qint64 snapshotHeight)
{
    for (const char *member : {"tx_id", "block_hash", "consensus_signature"}) {
        auto it = response.is_object() ? response.find(member) : response.end();
        if (!response.is_object() || it == response.end() || it->is_null())
            throw NodeStateError(QString::fromUtf8("PARTIAL_RESPONSE_REJECTED:%1").arg(QLatin1String(member)));
    }
    if (snapshotHeight < 0 || finalizedHeight < 0)
        throw NodeArgumentError(QString::fromUtf8("HEIGHT_NEGATIVE"));
    // Equal heights pass: a snapshot at 10 is accepted with finalized height 10 and refused with
    // 9.
    if (finalizedHeight < snapshotHeight)
        throw NodeStateError(QString::fromUtf8("UNFINALIZED_SNAPSHOT_REJECTED"));
    // Accepts lower case only, so fromRpcMapAsync lowers the block hash before passing it.
    static const QRegularExpression lowerHash(QString::fromUtf8("^[0-9a-f]{64}$"));
    if (!wholeMatch(lowerHash, receiptHash))
        throw NodeArgumentError(QString::fromUtf8("RECEIPT_SHA256_INVALID"));
    nlohmann::ordered_json out;
    out["snapshot_height"] = snapshotHeight;
    out["finalized_height"] = finalizedHeight;
    out["status"] = "SNAPSHOT_FINALITY_VERIFIED";
    return out;
}

// Demands exactly two hex digits per byte, so 64 bytes need 128 characters. The digits are checked
// by hand because QByteArray::fromHex skips invalid characters instead of failing.
std::optional<QByteArray> ZarnConsensusFinality::decodeHexStrict(const QString &text, int byteCount)
{
    if (byteCount < 0 || text.size() != byteCount * 2)
        return std::nullopt;
    for (QChar c : text) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

// The member order is part of the signed bytes: ordered_json writes members as inserted, and
// dump() adds no spaces. Reordering, renaming or adding a member makes existing signatures fail.
// The hashes go in with the letter case they were given.
QByteArray ZarnConsensusFinality::canonicalVoteText(const QString &stateHash, qint64 height,
                                                   const QString &previousHash)
{
    nlohmann::ordered_json vote;
    vote["epoch"] = 1;
    vote["height"] = height;
    vote["network"] = kAuthorizedChainId;
    vote["previous_hash"] = previousHash.toStdString();
    vote["round"] = 0;
    vote["state_hash"] = stateHash.toStdString();
    vote["version"] = 1;
    return QByteArray::fromStdString(vote.dump());
}

// Joins the tag, one zero byte and the vote text. The zero byte marks where the tag ends, and the
// signature covers it too.
QByteArray ZarnConsensusFinality::signedVoteMessage(const QString &stateHash, qint64 height,
                                                   const QString &previousHash)
{
    QByteArray message = NodeConfiguration::current().voteTag;
    message.append('\0');
    message.append(canonicalVoteText(stateHash, height, previousHash));
    return message;
}

// Returns true only for a valid signature by the configured validator key. Bad lengths, malformed
// hashes, a non-positive height and OpenSSL failures all give false.
bool ZarnConsensusFinality::verifyConsensusFinality(const QString &stateHash, qint64 height,
                                                   const QString &previousHash, const QString &signatureHex)
{
    if (height <= 0)
        return false;
    const auto signature = decodeHexStrict(signatureHex, 64);
    const auto publicKey = decodeHexStrict(NodeConfiguration::current().validatorPublicKeyHex, 32);
    if (!signature || !publicKey)
        return false;
    if (!isHash64AnyCase(stateHash) || !isHash64AnyCase(previousHash))
        return false;
    // The signed layout has a tag of 12 bytes, so the vote text starts at offset 13. Another
    // length is refused before any key work.
    if (NodeConfiguration::current().voteTag.size() != 12)
        return false;
    const QByteArray message = signedVoteMessage(stateHash, height, previousHash);

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey->constData()), 32),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null, and the message goes
    // through the one-shot EVP_DigestVerify.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid. OpenSSL may report errors with negative values, which a plain truth test
    // would take as success.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature->constData()), 64,
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            std::size_t(message.size()))
        == 1;
}

// Turns an exception into false, so a check that could not finish never counts as final. The texts
// are taken by value and therefore live as long as the coroutine.
QCoro::Task<bool> ZarnConsensusFinality::verifyConsensusFinalityEd25519(QString stateHash, qint64 height,
                                                                       QString previousHash, QString signatureHex)
{
    try {
        co_return verifyConsensusFinality(stateHash, height, previousHash, signatureHex);
    } catch (...) {
        co_return false;
    }
}

// Reads the members, tests finality and then derives the status. A number of the wrong type or
// range throws instead of yielding a receipt; a map that is no object yields a pending one.
QCoro::Task<ZarnTestnetTxReceipt> ZarnTestnetTxReceipt::fromRpcMapAsync(nlohmann::ordered_json map,
                                                                       std::optional<qint64> currentHeight,
                                                                       QString chainId)
{
    using namespace node_json;
    ZarnTestnetTxReceipt r;
    r.txId = readText(map, "tx_id").value_or(QString());
    const QString statusText = readText(map, "status").value_or(QString()).toUpper();
    r.failureReason = readText(map, "failure_reason");
    // The error member is consulted only when failure_reason is absent or null.
    if (!r.failureReason)
        r.failureReason = readText(map, "error");

    r.blockHeight = readInt(map, "block_height");
    r.blockHash = readText(map, "block_hash");
    const QString previousHash = readText(map, "previous_hash").value_or(QString());
    const bool hashWellFormed = r.blockHash && isHash64AnyCase(*r.blockHash);
    const QString signature = readText(map, "consensus_signature").value_or(QString());
    const std::optional<qint64> witnessSeq = readInt(map, "witness_seq");

    r.amountUnits = readInt(map, "amount_units").value_or(0);
    r.feeUnits = readInt(map, "fee_units").value_or(0);
    const bool negative = r.amountUnits < 0 || r.feeUnits < 0;
    // Replaces any reason the node gave, and the receipt becomes failed whatever its status text
    // says.
    if (negative)
        r.failureReason = QString::fromUtf8("INVALID_NEGATIVE_AMOUNT_OR_FEE");

    // Each optional is tested before it is dereferenced, so the order matters. A block at height
    // 12 needs a current height of at least 12; with 11 it is not final.
    bool final = !negative && chainId == QLatin1String(kAuthorizedChainId) && r.blockHeight && *r.blockHeight > 0
        && currentHeight && *currentHeight > 0 && *currentHeight >= *r.blockHeight && hashWellFormed
        && !previousHash.isEmpty() && witnessSeq && *witnessSeq > 0;
    if (final) {
        try {
            nlohmann::ordered_json response;
            // An empty id is passed as null so that the guard rejects it; an empty string would
            // pass its presence test.
            response["tx_id"] = r.txId.isEmpty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.txId.toStdString());
            response["block_hash"] = r.blockHash->toStdString();
            response["consensus_signature"] = signature.toStdString();
            ZarnWalletReadBridgeGuardD2::validateSnapshotResponse(*currentHeight, response, r.blockHash->toLower(),
                                                                  *r.blockHeight);
            // The block hash goes in with its original letter case, unlike for the guard, because
            // it is part of the signed text.
            final = co_await ZarnConsensusFinality::verifyConsensusFinalityEd25519(*r.blockHash, *r.blockHeight,
                                                                                  previousHash, signature);
        } catch (...) {
            // A refusal by the guard is no error for the caller; the receipt only loses its
            // finality.
            final = false;
        }
    }

    // The order decides: failure outranks everything, then pending, and only then does finality
    // count. A node's claim of "COMPLETED" has no weight of its own, so without a verified
    // signature such an entry ends as unfinalized.
    if (statusText == QLatin1String("FAILED") || negative || (r.failureReason && !r.failureReason->isEmpty()))
        r.status = ZarnTestnetTxStatus::failed;
    else if (statusText == QLatin1String("PENDING") || !r.blockHeight || !hashWellFormed)
        r.status = ZarnTestnetTxStatus::pending;
    else if (final)
        r.status = ZarnTestnetTxStatus::completed;
    else
        r.status = ZarnTestnetTxStatus::unfinalized;

    // Stands unless fee_distribution is an object with a non-null phase.
    r.feePhase = QString::fromUtf8("PHASE_1");
    if (map.is_object()) {
        auto fd = map.find("fee_distribution");
        if (fd != map.end() && fd->is_object()) {
            if (auto phase = readText(*fd, "phase"))
                r.feePhase = *phase;
        }
    }
    r.sender = readText(map, "sender").value_or(QString());
    r.recipient = readText(map, "recipient").value_or(QString());
    // When the block was sealed; a receipt without a readable one still counts.
    if (map.is_object())
        if (auto stamp = map.find("timestamp"); stamp != map.end() && stamp->is_string()) {
            // A stamp without an offset is read as local time, one with an offset is converted:
            // 12:00+03:00 becomes 09:00 UTC.
            const QDateTime t = QDateTime::fromString(QString::fromStdString(stamp->get<std::string>()), Qt::ISODateWithMs);
            if (t.isValid())
                r.time = t.toUTC();
        }
    co_return r;
}

} // namespace zarn
