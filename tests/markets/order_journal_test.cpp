/*
 * Exercises the write-ahead journal that stands in front of the order ledger, and the coordinator
 * that stands in front of both. A placement, fill or cancel goes from the coordinator, which
 * checks its archive of finished orders and used executions, to the journal, which appends a
 * sealed line, and then to the ledger, which changes balances. The tests tell these layers apart
 * by error code and by whether the journal's sequence moved. A failed append must leave the ledger
 * as it was, and a file system failure or an exhausted budget also halts the journal for good.
 */
#include "markets/durable_wallet_dex_journal.h"
#include "markets/unified_wallet_dex_product_coordinator.h"

#include "fakes/fake_clock.h"

#include <gtest/gtest.h>

using namespace zarn;

namespace {

const QString kBase = ZarnDexCanonicalAssets::baseAssetId();
const QString kQuote = ZarnDexCanonicalAssets::quoteAssetId();
// Amounts are integers in units of 1/100,000,000. This is a price of 1.5 for a quantity of 10, so
// the notional is 1,500,000,000 and the reserve, with commission, 1,501,200,000.
constexpr qint64 kPrice = 150'000'000;
constexpr qint64 kQty = 1'000'000'000;

// The lab's set: ledger seeded with 100 tZARN and 500 tUSDT, its journal and coordinator.
struct Lab {
    // Member order matters: members are built in the order of declaration, and the journal needs
    // the ledger and storage, the coordinator the journal and clock. Moving one below its user
    // would hand over an object that is not built yet.
    ZarnWalletDexFinancialLedger ledger{{{kBase, ExactInt(100) * ZarnDexCanonicalAssets::scale},
                                         {kQuote, ExactInt(500) * ZarnDexCanonicalAssets::scale}}};
    ZarnFaultInjectableJournalStorage storage;
    ZarnDurableWalletDexJournal journal{ledger, storage};
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ZarnUnifiedWalletDexProductCoordinator coordinator{journal, clock};

    // Takes a new preview for each call, so the preview reflects the balances at that moment, and
    // then places it under the given key. It goes to the journal directly and so bypasses the
    // coordinator's archive.
    ZarnDexActionResult place(const QString &key)
    {
        return journal.durablePlaceOrder(key, journal.previewVerifiedOrder(kPrice, kQty));
    }
};

TEST(OrderJournal, FirstSealedLineIsPinned)
{
    Lab lab;
    ASSERT_TRUE(lab.place(QStringLiteral("ui_dex_ord_1")).ok);
    ASSERT_EQ(lab.storage.lines().size(), 1);
    // Digest: printf '%s' '<body>' | sha256sum
    EXPECT_EQ(lab.storage.lines()[0],
              QStringLiteral(R"({"body":"{\"seq\":1,\"op\":\"place\",\"payload\":{\"side\":\"buy\",\"qty\":\"1000000000\",)"
                             R"(\"price\":\"150000000\",\"idem\":\"ui_dex_ord_1\",\"vault\":false}}",)"
                             R"("sha256":"b28d372c7145ae323f0c3dc2a01a9ba429ed0d636485f147b5e7cf1d4ad10045"})"));
    // The line is 235 bytes long and is charged as 236, one byte more than its text. The capacity
    // starts at 10 MiB and falls by the same amount.
    EXPECT_EQ(lab.storage.bytesWritten(), 236);
    EXPECT_EQ(lab.storage.remainingCapacityBytes(), 10'485'760 - 236);
    EXPECT_EQ(lab.journal.sequence(), 1);
}

TEST(OrderJournal, BodiesEscapeOnlyWhatJsonNeeds)
{
    // Mixes characters that JSON must escape with some that it need not. The lone low surrogate
    // 0xDC00 has no valid UTF-8 form, so it has to appear as an escape, whereas the proper
    // surrogate pair of U+1D11E and the accented letter stay as they are.
    const QString key = QStringLiteral("k\"\\\b\f\n\r\t") + QChar(0x01) + QChar(0xDC00) + QStringLiteral("é")
                        + QString::fromUtf16(u"\U0001D11E") + QStringLiteral("z");
    const QString body = ZarnDurableWalletDexJournal::walBody(
        1, QStringLiteral("place"),
        {{QStringLiteral("side"), QStringLiteral("buy")},
         {QStringLiteral("qty"), QStringLiteral("5")},
         {QStringLiteral("price"), QStringLiteral("7")},
         {QStringLiteral("idem"), key},
         {QStringLiteral("vault"), false}});
    EXPECT_EQ(body, QStringLiteral(R"({"seq":1,"op":"place","payload":{"side":"buy","qty":"5","price":"7",)"
                                   R"("idem":"k\"\\\b\f\n\r\t\u0001\udc00é𝄞z","vault":false}})"));
    // Digest: printf '%s' '<the body above>' | sha256sum
    EXPECT_TRUE(ZarnDurableWalletDexJournal::sealWalBody(body).endsWith(
        QStringLiteral("\"sha256\":\"7696a70a78d763c21aced3daa28a9633cc7efb34454d4d90a6b4cdeb00f0c549\"}")));
}

TEST(OrderJournal, LinesBeforeTheLedgerAndVersionsPerOrder)
{
    Lab lab;
    const auto placed = lab.place(QStringLiteral("k1"));
    const QString id = placed.order->orderId;
    // Fills 100 of 1,000,000,000, which leaves the order open and therefore still cancellable on
    // the next line.
    ASSERT_TRUE(lab.journal.durableFillOrder(QStringLiteral("f1"), 100, id).ok);
    ASSERT_TRUE(lab.journal.durableCancelOrder(id).ok);
    // Place, fill and cancel give one line each, and the order's version has reached 3 as well. An
    // unknown order reads as version 0 instead of failing.
    EXPECT_EQ(lab.journal.sequence(), 3);
    EXPECT_EQ(lab.storage.lineCount(), 3);
    EXPECT_EQ(lab.journal.orderVersionOf(id), 3);
    EXPECT_EQ(lab.journal.orderVersionOf(QStringLiteral("nope")), 0);

    // A reused key is journaled, then refused by the ledger.
    EXPECT_EQ(lab.place(QStringLiteral(" k1")).errorCode, QStringLiteral("CONCURRENT_OR_DUPLICATE_ORDER_BLOCKED"));
    EXPECT_EQ(lab.journal.sequence(), 4);
    EXPECT_TRUE(lab.storage.lines()[3].contains(QStringLiteral(R"(\"idem\":\"k1\")")));

    // Refusals the ledger gives before the order is live write nothing.
    EXPECT_EQ(lab.journal.durableFillOrder(QStringLiteral("f2"), 1, QStringLiteral("nope")).errorCode,
              QStringLiteral("ORDER_NOT_FOUND"));
    EXPECT_EQ(lab.journal.durableFillOrder(QStringLiteral(" "), 1, QStringLiteral("nope")).errorCode,
              QStringLiteral("DUPLICATE_EXECUTION_BLOCKED"));
    EXPECT_EQ(lab.journal.durableCancelOrder(id).errorCode, QStringLiteral("ORDER_ALREADY_FINAL"));
    EXPECT_EQ(lab.journal.durablePlaceOrder(QStringLiteral("k9"), lab.journal.previewVerifiedOrder(1, 1)).errorCode,
              QStringLiteral("NOTIONAL_TOO_SMALL"));
    EXPECT_EQ(lab.journal.sequence(), 4);
    // Lines are indexed from 0, so index 1 holds sequence 2. The order id joins a six-digit
    // running number with the trimmed key.
    EXPECT_TRUE(lab.storage.lines()[1].contains(QStringLiteral(R"(\"op\":\"fill\",\"payload\":{\"order_id\":\"tord_000001_k1\",\"fill_qty\":\"100\",\"exec_id\":\"f1\"})")));
    EXPECT_TRUE(lab.storage.lines()[2].contains(QStringLiteral(R"(\"op\":\"cancel\",\"payload\":{\"order_id\":\"tord_000001_k1\"})")));
}

TEST(OrderJournal, BudgetExhaustedHaltsAndKeepsTheLedger)
{
    Lab lab;
    // Builds the expected line without a journal, so its cost is known before anything is placed.
    const QString firstLine = ZarnDurableWalletDexJournal::sealWalBody(ZarnDurableWalletDexJournal::walBody(
        1, QStringLiteral("place"),
        {{QStringLiteral("side"), QStringLiteral("buy")}, {QStringLiteral("qty"), QStringLiteral("1000000000")},
         {QStringLiteral("price"), QStringLiteral("150000000")}, {QStringLiteral("idem"), QStringLiteral("ui_dex_ord_1")},
         {QStringLiteral("vault"), false}}));
    ASSERT_EQ(ZarnFaultInjectableJournalStorage::costOf(firstLine), 236);
    {
        // One byte less than the line's cost: refused before the ledger, and halted.
        Lab shortOfOne;
        shortOfOne.storage.setRemainingCapacityBytes(235);
        EXPECT_EQ(shortOfOne.place(QStringLiteral("ui_dex_ord_1")).errorCode, QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT"));
        EXPECT_TRUE(shortOfOne.journal.halted());
        // The refused append uses up neither a sequence number nor budget, and the ledger neither
        // counts an order nor reserves funds.
        EXPECT_EQ(shortOfOne.journal.sequence(), 0);
        EXPECT_EQ(shortOfOne.storage.remainingCapacityBytes(), 235);
        EXPECT_EQ(shortOfOne.ledger.totalLifetimeOrderCount(), 0);
        EXPECT_EQ(shortOfOne.ledger.reservedAtomic(kQuote), 0);
    }
    // A budget equal to the line's cost takes it.
    lab.storage.setRemainingCapacityBytes(ZarnFaultInjectableJournalStorage::costOf(firstLine));
    const auto placed = lab.place(QStringLiteral("ui_dex_ord_1"));
    ASSERT_TRUE(placed.ok);
    EXPECT_EQ(lab.storage.remainingCapacityBytes(), 0);
    // Taken before the refused cancel, to show afterwards that the reserve was not released.
    const ExactInt reserved = lab.ledger.reservedAtomic(kQuote);

    // One byte short: the cancel is refused and the journal halts for good.
    const auto cancel = lab.journal.durableCancelOrder(placed.order->orderId);
    EXPECT_EQ(cancel.errorCode, QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT"));
    EXPECT_TRUE(lab.journal.halted());
    EXPECT_EQ(lab.journal.haltReason(), QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT"));
    EXPECT_EQ(lab.journal.sequence(), 1);
    EXPECT_EQ(lab.storage.lineCount(), 1);
    EXPECT_EQ(lab.ledger.reservedAtomic(kQuote), reserved);
    EXPECT_EQ(lab.ledger.orderById(placed.order->orderId)->status, ZarnDexOrderStatus::openPending);

    // New capacity does not lift the halt: cancel, fill and place all still return the first halt
    // reason.
    lab.storage.setRemainingCapacityBytes(1'000'000);
    EXPECT_EQ(lab.journal.durableCancelOrder(placed.order->orderId).errorCode, QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT"));
    EXPECT_EQ(lab.journal.durableFillOrder(QStringLiteral("f"), 1, placed.order->orderId).errorCode,
              QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT"));
    EXPECT_EQ(lab.place(QStringLiteral("k2")).errorCode, QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT"));
    EXPECT_EQ(lab.ledger.reservedAtomic(kQuote), reserved);
    EXPECT_EQ(lab.journal.sequence(), 1);
    // Reads keep working while halted.
    EXPECT_TRUE(lab.journal.previewVerifiedOrder(kPrice, kQty).ok);
    EXPECT_EQ(lab.journal.queryOrdersPage(std::nullopt).orders.size(), 1u);
}

TEST(OrderJournal, OnlyFileSystemFailuresHaltAndNoFailureMovesTheSequence)
{
    Lab lab;
    ASSERT_TRUE(lab.place(QStringLiteral("k1")).ok);

    // Another kind of failure reaches the caller; nothing is written or applied.
    lab.storage.failNextAppend([] { throw std::runtime_error("encoder broke"); });
    EXPECT_THROW(lab.place(QStringLiteral("k2")), std::runtime_error);
    EXPECT_FALSE(lab.journal.halted());
    EXPECT_EQ(lab.journal.sequence(), 1);
    EXPECT_EQ(lab.ledger.totalLifetimeOrderCount(), 1);
    // The failed attempt used up neither the key nor the number, so the same key is accepted and
    // its line carries sequence 2.
    const auto next = lab.place(QStringLiteral("k2"));
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(lab.journal.sequence(), 2);
    EXPECT_TRUE(lab.storage.lines()[1].contains(QStringLiteral(R"({\"seq\":2,)")));

    // A file system error is turned into a result code instead of being thrown on, and its code
    // differs from the one for an exhausted budget.
    lab.storage.failNextAppend([] { throw JournalFileSystemError(QStringLiteral("EIO"), QStringLiteral("/wal")); });
    EXPECT_EQ(lab.journal.durableCancelOrder(next.order->orderId).errorCode, QStringLiteral("DB_WRITE_FAILURE_SAFE_HALT"));
    EXPECT_TRUE(lab.journal.halted());
    EXPECT_EQ(lab.journal.sequence(), 2);
}

TEST(OrderJournal, PagesNewestFirst)
{
    Lab lab;
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(lab.place(QStringLiteral("k%1").arg(i)).ok);
    EXPECT_TRUE(lab.journal.queryOrdersPage(ZarnDexOrderStatus::cancelled).orders.empty());
    const auto page = lab.journal.queryOrdersPage(std::nullopt).orders;
    // A page holds five orders, so of the six placed the oldest, k1, is left out.
    ASSERT_EQ(page.size(), 5u);
    EXPECT_EQ(page.front().idempotencyKey, QStringLiteral("k6"));
    EXPECT_EQ(page.back().idempotencyKey, QStringLiteral("k2"));
    // Cancels the order that did not fit on the unfiltered page. Finding it through the status
    // filter shows that filtering comes before the cut to five.
    ASSERT_TRUE(lab.journal.durableCancelOrder(QStringLiteral("tord_000001_k1")).ok);
    const auto cancelled = lab.journal.queryOrdersPage(ZarnDexOrderStatus::cancelled).orders;
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].orderId, QStringLiteral("tord_000001_k1"));
    // Asset ids are trimmed before the comparison, but letter case counts.
    EXPECT_TRUE(ZarnVerifiedAssetRegistry::isVerifiedCanonicalAsset(QStringLiteral(" zarn-testnet-lab-1:USDT ")));
    EXPECT_FALSE(ZarnVerifiedAssetRegistry::isVerifiedCanonicalAsset(QStringLiteral("zarn-testnet-lab-1:usdt")));
}

TEST(ProductCoordinator, ArchiveRefusesBeforeTheJournal)
{
    Lab lab;
    auto &c = lab.coordinator;
    const auto first = c.placeProductOrder(QStringLiteral("ui_dex_ord_1"), kPrice, kQty);
    ASSERT_TRUE(first.ok);
    const QString id = first.order->orderId;

    // A still-open key goes through the journal to the ledger's refusal.
    EXPECT_EQ(c.placeProductOrder(QStringLiteral("ui_dex_ord_1"), kPrice, kQty).errorCode,
              QStringLiteral("CONCURRENT_OR_DUPLICATE_ORDER_BLOCKED"));
    // The refused duplicate took number 2, since its line was written before the ledger was asked.
    EXPECT_EQ(lab.journal.sequence(), 2);

    // A partial fill archives the execution, not the order.
    ASSERT_TRUE(c.fillProductOrder(QStringLiteral("ui_dex_fill_1"), 400'000'000, id).ok);
    EXPECT_TRUE(c.archive().isArchivedExecutionDuplicate(QStringLiteral(" ui_dex_fill_1 ")));
    EXPECT_TRUE(c.archive().entries().empty());
    // This refusal comes from the archive, so the sequence stays at 3. The execution id counts as
    // used after a partial fill, though the order itself is not archived yet.
    EXPECT_EQ(c.fillProductOrder(QStringLiteral("ui_dex_fill_1"), 1, id).errorCode,
              QStringLiteral("ARCHIVED_DUPLICATE_EXECUTION_BLOCKED"));
    EXPECT_EQ(lab.journal.sequence(), 3);

    // 400,000,000 + 600,000,000 completes the quantity, which moves the order into the archive.
    // From then on its key is refused there, with a different code and without a journal line.
    ASSERT_TRUE(c.fillProductOrder(QStringLiteral("ui_dex_fill_2"), 600'000'000, id).ok);
    ASSERT_EQ(c.archive().entries().size(), 1u);
    EXPECT_EQ(c.archive().entries()[0].orderId, id);
    EXPECT_EQ(c.placeProductOrder(QStringLiteral("ui_dex_ord_1"), kPrice, kQty).errorCode,
              QStringLiteral("ARCHIVED_DUPLICATE_IDEMPOTENCY_BLOCKED"));
    EXPECT_EQ(lab.journal.sequence(), 4);

    const auto second = c.placeProductOrder(QStringLiteral("ui_dex_ord_2"), kPrice, kQty);
    ASSERT_TRUE(second.ok);
    // Has to be read from the placement, since cancelling gives the reserve back.
    const ExactInt reserve = second.order->remainingReservedAtomic;
    ASSERT_TRUE(c.cancelProductOrder(second.order->orderId).ok);
    EXPECT_EQ(c.placeProductOrder(QStringLiteral(" ui_dex_ord_2 "), kPrice, kQty).errorCode,
              QStringLiteral("ARCHIVED_DUPLICATE_IDEMPOTENCY_BLOCKED"));
    EXPECT_EQ(lab.journal.sequence(), 6);

    EXPECT_EQ(c.cancelProductOrder(QStringLiteral("nope")).errorCode, QStringLiteral("ORDER_NOT_FOUND"));
    // Only the accepted actions count: two placements, two fills and one cancel. The refused
    // attempts leave no lifecycle entry, even the one that was journaled.
    EXPECT_EQ(c.actionCount(), 5);
    ASSERT_EQ(c.lifecycle().size(), 5u);
    EXPECT_EQ(c.lifecycle()[0].quoteDeltaAtomic, 0);
    // 400,000,000 at price 1.5 costs 600,000,000 plus 480,000 commission. The delta of a cancel is
    // the released reserve with a minus sign, and a placement has delta 0.
    EXPECT_EQ(c.lifecycle()[1].quoteDeltaAtomic, -(ExactInt(600'000'000) + 480'000));
    EXPECT_EQ(c.lifecycle()[4].quoteDeltaAtomic, -reserve);
    EXPECT_EQ(c.lifecycle()[4].atUtc, lab.clock->nowUtc());
}

TEST(ProductCoordinator, ContractConsistentButNeverReady)
{
    Lab lab;
    auto &c = lab.coordinator;
    const auto placed = c.placeProductOrder(QStringLiteral("ui_dex_ord_1"), kPrice, kQty);
    ASSERT_TRUE(c.fillProductOrder(QStringLiteral("ui_dex_fill_1"), kQty, placed.order->orderId).ok);
    const auto contract = c.buildSharedBalanceContract();
    // Consistent internal balances do not make the product ready: the external status stays
    // blocked and readiness follows it.
    EXPECT_TRUE(contract.contractConsistent());
    EXPECT_EQ(contract.externalStatus, QStringLiteral("BLOCKED_EXTERNAL"));
    const auto readiness = c.evaluateReadiness();
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.status, QStringLiteral("BLOCKED_EXTERNAL"));

    ZarnArchivedOrderIndex index;
    // Order id and key must each be new, so a clash in either one refuses the entry. A refused
    // entry leaves nothing behind, which is why k2 is still unknown at the end.
    EXPECT_TRUE(index.indexArchivedOrder({QStringLiteral("o1"), QStringLiteral("k1")}));
    EXPECT_FALSE(index.indexArchivedOrder({QStringLiteral("o1"), QStringLiteral("k2")}));
    EXPECT_FALSE(index.indexArchivedOrder({QStringLiteral("o2"), QStringLiteral("k1")}));
    EXPECT_EQ(index.entries().size(), 1u);
    EXPECT_FALSE(index.isArchivedIdempotencyDuplicate(QStringLiteral("k2")));
}

} // namespace
