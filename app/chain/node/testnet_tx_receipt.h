#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

enum class ZarnTestnetTxStatus { completed, unfinalized, pending, failed };

QString testnetTxStatusName(ZarnTestnetTxStatus status);

// One transaction of the own node as a balance reply lists it. It is `completed`
// only when a validator's Ed25519 vote over its block proves finality.
struct ZarnTestnetTxReceipt {
    QString txId;
    ZarnTestnetTxStatus status = ZarnTestnetTxStatus::pending;
    QString sender;
    QString recipient;
    qint64 amountUnits = 0;
    qint64 feeUnits = 0;
    std::optional<qint64> blockHeight;
    std::optional<QString> blockHash;
    QString feePhase;
    std::optional<QString> failureReason;
    std::optional<QDateTime> time; // the block's, in UTC, when the reply names it

    // Raises a format error only for members of an unexpected type.
    static QCoro::Task<ZarnTestnetTxReceipt> fromRpcMapAsync(nlohmann::ordered_json receipt,
                                                             std::optional<qint64> currentHeight,
                                                             QString chainId);
};

// Shape and height checks of a finality snapshot; raises on the first failed check.
class ZarnWalletReadBridgeGuardD2 {
public:
    static nlohmann::ordered_json validateSnapshotResponse(qint64 finalizedHeight,
                                                           const nlohmann::ordered_json &response,
                                                           const QString &receiptHash,
                                                           qint64 snapshotHeight);
};

// Consensus vote check and its helpers.
class ZarnConsensusFinality {
public:
    // Never raises.
    static QCoro::Task<bool> verifyConsensusFinalityEd25519(QString stateHash, qint64 height,
                                                            QString previousHash, QString signatureHex);
    static bool verifyConsensusFinality(const QString &stateHash, qint64 height, const QString &previousHash,
                                        const QString &signatureHex);
    // The text must be exactly 2 × byteCount hex digits of either case.
    static std::optional<QByteArray> decodeHexStrict(const QString &text, int byteCount);
    static QByteArray canonicalVoteText(const QString &stateHash, qint64 height, const QString &previousHash);
    static QByteArray signedVoteMessage(const QString &stateHash, qint64 height, const QString &previousHash);
};

// Reads shared by the receipt decoder and the balance readers. A member of the
// wrong type is a format error; an integer read truncates a JSON number.
namespace node_json {
std::optional<qint64> readInt(const nlohmann::ordered_json &object, const char *member);
// A JSON number as an integer (truncated); null gives nothing; `what` names it in errors.
std::optional<qint64> toInt(const nlohmann::ordered_json &value, const char *what);
std::optional<QString> readText(const nlohmann::ordered_json &object, const char *member);
QString toText(const nlohmann::ordered_json &value);
bool isInteger(const nlohmann::ordered_json &value);
} // namespace node_json

} // namespace zarn
