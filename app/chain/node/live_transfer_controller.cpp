/*
 * Holds a signing seed with its identity, the form texts and the outcome of the last transfer, and
 * runs transfers through ZarnRpcService. initIdentity() must have stored the identity before
 * signAndExecuteTransfer() does anything; that method then validates the form, signs with the
 * ledger's current nonce, awaits execution and publishes the receipt or error through changed().
 * preview() applies the ledger's static rules and changes no state. close() is final: later calls
 * to sign return at once, and results still on their way are dropped.
 */
#include "chain/node/live_transfer_controller.h"

#include "chain/node/node_configuration.h"
#include "chain/node/node_errors.h"
#include "chain/node/rpc_service.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "wallet/keys/bip39.h"

#include <QPointer>

#include <cmath>

namespace zarn {

ZarnLiveTransferController::ZarnLiveTransferController(double initialDemoBalanceCoins, QObject *parent)
    : QObject(parent), m_initialBalance(initialDemoBalanceCoins)
{
}

ZarnLiveTransferController::~ZarnLiveTransferController() { close(); }

void ZarnLiveTransferController::close()
{
    // A transfer already awaiting execution does not need the seed any more, because signing is
    // finished before that suspension.
    m_closed = true;
    m_seed.wipe();
}

QCoro::Task<void> ZarnLiveTransferController::initIdentity()
{
    SecretBytes seed = ZarnBip39::mnemonicToSeed(NodeConfiguration::current().demoRecoveryPhrase);
    const ZarnDerivedIdentity identity = ZarnAddressEngine::deriveIdentity(seed.span());
    const qint64 units = std::llround(m_initialBalance * double(ZarnLocalLedgerEngine::kUnitsPerCoin));
    // Funding comes before the members are set: if the ledger refuses the amount by throwing, seed
    // and identity stay unset and signing remains disabled.
    ZarnRpcService::sharedLedger().ensureInitialUserBalance(identity.address, units);
    if (m_closed)
        co_return; // the local seed copy wipes itself
    m_seed = std::move(seed);
    m_identity = identity;
    Q_EMIT changed();
}

void ZarnLiveTransferController::setRecipient(const QString &text)
{
    m_recipient = text;
    Q_EMIT changed();
}

void ZarnLiveTransferController::setAmountText(const QString &text)
{
    m_amount = text;
    Q_EMIT changed();
}

void ZarnLiveTransferController::setFeeText(const QString &text)
{
    m_fee = text;
    Q_EMIT changed();
}

void ZarnLiveTransferController::setPhase2Preview(bool on)
{
    m_phase2 = on;
    Q_EMIT changed();
}

void ZarnLiveTransferController::setStatus(QString status, bool error)
{
    m_status = std::move(status);
    m_statusError = error;
    Q_EMIT changed();
}

double ZarnLiveTransferController::parseAmount(const QString &text)
{
    QString t = text.trimmed();
    // "1,5" gives 1.5, but "1.234,5" becomes "1.234.5", fails to parse and gives 0. Qt also parses
    // "inf" and "nan", hence the finite check below. A negative value passes through, so callers
    // test the sign.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString ZarnLiveTransferController::formatCoins(qint64 units) { return ZarnRpcService::formatUnits8(units); }

QString ZarnLiveTransferController::balanceText() const
{
    // Until the identity exists, the configured amount is shown with the same rounding as the
    // funding. Afterwards the ledger decides, and its figure may differ if the account was there
    // before.
    if (!m_identity)
        return formatCoins(std::llround(m_initialBalance * double(ZarnLocalLedgerEngine::kUnitsPerCoin)));
    return formatCoins(ZarnRpcService::sharedLedger().balanceUnitsOf(m_identity->address));
}

qint64 ZarnLiveTransferController::nonce() const
{
    return m_identity ? ZarnRpcService::sharedLedger().nonceOf(m_identity->address) : 0;
}

qint64 ZarnLiveTransferController::previewHeight() const
{
    return m_phase2 ? ZarnLocalLedgerEngine::kPhase2Height : ZarnRpcService::sharedLedger().height();
}

ZarnLiveTransferController::Preview ZarnLiveTransferController::preview() const
{
    Preview p;
    const double fee = parseAmount(m_fee);
    // An unreadable, zero or negative fee falls back to 100,000 units so the preview has something
    // to split; signing refuses such a fee instead.
    p.feeUnits = fee > 0 ? std::llround(fee * double(ZarnLocalLedgerEngine::kUnitsPerCoin)) : kDefaultPreviewFeeUnits;
    p.height = previewHeight();
    p.split = ZarnLocalLedgerEngine::feeDistribution(p.feeUnits, p.height);
    p.rewardUnits = ZarnLocalLedgerEngine::maxBlockRewardUnits(p.height);
    p.vesting = ZarnLocalLedgerEngine::founderVestingAtHeight(p.height);
    return p;
}

QCoro::Task<void> ZarnLiveTransferController::signAndExecuteTransfer()
{
    if (m_busy || m_closed || m_seed.empty() || !m_identity)
        co_return;
    const QString recipient = m_recipient.trimmed();
    if (!ZarnAddressEngine::isValidCanonicalAddress(recipient)) {
        setStatus(zarnTr(QStringLiteral("Hata: Alıcı adresi ZARN1 ile başlayan 45 karakterli geçerli bir ZARN adresi olmalıdır.")),
                  true);
        co_return;
    }
    const double amount = parseAmount(m_amount);
    const double fee = parseAmount(m_fee);
    if (amount <= 0 || fee <= 0) {
        setStatus(zarnTr(QStringLiteral("Hata: Tutar ve ağ ücreti sıfırdan büyük olmalıdır.")), true);
        co_return;
    }
    // Set before the status is emitted, so listeners already see the busy state and a second call
    // returns at the guard while this one waits.
    m_busy = true;
    setStatus(zarnTr(QStringLiteral("Ed25519 imzası üretiliyor ve deneme defterinin kuralları doğrulanıyor...")), false);

    QPointer<ZarnLiveTransferController> self(this);
    try {
        const qint64 amountUnits = ZarnTransactionSigner::zarnToUnits(amount);
        const qint64 feeUnits = ZarnTransactionSigner::zarnToUnits(fee);
        const qint64 nonce = ZarnRpcService::sharedLedger().nonceOf(m_identity->address);
        SignedZarnTransaction tx = ZarnTransactionSigner::signWithSeed(amountUnits, feeUnits, nonce, recipient, m_seed.span());
        const std::optional<qint64> override =
            m_phase2 ? std::optional<qint64>(ZarnLocalLedgerEngine::kPhase2Height) : std::nullopt;
        auto execution = ZarnRpcService::broadcastOrExecuteLocally(tx, override);
        ZarnBlockReceipt receipt = co_await execution;
        // The object may be gone after the await, so the pointer is tested before any member is
        // touched.
        if (self && !m_closed) {
            m_lastTx = std::move(tx);
            m_lastReceipt = receipt;
            m_status = zarnTrf(QStringLiteral("İmzalı işlem doğrulandı ve Blok #{0} içine işlendi."),
                               {QString::number(receipt.height)});
            m_statusError = false;
        }
    } catch (const std::exception &error) {
        // The earlier transaction and receipt stay in place, so copySignedJson() goes on copying
        // the last successful one.
        if (self && !m_closed)
        {
            m_status = zarnTrf(QStringLiteral("İşlem reddedildi (Fail-Closed): {0}"), {zarnTr(nodeErrorText(error))});
            m_statusError = true;
        }
    }
    if (self && !m_closed) {
        // m_status was assigned without setStatus(), so a single changed() reports the outcome and
        // the end of the busy state together.
        m_busy = false;
        Q_EMIT changed();
    }
}

void ZarnLiveTransferController::copySignedJson()
{
    if (!m_lastTx)
        return;
    Platform::clipboard().setText(m_lastTx->toJsonString());
    Q_EMIT notify(zarnTr(QStringLiteral("İmzalı ZARN işlem JSON zarfı panoya kopyalandı.")));
}

} // namespace zarn
