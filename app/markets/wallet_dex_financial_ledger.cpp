/*
 * Keeps the balances of a simulated exchange wallet and carries buy orders from preview through
 * reservation, fills and cancellation. Each asset's money sits in four maps, available, reserved,
 * commission pool and settled, and every action moves amounts between them so that their sum stays
 * at the seeded amount. previewOrder changes nothing; placeOrder takes its result and locks the
 * reserve, which fillOrder spends and cancelOrder gives back. The actions make all their checks
 * before the first write, so a refusal leaves the books as they were. Two audit methods recompute
 * the totals and compare them with the stored state.
 */
#include "markets/wallet_dex_financial_ledger.h"

namespace zarn {

ZarnWalletDexFinancialLedger::ZarnWalletDexFinancialLedger(const std::map<QString, ExactInt> &seedBalances)
{
    for (const auto &[asset, amount] : seedBalances) {
        // A negative seed counts as 0. The same value goes into both maps, so the drift starts at
        // zero.
        const ExactInt seed = amount < 0 ? ExactInt(0) : amount;
        m_available.insert(asset, seed);
        m_seeded.insert(asset, seed);
    }
}

// An asset without an entry reads as 0, and the lookup does not create one.
ExactInt ZarnWalletDexFinancialLedger::balanceOf(const Balances &map, const QString &assetId)
{
    auto it = map.constFind(assetId);
    return it == map.constEnd() ? ExactInt(0) : *it;
}

// Multiplies before dividing to keep precision. If scale were 100, quantity 250 at price 3 would
// give 750 / 100 = 7, while dividing first would give 2 * 3 = 6. A product below scale gives 0,
// which previewOrder refuses as too small.
ExactInt ZarnWalletDexFinancialLedger::computeNotionalQuoteAtomic(const ExactInt &limitPriceAtomic,
                                                                  const ExactInt &quantityBaseAtomic)
{
    // cpp_int division truncates towards zero.
    return quantityBaseAtomic * limitPriceAtomic / ZarnDexCanonicalAssets::scale;
}

ZarnDexOrderPreview ZarnWalletDexFinancialLedger::previewOrder(const ExactInt &limitPriceAtomic,
                                                               const ExactInt &quantityBaseAtomic) const
{
    ZarnDexOrderPreview p;
    p.baseAssetId = ZarnDexCanonicalAssets::baseAssetId();
    p.quoteAssetId = ZarnDexCanonicalAssets::quoteAssetId();
    p.reserveAssetId = p.quoteAssetId;
    p.quantityBaseAtomic = quantityBaseAtomic;
    p.limitPriceAtomic = limitPriceAtomic;
    if (quantityBaseAtomic <= 0 || limitPriceAtomic <= 0) {
        p.errorCode = QStringLiteral("INVALID_QUANTITY_OR_PRICE");
        return p;
    }
    const ExactInt notional = computeNotionalQuoteAtomic(limitPriceAtomic, quantityBaseAtomic);
    if (notional <= 0) {
        p.errorCode = QStringLiteral("NOTIONAL_TOO_SMALL");
        return p;
    }
    // Filled in before the balance check, so a preview refused for lack of funds still shows what
    // the order would need.
    p.notionalQuoteAtomic = notional;
    p.requiredReserveAtomic = notional + ZarnDexCommissionSchedule::calculateDexCommissionAtomic(notional);
    if (availableAtomic(p.quoteAssetId) < p.requiredReserveAtomic) {
        p.errorCode = QStringLiteral("INSUFFICIENT_AVAILABLE_BALANCE");
        return p;
    }
    p.ok = true;
    return p;
}

// Turns an accepted preview into an open order. The key is trimmed before the duplicate check, so
// keys differing only in outer spaces collide. It is recorded after the last check, so a refused
// attempt can be repeated with the same key.
ZarnDexActionResult ZarnWalletDexFinancialLedger::placeOrder(const QString &idempotencyKey,
                                                             const ZarnDexOrderPreview &preview, bool userApproved)
{
    if (!preview.ok)
        return ZarnDexActionResult::refused(preview.errorCode.value_or(QStringLiteral("INVALID_PREVIEW")));
    if (!userApproved)
        return ZarnDexActionResult::refused(QStringLiteral("USER_APPROVAL_REQUIRED"));
    const QString key = idempotencyKey.trimmed();
    if (key.isEmpty() || m_usedIdempotencyKeys.contains(key))
        return ZarnDexActionResult::refused(QStringLiteral("CONCURRENT_OR_DUPLICATE_ORDER_BLOCKED"));
    const QString &reserveAsset = preview.reserveAssetId;
    const ExactInt &required = preview.requiredReserveAtomic;
    // Checked again because other orders may have taken the balance since the preview was made.
    if (availableAtomic(reserveAsset) < required)
        return ZarnDexActionResult::refused(QStringLiteral("INSUFFICIENT_AVAILABLE_BALANCE"));

    m_usedIdempotencyKeys.insert(key);
    // Moves the reserve between two maps without changing their sum: 1000 available with 102
    // required becomes 898 available and 102 reserved.
    m_available[reserveAsset] = availableAtomic(reserveAsset) - required;
    m_reserved[reserveAsset] = reservedAtomic(reserveAsset) + required;
    ++m_orderCounter;

    ZarnDexOrderRecord record;
    // The counter was raised just above, so the first order with key abc becomes tord_000001_abc.
    record.orderId = QStringLiteral("tord_%1_").arg(m_orderCounter, 6, 10, QLatin1Char('0')) + key;
    record.idempotencyKey = key;
    record.side = ZarnDexOrderSide::buy;
    record.status = ZarnDexOrderStatus::openPending;
    record.baseAssetId = preview.baseAssetId;
    record.quoteAssetId = preview.quoteAssetId;
    record.reserveAssetId = reserveAsset;
    record.quantityBaseAtomic = preview.quantityBaseAtomic;
    record.filledBaseAtomic = 0;
    record.limitPriceAtomic = preview.limitPriceAtomic;
    record.initialReservedAtomic = required;
    record.remainingReservedAtomic = required;
    record.commissionChargedAtomic = 0;
    // The size before the push is the index the new record will get, so this must come before
    // push_back.
    m_positionByOrderId.insert(record.orderId, m_orders.size());
    m_orders.push_back(record);
    return {true, std::nullopt, record, std::nullopt};
}

// Returns a pointer into m_orders, or nullptr for an unknown id. Do not keep it across placeOrder,
// whose append may move the records.
const ZarnDexOrderRecord *ZarnWalletDexFinancialLedger::orderById(const QString &orderId) const
{
    auto it = m_positionByOrderId.constFind(orderId);
    return it == m_positionByOrderId.constEnd() ? nullptr : &m_orders[*it];
}

// Settles part or all of an order at its limit price. An execution id is used up only by a fill
// that passes every check, so a refused one may be sent again.
ZarnDexActionResult ZarnWalletDexFinancialLedger::fillOrder(const QString &executionId, const ExactInt &fillBaseAtomic,
                                                            const QString &orderId)
{
    const QString execId = executionId.trimmed();
    if (execId.isEmpty() || m_usedExecutionIds.contains(execId))
        return ZarnDexActionResult::refused(QStringLiteral("DUPLICATE_EXECUTION_BLOCKED"));
    auto position = m_positionByOrderId.constFind(orderId);
    if (position == m_positionByOrderId.constEnd())
        return ZarnDexActionResult::refused(QStringLiteral("ORDER_NOT_FOUND"));
    // A copy, so the old amounts and the references r and b below stay intact when the stored
    // record is overwritten.
    const ZarnDexOrderRecord order = m_orders[*position];
    if (order.isFinal())
        return ZarnDexActionResult::refused(QStringLiteral("ORDER_ALREADY_FINAL"));
    if (fillBaseAtomic <= 0 || fillBaseAtomic > order.remainingBaseAtomic())
        return ZarnDexActionResult::refused(QStringLiteral("INVALID_FILL_QUANTITY"));

    const ExactInt newFilled = order.filledBaseAtomic + fillBaseAtomic;
    const ExactInt fillQuote = computeNotionalQuoteAtomic(order.limitPriceAtomic, fillBaseAtomic);
    // Commission is worked out on the whole filled quantity and only the increase is charged, so
    // splitting an order does not add up rounding differences. If the total is 3 after the first
    // fill and 5 after the second, the second pays 2.
    const ExactInt cumulativeCommission = ZarnDexCommissionSchedule::calculateDexCommissionAtomic(
        computeNotionalQuoteAtomic(order.limitPriceAtomic, newFilled));
    const ExactInt commissionDelta = cumulativeCommission - order.commissionChargedAtomic;
    const ExactInt debit = fillQuote + commissionDelta;
    if (order.remainingReservedAtomic < debit)
        return ZarnDexActionResult::refused(QStringLiteral("RESERVE_ACCOUNTING_MISMATCH"));

    const QString &r = order.reserveAssetId;
    const QString &b = order.baseAssetId;
    m_usedExecutionIds.insert(execId);
    // On the quote side the debit leaves the reserve and splits into commission and settled
    // amount. On the base side the bought quantity becomes available while settled drops by the
    // same amount, so settled can go negative. Each asset's sum is unchanged; leaving out one of
    // these lines would show up as drift.
    m_reserved[r] = reservedAtomic(r) - debit;
    m_commissionPool[r] = commissionPoolAtomic(r) + commissionDelta;
    m_settled[r] = balanceOf(m_settled, r) + fillQuote;
    m_available[b] = availableAtomic(b) + fillBaseAtomic;
    m_settled[b] = balanceOf(m_settled, b) - fillBaseAtomic;

    ExactInt leftover = order.remainingReservedAtomic - debit;
    const bool complete = newFilled == order.quantityBaseAtomic;
    // Each fill's quote is truncated separately, so a completed order can leave a remainder. If
    // scale were 100, quantity 250 at price 3 reserves 7 plus commission; two fills of 125 cost 3
    // each, and the last 1 goes back to available here.
    if (complete && leftover > 0) {
        m_reserved[r] = reservedAtomic(r) - leftover;
        m_available[r] = availableAtomic(r) + leftover;
        leftover = 0;
    }
    const ZarnDexOrderRecord updated =
        order.copyWith(leftover, complete ? ZarnDexOrderStatus::filled : ZarnDexOrderStatus::partiallyFilled, newFilled,
                       cumulativeCommission);
    m_orders[*position] = updated;
    ZarnDexTradeExecution execution{execId, order.orderId, ZarnDexOrderSide::buy, fillBaseAtomic, fillQuote,
                                    commissionDelta, r, false};
    m_trades.push_back(execution);
    return {true, std::nullopt, updated, execution};
}

// Releases what is still reserved and leaves earlier fills alone: of a reserve of 102 with 51
// already debited, 51 returns to available.
ZarnDexActionResult ZarnWalletDexFinancialLedger::cancelOrder(const QString &orderId)
{
    auto position = m_positionByOrderId.constFind(orderId);
    if (position == m_positionByOrderId.constEnd())
        return ZarnDexActionResult::refused(QStringLiteral("ORDER_NOT_FOUND"));
    const ZarnDexOrderRecord order = m_orders[*position];
    if (order.isFinal())
        return ZarnDexActionResult::refused(QStringLiteral("ORDER_ALREADY_FINAL"));
    const QString &r = order.reserveAssetId;
    if (order.remainingReservedAtomic > 0) {
        m_reserved[r] = reservedAtomic(r) - order.remainingReservedAtomic;
        m_available[r] = availableAtomic(r) + order.remainingReservedAtomic;
    }
    // The remaining reserve must become 0 with the release, because the history check adds up this
    // field over all orders, cancelled ones included.
    const ZarnDexOrderRecord updated = order.copyWith(0, ZarnDexOrderStatus::cancelled);
    m_orders[*position] = updated;
    return {true, std::nullopt, updated, std::nullopt};
}

// Zero when the books balance; positive means units appeared, negative that they vanished. With
// 1000 seeded and an order filled for 100 plus 2 commission, the quote asset gives 898 + 0 + 2 +
// 100 - 1000 = 0.
ExactInt ZarnWalletDexFinancialLedger::measureAssetDriftAtomic(const QString &assetId) const
{
    return availableAtomic(assetId) + reservedAtomic(assetId) + commissionPoolAtomic(assetId)
           + balanceOf(m_settled, assetId) - balanceOf(m_seeded, assetId);
}

// Rebuilds the filled quantity and commission of each order from the trades, then compares the
// summed order reserves with the reserved balances. The first order that disagrees ends the check
// with false.
bool ZarnWalletDexFinancialLedger::verifyOrderTradeHistoryConsistency() const
{
    QHash<QString, ExactInt> fills;
    QHash<QString, ExactInt> commissions;
    for (const auto &t : m_trades) {
        fills[t.orderId] += t.fillBaseAtomic;
        commissions[t.orderId] += t.commissionAtomic;
    }
    const QString base = ZarnDexCanonicalAssets::baseAssetId();
    const QString quote = ZarnDexCanonicalAssets::quoteAssetId();
    ExactInt reservedBase = 0;
    ExactInt reservedQuote = 0;
    for (const auto &o : m_orders) {
        // An order without trades reads as 0 here, which matches the zeros placeOrder gives a new
        // record.
        if (fills.value(o.orderId, 0) != o.filledBaseAtomic || commissions.value(o.orderId, 0) != o.commissionChargedAtomic)
            return false;
        if (o.reserveAssetId == base)
            reservedBase += o.remainingReservedAtomic;
        else if (o.reserveAssetId == quote)
            reservedQuote += o.remainingReservedAtomic;
    }
    return reservedAtomic(base) == reservedBase && reservedAtomic(quote) == reservedQuote;
}

} // namespace zarn
