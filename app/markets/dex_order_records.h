/*
 * Defines the values that carry a lab order from preview to record to execution, and the result
 * wrapper that reports each action. A preview describes a possible order and what it would
 * reserve; a record follows a placed order through its statuses; an execution describes one fill.
 * Amounts are ExactInt, so they are not bound to 64 bits.
 */
#pragma once

#include "markets/exact_integer.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace zarn {

// The lab pair: tZARN bought with tUSDT, both in 1e-8 units. A limit price is the
// quote paid for one whole tZARN (scale base units).
struct ZarnDexCanonicalAssets {
    // A limit price of 200,000,000 therefore means 2 tUSDT for one tZARN, and half a tZARN
    // (50,000,000 units) costs 100,000,000 quote units.
    static constexpr qint64 scale = 100'000'000;
    static QString baseAssetId() { return QStringLiteral("zarn-testnet-lab-1:ZARN"); }
    static QString quoteAssetId() { return QStringLiteral("zarn-testnet-lab-1:USDT"); }
};

// 0.08 % of a notional, rounded down.
class ZarnDexCommissionSchedule {
public:
    static ExactInt calculateDexCommissionAtomic(const ExactInt &notionalQuoteAtomic);
};

enum class ZarnDexOrderSide { buy };
enum class ZarnDexOrderStatus { openPending, partiallyFilled, filled, cancelled };

QString sideName(ZarnDexOrderSide side);
// The member name, as written to JSON ("openPending", ...).
QString statusName(ZarnDexOrderStatus status);

// A default-made preview counts as refused, because ok starts false; whoever builds a good one
// must set it. The journal's placing method looks at ok before it writes anything.
struct ZarnDexOrderPreview {
    bool ok = false;
    std::optional<QString> errorCode;
    ZarnDexOrderSide side = ZarnDexOrderSide::buy;
    QString baseAssetId;
    QString quoteAssetId;
    ExactInt quantityBaseAtomic;
    ExactInt limitPriceAtomic;
    ExactInt notionalQuoteAtomic;
    QString reserveAssetId;
    ExactInt requiredReserveAtomic;
    bool vault = false;
};

struct ZarnDexOrderRecord {
    QString orderId;
    QString idempotencyKey;
    ZarnDexOrderSide side = ZarnDexOrderSide::buy;
    ZarnDexOrderStatus status = ZarnDexOrderStatus::openPending;
    QString baseAssetId;
    QString quoteAssetId;
    QString reserveAssetId;
    ExactInt quantityBaseAtomic;
    ExactInt filledBaseAtomic;
    ExactInt limitPriceAtomic;
    ExactInt initialReservedAtomic;
    ExactInt remainingReservedAtomic;
    ExactInt commissionChargedAtomic;
    bool isLiveExchangeTrade = false;

    ExactInt remainingBaseAtomic() const { return quantityBaseAtomic - filledBaseAtomic; }
    // A partly filled order is not final and can still be filled or cancelled. The journal uses
    // this test to decide whether a fill or cancel gets a journal line.
    bool isFinal() const { return status == ZarnDexOrderStatus::filled || status == ZarnDexOrderStatus::cancelled; }
    ZarnDexOrderRecord copyWith(const ExactInt &remainingReserved, ZarnDexOrderStatus newStatus,
                                const std::optional<ExactInt> &filled = std::nullopt,
                                const std::optional<ExactInt> &commissionCharged = std::nullopt) const;
    // Keys in field order, integers as decimal text.
    nlohmann::ordered_json toJson() const;
};

struct ZarnDexTradeExecution {
    QString executionId;
    QString orderId;
    ZarnDexOrderSide side = ZarnDexOrderSide::buy;
    ExactInt fillBaseAtomic;
    ExactInt fillQuoteAtomic;
    ExactInt commissionAtomic;
    QString commissionAssetId;
    bool isLiveExchangeTrade = false;

    nlohmann::ordered_json toJson() const;
};

// On a refusal errorCode says why and both records are empty; test ok before reading order or
// execution.
struct ZarnDexActionResult {
    bool ok = false;
    std::optional<QString> errorCode;
    std::optional<ZarnDexOrderRecord> order;
    std::optional<ZarnDexTradeExecution> execution;

    // The braces fill the fields by position, so reordering the members above means changing this
    // line as well.
    static ZarnDexActionResult refused(const QString &code) { return {false, code, std::nullopt, std::nullopt}; }
};

} // namespace zarn
