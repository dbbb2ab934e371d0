/*
 * Checks the ledger's arithmetic and refusals directly, with no journal or coordinator around it.
 * An order goes through a preview, which computes notional, commission and reserve, then a
 * placement, which moves the reserve out of the available balance, and then fills or a cancel,
 * which spend or return it. All amounts are integers and divisions round down, so the tests follow
 * where the remainders go. After successful actions expectBalanced() confirms that no units were
 * created or lost.
 */
#include "markets/wallet_dex_financial_ledger.h"

#include <gtest/gtest.h>

using namespace zarn;

namespace {

const QString kBase = ZarnDexCanonicalAssets::baseAssetId();
const QString kQuote = ZarnDexCanonicalAssets::quoteAssetId();

// Holds 100 whole units of base and 500 of quote, at 100,000,000 atomic units each. Each test
// takes its own copy, so order numbers start again at 000001.
ZarnWalletDexFinancialLedger labLedger()
{
    return ZarnWalletDexFinancialLedger({{kBase, ExactInt(10'000'000'000LL)}, {kQuote, ExactInt(50'000'000'000LL)}});
}

// Zero drift in both assets means that available, reserved, spent and commission amounts still add
// up; the last check compares the orders with their executions.
void expectBalanced(const ZarnWalletDexFinancialLedger &ledger)
{
    EXPECT_EQ(ledger.measureAssetDriftAtomic(kBase), 0);
    EXPECT_EQ(ledger.measureAssetDriftAtomic(kQuote), 0);
    EXPECT_TRUE(ledger.verifyOrderTradeHistoryConsistency());
}

TEST(OrderLedger, LabOrderPlacedAndFilledInOne)
{
    auto ledger = labLedger();
    const auto preview = ledger.previewOrder(150'000'000, 1'000'000'000);
    ASSERT_TRUE(preview.ok);
    // 150,000,000 × 1,000,000,000 / 100,000,000 is 1,500,000,000. A buy reserves this in the quote
    // asset together with the commission of 1,200,000.
    EXPECT_EQ(preview.notionalQuoteAtomic, 1'500'000'000);
    EXPECT_EQ(preview.requiredReserveAtomic, 1'501'200'000);
    EXPECT_EQ(preview.reserveAssetId, kQuote);
    EXPECT_FALSE(preview.vault);

    const auto placed = ledger.placeOrder(QStringLiteral(" abc "), preview, true);
    ASSERT_TRUE(placed.ok);
    EXPECT_EQ(placed.order->orderId, QStringLiteral("tord_000001_abc"));
    // Pins field order and the writing of amounts as strings, which keeps large integers exact for
    // readers that parse numbers as doubles. The key appears trimmed, both in its own field and in
    // the order id.
    EXPECT_EQ(placed.order->toJson().dump(),
              R"({"order_id":"tord_000001_abc","idempotency_key":"abc","side":"buy","status":"openPending",)"
              R"("base_asset_id":"zarn-testnet-lab-1:ZARN","quote_asset_id":"zarn-testnet-lab-1:USDT",)"
              R"("reserve_asset_id":"zarn-testnet-lab-1:USDT","quantity_base_atomic":"1000000000",)"
              R"("filled_base_atomic":"0","limit_price_atomic":"150000000","initial_reserved_atomic":"1501200000",)"
              R"("remaining_reserved_atomic":"1501200000","commission_charged_atomic":"0","is_live_exchange_trade":false})");
    // 50,000,000,000 - 1,501,200,000: the reserve leaves the available balance at placement,
    // before anything is filled.
    EXPECT_EQ(ledger.availableAtomic(kQuote), 48'498'800'000LL);
    EXPECT_EQ(ledger.reservedAtomic(kQuote), 1'501'200'000);
    expectBalanced(ledger);

    const auto filled = ledger.fillOrder(QStringLiteral("x1"), 1'000'000'000, placed.order->orderId);
    ASSERT_TRUE(filled.ok);
    EXPECT_EQ(filled.order->status, ZarnDexOrderStatus::filled);
    EXPECT_EQ(filled.order->remainingReservedAtomic, 0);
    // A single fill of the whole quantity uses up the reserve exactly, so nothing has to be
    // returned.
    EXPECT_EQ(filled.execution->fillQuoteAtomic + filled.execution->commissionAtomic, 1'501'200'000);
    EXPECT_EQ(filled.execution->toJson().dump(),
              R"({"execution_id":"x1","order_id":"tord_000001_abc","side":"buy","fill_base_atomic":"1000000000",)"
              R"("fill_quote_atomic":"1500000000","commission_atomic":"1200000",)"
              R"("commission_asset_id":"zarn-testnet-lab-1:USDT","is_live_exchange_trade":false})");
    EXPECT_EQ(ledger.reservedAtomic(kQuote), 0);
    // The buyer receives the full 1,000,000,000 of base, since the commission is taken in quote
    // and goes to the pool.
    EXPECT_EQ(ledger.availableAtomic(kBase), 11'000'000'000LL);
    EXPECT_EQ(ledger.commissionPoolAtomic(kQuote), 1'200'000);
    expectBalanced(ledger);
}

TEST(OrderLedger, CommissionSchedule)
{
    // The values fit 8 parts in 10,000, rounded down: 1249 gives 0.9992 and so 0, while 1250 gives
    // exactly 1. A notional of zero or below costs nothing.
    const std::pair<qint64, qint64> cases[] = {{0, 0}, {-5, 0}, {1249, 0}, {1250, 1}, {2500, 2}, {1'500'000'000, 1'200'000}};
    for (const auto &[notional, commission] : cases)
        EXPECT_EQ(ZarnDexCommissionSchedule::calculateDexCommissionAtomic(notional), commission) << notional;
}

TEST(OrderLedger, PreviewAndPlaceRefusalsChangeNothing)
{
    auto ledger = labLedger();
    struct Case {
        qint64 price, qty;
        const char *code;
    };
    // The third case multiplies out to less than one atomic unit and rounds to 0. The last needs
    // 150,120,000,000 against a balance of 50,000,000,000.
    const Case previews[] = {{0, 10, "INVALID_QUANTITY_OR_PRICE"},
                             {10, -1, "INVALID_QUANTITY_OR_PRICE"},
                             {1, 1, "NOTIONAL_TOO_SMALL"},
                             {150'000'000, 100'000'000'000LL, "INSUFFICIENT_AVAILABLE_BALANCE"}};
    for (const auto &c : previews) {
        SCOPED_TRACE(c.code);
        const auto p = ledger.previewOrder(c.price, c.qty);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.errorCode, QString::fromLatin1(c.code));
        // Placing a refused preview passes on the preview's own code, even with approval given.
        EXPECT_EQ(ledger.placeOrder(QStringLiteral("k"), p, true).errorCode, QString::fromLatin1(c.code));
    }
    // The required reserve is filled in even when the balance does not cover it.
    EXPECT_EQ(ledger.previewOrder(150'000'000, 100'000'000'000LL).requiredReserveAtomic, 150'120'000'000LL);

    const auto good = ledger.previewOrder(150'000'000, 1'000'000'000);
    // A preview that was never computed carries no error code of its own, so placement supplies
    // INVALID_PREVIEW.
    ZarnDexOrderPreview unnamed;
    EXPECT_EQ(ledger.placeOrder(QStringLiteral("k"), unnamed, true).errorCode, QStringLiteral("INVALID_PREVIEW"));
    EXPECT_EQ(ledger.placeOrder(QStringLiteral("k"), good, false).errorCode, QStringLiteral("USER_APPROVAL_REQUIRED"));
    EXPECT_EQ(ledger.placeOrder(QStringLiteral("   "), good, true).errorCode,
              QStringLiteral("CONCURRENT_OR_DUPLICATE_ORDER_BLOCKED"));
    // None of the refusals above created an order or touched the balance.
    EXPECT_EQ(ledger.totalLifetimeOrderCount(), 0);
    EXPECT_EQ(ledger.availableAtomic(kQuote), 50'000'000'000LL);

    // A preview that no longer fits the balance is refused at placement.
    const auto big = ledger.previewOrder(150'000'000, 30'000'000'000LL);
    ASSERT_TRUE(big.ok);
    ASSERT_TRUE(ledger.placeOrder(QStringLiteral("first"), big, true).ok);
    EXPECT_EQ(ledger.placeOrder(QStringLiteral("second"), big, true).errorCode, QStringLiteral("INSUFFICIENT_AVAILABLE_BALANCE"));

    // A used key stays used, after the order ended too.
    const auto cancelled = ledger.cancelOrder(QStringLiteral("tord_000001_first"));
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(ledger.placeOrder(QStringLiteral("first"), good, true).errorCode,
              QStringLiteral("CONCURRENT_OR_DUPLICATE_ORDER_BLOCKED"));
    // The refused key "second" may be used now.
    EXPECT_TRUE(ledger.placeOrder(QStringLiteral("second"), good, true).ok);
    // Refused attempts do not use up an order number, so the second accepted order is 000002.
    EXPECT_EQ(ledger.orders().back().orderId, QStringLiteral("tord_000002_second"));
    expectBalanced(ledger);
}

TEST(OrderLedger, PartialFillsRoundDownAndReturnTheLeftoverAtTheEnd)
{
    auto ledger = labLedger();
    // Price 3 per whole unit: each fill's quote rounds down on its own.
    const auto preview = ledger.previewOrder(150'000'003, 1'000'000'000);
    const auto placed = ledger.placeOrder(QStringLiteral("k"), preview, true);
    ASSERT_TRUE(placed.ok);
    const QString id = placed.order->orderId;
    // The notional is 1,500,000,030 and the commission 1,200,000, which makes the reserve
    // 1,501,200,030.
    const ExactInt reserve = placed.order->initialReservedAtomic;

    // Each of the first two fills costs 500,000,009 and the last one 500,000,011. That adds up to
    // 1,500,000,029, one unit less than the notional that was reserved.
    const auto first = ledger.fillOrder(QStringLiteral("f1"), 333'333'333, id);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.order->status, ZarnDexOrderStatus::partiallyFilled);
    const auto second = ledger.fillOrder(QStringLiteral("f2"), 333'333'333, id);
    ASSERT_TRUE(second.ok);
    // Both values are read before the final fill, because that fill spends from the reserve and
    // releases the rest in one step.
    const ExactInt leftBefore = second.order->remainingReservedAtomic;
    const ExactInt availableBefore = ledger.availableAtomic(kQuote);
    const auto last = ledger.fillOrder(QStringLiteral("f3"), 333'333'334, id);
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.order->status, ZarnDexOrderStatus::filled);
    EXPECT_EQ(last.order->remainingReservedAtomic, 0);
    // Comes to 500,400,012 - 500,000,011 - 400,000 = 1, the unit lost to rounding, which goes back
    // to the available balance instead of staying reserved.
    const ExactInt leftover = leftBefore - last.execution->fillQuoteAtomic - last.execution->commissionAtomic;
    EXPECT_GT(leftover, 0);
    EXPECT_EQ(ledger.availableAtomic(kQuote), availableBefore + leftover);
    // The commissions add up to that of one fill of the whole quantity.
    EXPECT_EQ(first.execution->commissionAtomic + second.execution->commissionAtomic + last.execution->commissionAtomic,
              ZarnDexCommissionSchedule::calculateDexCommissionAtomic(preview.notionalQuoteAtomic));
    EXPECT_EQ(last.order->commissionChargedAtomic, reserve - preview.notionalQuoteAtomic);
    EXPECT_EQ(ledger.reservedAtomic(kQuote), 0);
    expectBalanced(ledger);
}

TEST(OrderLedger, FillAndCancelRefusals)
{
    auto ledger = labLedger();
    const auto placed = ledger.placeOrder(QStringLiteral("k"), ledger.previewOrder(150'000'000, 1'000'000'000), true);
    const QString id = placed.order->orderId;
    struct Case {
        const char *exec;
        qint64 qty;
        const char *order;
        const char *code;
    };
    // The order of the rows follows the order of the checks: execution id first, then the order,
    // then the quantity. The last quantity is one more than the order still has open.
    const Case cases[] = {
        {" ", 1, "nope", "DUPLICATE_EXECUTION_BLOCKED"},
        {"e", 1, "nope", "ORDER_NOT_FOUND"},
        {"e", 0, "tord_000001_k", "INVALID_FILL_QUANTITY"},
        {"e", 1'000'000'001, "tord_000001_k", "INVALID_FILL_QUANTITY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ledger.fillOrder(QString::fromLatin1(c.exec), c.qty, QString::fromLatin1(c.order)).errorCode,
                  QString::fromLatin1(c.code));
    }
    // The refused attempts above did not use up "e". The id is trimmed and becomes used with this
    // successful fill.
    ASSERT_TRUE(ledger.fillOrder(QStringLiteral(" e "), 400'000'000, id).ok);
    // The used execution id is refused before the order is looked up.
    EXPECT_EQ(ledger.fillOrder(QStringLiteral("e"), 1, QStringLiteral("nope")).errorCode,
              QStringLiteral("DUPLICATE_EXECUTION_BLOCKED"));

    // 1,501,200,000 - 600,000,000 - 480,000 leaves 900,720,000 to be returned by the cancel. The
    // part already filled and its commission stay as they are.
    const ExactInt remaining = ledger.orderById(id)->remainingReservedAtomic;
    const ExactInt available = ledger.availableAtomic(kQuote);
    const auto cancelled = ledger.cancelOrder(id);
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.order->status, ZarnDexOrderStatus::cancelled);
    EXPECT_EQ(cancelled.order->filledBaseAtomic, 400'000'000);
    EXPECT_EQ(cancelled.order->commissionChargedAtomic, 480'000);
    EXPECT_EQ(ledger.availableAtomic(kQuote), available + remaining);
    EXPECT_EQ(ledger.cancelOrder(id).errorCode, QStringLiteral("ORDER_ALREADY_FINAL"));
    // Uses a new execution id and a valid quantity, so the refusal can come only from the order's
    // final state.
    EXPECT_EQ(ledger.fillOrder(QStringLiteral("e2"), 1, id).errorCode, QStringLiteral("ORDER_ALREADY_FINAL"));
    EXPECT_EQ(ledger.cancelOrder(QStringLiteral("nope")).errorCode, QStringLiteral("ORDER_NOT_FOUND"));
    expectBalanced(ledger);
}

TEST(OrderLedger, SeedsAndUnknownAssets)
{
    // A negative seed is raised to 0. The drift of 0 shows that the opening amount it is measured
    // against was raised too, and an asset without a seed reads as 0.
    ZarnWalletDexFinancialLedger ledger({{kBase, ExactInt(-5)}, {kQuote, ExactInt(7)}});
    EXPECT_EQ(ledger.availableAtomic(kBase), 0);
    EXPECT_EQ(ledger.availableAtomic(QStringLiteral("other")), 0);
    EXPECT_EQ(ledger.measureAssetDriftAtomic(kBase), 0);
}

} // namespace
