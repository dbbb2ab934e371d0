/*
 * Works out the lab commission, makes changed copies of order records and writes orders and
 * executions as JSON. Records are plain values: copyWith returns a new one and leaves its source
 * alone, so the caller has to store the result. Both toJson methods go through the same name and
 * text helpers, which keeps sides, statuses and amounts spelled alike.
 */
#include "markets/dex_order_records.h"

namespace zarn {

ExactInt ZarnDexCommissionSchedule::calculateDexCommissionAtomic(const ExactInt &notionalQuoteAtomic)
{
    if (notionalQuoteAtomic <= 0)
        return 0;
    // Multiplying before dividing keeps the precision: 1,250 gives 10,000 / 10,000 = 1, while
    // 1,249 gives 9,992 / 10,000, which is cut to 0.
    return notionalQuoteAtomic * 8 / 10'000;
}

QString sideName(ZarnDexOrderSide)
{
    return QStringLiteral("buy");
}

QString statusName(ZarnDexOrderStatus status)
{
    // Without a default branch the compiler can warn when a new status has no name here; a value
    // outside the enum gives an empty string.
    switch (status) {
    case ZarnDexOrderStatus::openPending:
        return QStringLiteral("openPending");
    case ZarnDexOrderStatus::partiallyFilled:
        return QStringLiteral("partiallyFilled");
    case ZarnDexOrderStatus::filled:
        return QStringLiteral("filled");
    case ZarnDexOrderStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// The reserve and the status are replaced on each call, the other two amounts only when given.
// Passing zero is not the same as leaving an argument out: zero overwrites the old amount.
ZarnDexOrderRecord ZarnDexOrderRecord::copyWith(const ExactInt &remainingReserved, ZarnDexOrderStatus newStatus,
                                                const std::optional<ExactInt> &filled,
                                                const std::optional<ExactInt> &commissionCharged) const
{
    ZarnDexOrderRecord copy = *this;
    copy.remainingReservedAtomic = remainingReserved;
    copy.status = newStatus;
    if (filled)
        copy.filledBaseAtomic = *filled;
    if (commissionCharged)
        copy.commissionChargedAtomic = *commissionCharged;
    return copy;
}

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

std::string text(const ExactInt &value)
{
    return value.str();
}

} // namespace

nlohmann::ordered_json ZarnDexOrderRecord::toJson() const
{
    nlohmann::ordered_json j;
    j["order_id"] = text(orderId);
    j["idempotency_key"] = text(idempotencyKey);
    j["side"] = text(sideName(side));
    j["status"] = text(statusName(status));
    j["base_asset_id"] = text(baseAssetId);
    j["quote_asset_id"] = text(quoteAssetId);
    j["reserve_asset_id"] = text(reserveAssetId);
    // Amounts are written as text because many JSON readers hold numbers as doubles, which lose
    // exactness above 2^53.
    j["quantity_base_atomic"] = text(quantityBaseAtomic);
    j["filled_base_atomic"] = text(filledBaseAtomic);
    j["limit_price_atomic"] = text(limitPriceAtomic);
    j["initial_reserved_atomic"] = text(initialReservedAtomic);
    j["remaining_reserved_atomic"] = text(remainingReservedAtomic);
    j["commission_charged_atomic"] = text(commissionChargedAtomic);
    j["is_live_exchange_trade"] = isLiveExchangeTrade;
    return j;
}

nlohmann::ordered_json ZarnDexTradeExecution::toJson() const
{
    nlohmann::ordered_json j;
    j["execution_id"] = text(executionId);
    j["order_id"] = text(orderId);
    j["side"] = text(sideName(side));
    j["fill_base_atomic"] = text(fillBaseAtomic);
    j["fill_quote_atomic"] = text(fillQuoteAtomic);
    j["commission_atomic"] = text(commissionAtomic);
    j["commission_asset_id"] = text(commissionAssetId);
    j["is_live_exchange_trade"] = isLiveExchangeTrade;
    return j;
}

} // namespace zarn
