#pragma once

#include "chain/node/local_ledger_engine.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/secret_bytes.h"
#include "wallet/keys/transaction_signer.h"

#include <QObject>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// State and logic of the signed transfer page: the demo identity from the
// configured phrase, funded on the shared reference ledger, a transfer signed with
// Ed25519 and executed there, and the live preview of fee split, reward and vesting.
class ZarnLiveTransferController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kSampleRecipient1 = "ZARN1b000000000000000000000000000000000000099";
    static constexpr const char *kSampleRecipient2 = "ZARN1d000000000000000000000000000000000000077";
    static constexpr qint64 kDefaultPreviewFeeUnits = 100'000;

    struct Preview {
        qint64 feeUnits = 0;
        qint64 height = 0;
        ZarnFeeDistribution409 split;
        qint64 rewardUnits = 0;
        nlohmann::ordered_json vesting;
    };

    explicit ZarnLiveTransferController(double initialDemoBalanceCoins, QObject *parent = nullptr);
    ~ZarnLiveTransferController() override;

    // Derives the demo identity and funds it (a second page finds it funded).
    QCoro::Task<void> initIdentity();
    // The page closes: the seed is overwritten with zeros and late results dropped.
    void close();

    void setRecipient(const QString &text);
    void setAmountText(const QString &text);
    void setFeeText(const QString &text);
    void setPhase2Preview(bool on);

    QCoro::Task<void> signAndExecuteTransfer();
    // Puts the last signed transaction's JSON on the clipboard.
    void copySignedJson();

    const QString &recipient() const { return m_recipient; }
    const QString &amountText() const { return m_amount; }
    const QString &feeText() const { return m_fee; }
    bool phase2Preview() const { return m_phase2; }
    bool busy() const { return m_busy; }
    const QString &status() const { return m_status; }
    // Red on screen: the input errors and refusals.
    bool statusIsError() const { return m_statusError; }
    const std::optional<ZarnDerivedIdentity> &identity() const { return m_identity; }
    const std::optional<SignedZarnTransaction> &lastTransaction() const { return m_lastTx; }
    const std::optional<ZarnBlockReceipt> &lastReceipt() const { return m_lastReceipt; }
    // True when no seed is held or every byte of it is zero.
    bool seedCleared() const { return m_seed.empty() || m_seed.isAllZero(); }

    QString balanceText() const; // coins with 8 decimals
    qint64 nonce() const;
    qint64 previewHeight() const;
    Preview preview() const;

    // Amount and fee fields: trimmed, "," read as ".", no number → 0.
    static double parseAmount(const QString &text);
    static QString formatCoins(qint64 units);

Q_SIGNALS:
    void changed();
    void notify(const QString &message);

private:
    void setStatus(QString status, bool error);

    double m_initialBalance;
    QString m_recipient = QString::fromLatin1(kSampleRecipient1);
    QString m_amount = QStringLiteral("10.0");
    QString m_fee = QStringLiteral("0.001");
    SecretBytes m_seed;
    std::optional<ZarnDerivedIdentity> m_identity;
    bool m_phase2 = false;
    bool m_busy = false;
    bool m_closed = false;
    QString m_status;
    bool m_statusError = false;
    std::optional<SignedZarnTransaction> m_lastTx;
    std::optional<ZarnBlockReceipt> m_lastReceipt;
};

} // namespace zarn
