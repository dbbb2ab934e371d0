#pragma once

#include "markets/dex_order_records.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zarn {

// An in-memory, exact-integer ledger of limit buy orders on the lab pair: it reserves
// the quote plus commission at placement, settles fills against the reserve with a
// cumulative 0.08 % commission and releases what is left. Every refusal is a result
// and changes nothing.
class ZarnWalletDexFinancialLedger {
public:
    // A negative seed is taken as 0.
    explicit ZarnWalletDexFinancialLedger(const std::map<QString, ExactInt> &seedBalances);

    ZarnDexOrderPreview previewOrder(const ExactInt &limitPriceAtomic, const ExactInt &quantityBaseAtomic) const;
    ZarnDexActionResult placeOrder(const QString &idempotencyKey, const ZarnDexOrderPreview &preview, bool userApproved);
    ZarnDexActionResult fillOrder(const QString &executionId, const ExactInt &fillBaseAtomic, const QString &orderId);
    ZarnDexActionResult cancelOrder(const QString &orderId);

    ExactInt availableAtomic(const QString &assetId) const { return balanceOf(m_available, assetId); }
    ExactInt reservedAtomic(const QString &assetId) const { return balanceOf(m_reserved, assetId); }
    ExactInt commissionPoolAtomic(const QString &assetId) const { return balanceOf(m_commissionPool, assetId); }

    // Every order ever placed, in placement order.
    const std::vector<ZarnDexOrderRecord> &orders() const { return m_orders; }
    const ZarnDexOrderRecord *orderById(const QString &orderId) const;
    qint64 totalLifetimeOrderCount() const { return m_orderCounter; }
    const std::vector<ZarnDexTradeExecution> &trades() const { return m_trades; }

    // floor(quantity * price / scale).
    static ExactInt computeNotionalQuoteAtomic(const ExactInt &limitPriceAtomic, const ExactInt &quantityBaseAtomic);

    // available + reserved + commission pool + settled - seed: 0 for a correct ledger.
    ExactInt measureAssetDriftAtomic(const QString &assetId) const;
    bool verifyOrderTradeHistoryConsistency() const;

private:
    using Balances = QHash<QString, ExactInt>;
    static ExactInt balanceOf(const Balances &map, const QString &assetId);

    Balances m_available;
    Balances m_reserved;
    Balances m_commissionPool;
    Balances m_settled;
    Balances m_seeded;
    std::vector<ZarnDexOrderRecord> m_orders;
    QHash<QString, std::size_t> m_positionByOrderId;
    std::vector<ZarnDexTradeExecution> m_trades;
    QSet<QString> m_usedIdempotencyKeys;
    QSet<QString> m_usedExecutionIds;
    qint64 m_orderCounter = 0;
};

} // namespace zarn
