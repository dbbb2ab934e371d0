/*
 * Sends place, fill and cancel requests to a durable journal and keeps an in-memory trail of what
 * was accepted. Placing and filling first ask the archive about their identifier and stop there
 * when it is known; cancelling goes straight to the journal. An accepted result adds one lifecycle
 * entry, and fills and cancels then also feed the archive, so a refused action leaves both
 * untouched. The balance check only reads the journal's ledger.
 */
#include "markets/unified_wallet_dex_product_coordinator.h"

#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

// Both tests run before the first write, so the list, the position map and the key set change
// together or not at all.
bool ZarnArchivedOrderIndex::indexArchivedOrder(const ZarnIndexedOrderMeta &meta)
{
    if (m_archivedIdempotencyKeys.contains(meta.idempotencyKey) || m_positionByOrderId.contains(meta.orderId))
        return false;
    // The size is read before the push, so it is the index the new entry gets: 0 for the first
    // order, 1 for the second.
    m_positionByOrderId.insert(meta.orderId, m_entries.size());
    m_entries.push_back(meta);
    m_archivedIdempotencyKeys.insert(meta.idempotencyKey);
    return true;
}

void ZarnUnifiedWalletDexProductCoordinator::recordAction(const ExactInt &quoteDelta)
{
    const Clock &clock = m_clock ? *m_clock : Platform::clock();
    m_actionCount += 1;
    m_lifecycle.push_back({clock.nowUtc(), quoteDelta});
}

ZarnDexActionResult ZarnUnifiedWalletDexProductCoordinator::placeProductOrder(const QString &idempotencyKey,
                                                                             const ExactInt &limitPriceAtomic,
                                                                             const ExactInt &quantityBaseAtomic)
{
    // An order that is still open is not archived yet, so a repeat of its key passes this guard
    // and is left to the journal.
    if (m_archive.isArchivedIdempotencyDuplicate(idempotencyKey))
        return ZarnDexActionResult::refused(QStringLiteral("ARCHIVED_DUPLICATE_IDEMPOTENCY_BLOCKED"));
    const ZarnDexOrderPreview preview = m_journal.previewVerifiedOrder(limitPriceAtomic, quantityBaseAtomic);
    ZarnDexActionResult result = m_journal.durablePlaceOrder(idempotencyKey, preview);
    // The delta is zero because placing only logs the acceptance; quote amounts are booked on fill
    // or cancel.
    if (result.ok && result.order)
        recordAction(0);
    return result;
}

ZarnDexActionResult ZarnUnifiedWalletDexProductCoordinator::fillProductOrder(const QString &executionId,
                                                                            const ExactInt &fillBaseAtomic,
                                                                            const QString &orderId)
{
    if (m_archive.isArchivedExecutionDuplicate(executionId))
        return ZarnDexActionResult::refused(QStringLiteral("ARCHIVED_DUPLICATE_EXECUTION_BLOCKED"));
    ZarnDexActionResult result = m_journal.durableFillOrder(executionId, fillBaseAtomic, orderId);
    if (!(result.ok && result.order && result.execution))
        return result;
    // The commission is added before the sign is turned: a fill of 500 with a commission of 2 is
    // logged as -502.
    recordAction(-(result.execution->fillQuoteAtomic + result.execution->commissionAtomic));
    // Partial fills archive their execution id too, while the order itself waits for the filled
    // status.
    m_archive.recordArchivedExecutionId(result.execution->executionId);
    if (result.order->status == ZarnDexOrderStatus::filled)
        m_archive.indexArchivedOrder({result.order->orderId, result.order->idempotencyKey});
    return result;
}

ZarnDexActionResult ZarnUnifiedWalletDexProductCoordinator::cancelProductOrder(const QString &orderId)
{
    const ZarnDexOrderRecord *before = m_journal.ledger().orderById(orderId);
    // Taken as a value before the cancel, so the amount does not depend on what the cancel does to
    // the ledger record. An unknown order counts as 0 and the journal decides the outcome.
    const ExactInt released = before ? before->remainingReservedAtomic : ExactInt(0);
    ZarnDexActionResult result = m_journal.durableCancelOrder(orderId);
    if (!(result.ok && result.order))
        return result;
    recordAction(-released);
    m_archive.indexArchivedOrder({result.order->orderId, result.order->idempotencyKey});
    return result;
}

ZarnUnifiedWalletDexBalanceContract ZarnUnifiedWalletDexProductCoordinator::buildSharedBalanceContract() const
{
    const auto &ledger = m_journal.ledger();
    ZarnUnifiedWalletDexBalanceContract contract;
    contract.baseDriftAtomic = ledger.measureAssetDriftAtomic(ZarnDexCanonicalAssets::baseAssetId());
    contract.quoteDriftAtomic = ledger.measureAssetDriftAtomic(ZarnDexCanonicalAssets::quoteAssetId());
    contract.historyConsistent = ledger.verifyOrderTradeHistoryConsistency();
    return contract;
}

ZarnTestnetProductReadinessSummary ZarnUnifiedWalletDexProductCoordinator::evaluateReadiness() const
{
    (void)buildSharedBalanceContract();
    return {false, QStringLiteral("BLOCKED_EXTERNAL")};
}

} // namespace zarn
