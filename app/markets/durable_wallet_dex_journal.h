#pragma once

#include "markets/wallet_dex_financial_ledger.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace zarn {

// A failure of the journal's file system; the message is a stable code.
class JournalFileSystemError : public std::runtime_error {
public:
    explicit JournalFileSystemError(const QString &message, QString path = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_path(std::move(path)) {}
    const QString &message() const { return m_message; }
    const QString &path() const { return m_path; }

private:
    QString m_message;
    QString m_path;
};

// Sealed journal lines in memory under a fixed byte budget; a line costs its UTF-8
// length plus one for the line end.
class ZarnFaultInjectableJournalStorage {
public:
    static constexpr qint64 kDefaultCapacityBytes = 10'485'760;

    // JournalFileSystemError "DISK_SPACE_EXHAUSTED" when the line does not fit; a line
    // that uses up the budget exactly fits. A refused line changes nothing.
    void appendWalLine(const QString &line);

    static qint64 costOf(const QString &line) { return qint64(line.toUtf8().size()) + 1; }

    const QStringList &lines() const { return m_lines; }
    qint64 bytesWritten() const { return m_bytesWritten; }
    qint64 lineCount() const { return m_lineCount; }
    qint64 remainingCapacityBytes() const { return m_remainingCapacityBytes; }

    // Test setters: the budget left, and a failure that the next append throws instead
    // of writing.
    void setRemainingCapacityBytes(qint64 bytes) { m_remainingCapacityBytes = bytes; }
    void failNextAppend(std::function<void()> thrower) { m_nextFailure = std::move(thrower); }

private:
    QStringList m_lines;
    qint64 m_bytesWritten = 0;
    qint64 m_lineCount = 0;
    qint64 m_remainingCapacityBytes = kDefaultCapacityBytes;
    std::function<void()> m_nextFailure;
};

// The verified canonical assets of the lab pair.
struct ZarnVerifiedAssetDescriptor {
    QString assetId;
    QString symbol;
};

class ZarnVerifiedAssetRegistry {
public:
    static const std::vector<ZarnVerifiedAssetDescriptor> &assets();
    static bool isVerifiedCanonicalAsset(const QString &assetId);
};

struct ZarnPaginatedOrdersPage {
    std::vector<ZarnDexOrderRecord> orders;
};

// A write-ahead journal in front of one ledger: every place, fill and cancel is sealed
// into a line before the ledger applies it. When a line cannot be written the journal
// halts for good and refuses every further operation; the ledger keeps the state of
// the last journaled operation. Memory only: nothing is replayed.
class ZarnDurableWalletDexJournal {
public:
    using WalValue = std::variant<QString, bool>;
    using WalPayload = std::vector<std::pair<QString, WalValue>>;

    ZarnDurableWalletDexJournal(ZarnWalletDexFinancialLedger &ledger, ZarnFaultInjectableJournalStorage &storage)
        : m_ledger(ledger), m_storage(storage) {}

    ZarnDexOrderPreview previewVerifiedOrder(const ExactInt &limitPriceAtomic, const ExactInt &quantityBaseAtomic) const;
    ZarnDexActionResult durablePlaceOrder(const QString &idempotencyKey, const ZarnDexOrderPreview &preview);
    ZarnDexActionResult durableFillOrder(const QString &executionId, const ExactInt &fillBaseAtomic,
                                         const QString &orderId);
    ZarnDexActionResult durableCancelOrder(const QString &orderId);

    qint64 orderVersionOf(const QString &orderId) const { return m_orderVersions.value(orderId, 0); }
    // The five newest orders (of that status), newest first.
    ZarnPaginatedOrdersPage queryOrdersPage(std::optional<ZarnDexOrderStatus> status) const;

    ZarnWalletDexFinancialLedger &ledger() const { return m_ledger; }
    const ZarnFaultInjectableJournalStorage &storage() const { return m_storage; }
    qint64 sequence() const { return m_sequence; }
    bool halted() const { return m_halted; }
    const std::optional<QString> &haltReason() const { return m_haltReason; }

    // The body {"seq","op","payload"} as compact JSON and the sealed line
    // {"body": <body as a string>, "sha256": <hex digest of the body's UTF-8>}.
    static QString walBody(qint64 seq, const QString &op, const WalPayload &payload);
    static QString sealWalBody(const QString &body);

private:
    // Nothing on success, else the refusal code. Only file-system failures halt; any
    // failure leaves the sequence as it was.
    std::optional<QString> commitWal(const QString &op, const WalPayload &payload);

    ZarnWalletDexFinancialLedger &m_ledger;
    ZarnFaultInjectableJournalStorage &m_storage;
    QHash<QString, qint64> m_orderVersions;
    qint64 m_sequence = 0;
    bool m_halted = false;
    std::optional<QString> m_haltReason;
};

} // namespace zarn
