#pragma once

#include "markets/durable_wallet_dex_journal.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace zarn {

class Clock;

struct ZarnIndexedOrderMeta {
    QString orderId;
    QString idempotencyKey;
};

// The permanent duplicate guard: execution ids of accepted fills and the order ids and
// keys of orders that reached a final state. Nothing is ever removed.
class ZarnArchivedOrderIndex {
public:
    // False, changing nothing, when the key or the order id is archived already.
    bool indexArchivedOrder(const ZarnIndexedOrderMeta &meta);
    void recordArchivedExecutionId(const QString &executionId) { m_archivedExecutionIds.insert(executionId); }
    bool isArchivedExecutionDuplicate(const QString &executionId) const
    {
        return m_archivedExecutionIds.contains(executionId.trimmed());
    }
    bool isArchivedIdempotencyDuplicate(const QString &idempotencyKey) const
    {
        return m_archivedIdempotencyKeys.contains(idempotencyKey.trimmed());
    }
    const std::vector<ZarnIndexedOrderMeta> &entries() const { return m_entries; }

private:
    std::vector<ZarnIndexedOrderMeta> m_entries;
    QHash<QString, std::size_t> m_positionByOrderId;
    QSet<QString> m_archivedIdempotencyKeys;
    QSet<QString> m_archivedExecutionIds;
};

// One accepted action: when, and the signed quote amount it moved.
struct ZarnCanonicalLifecycleRecord {
    QDateTime atUtc;
    ExactInt quoteDeltaAtomic;
};

struct ZarnUnifiedWalletDexBalanceContract {
    ExactInt baseDriftAtomic;
    ExactInt quoteDriftAtomic;
    bool historyConsistent = false;
    QString externalStatus = QStringLiteral("BLOCKED_EXTERNAL");

    bool contractConsistent() const { return baseDriftAtomic == 0 && quoteDriftAtomic == 0 && historyConsistent; }
};

struct ZarnTestnetProductReadinessSummary {
    bool ready = false;
    QString status;
};

// The lab's entry for order operations: archive guard, then the journal, then the ledger.
class ZarnUnifiedWalletDexProductCoordinator {
public:
    // Lifecycle times come from the clock given, else the platform clock.
    explicit ZarnUnifiedWalletDexProductCoordinator(ZarnDurableWalletDexJournal &journal,
                                                    std::shared_ptr<Clock> clock = nullptr)
        : m_journal(journal), m_clock(std::move(clock)) {}

    ZarnDexActionResult placeProductOrder(const QString &idempotencyKey, const ExactInt &limitPriceAtomic,
                                          const ExactInt &quantityBaseAtomic);
    ZarnDexActionResult fillProductOrder(const QString &executionId, const ExactInt &fillBaseAtomic,
                                         const QString &orderId);
    ZarnDexActionResult cancelProductOrder(const QString &orderId);

    ZarnUnifiedWalletDexBalanceContract buildSharedBalanceContract() const;
    // Never ready: the network adapter has no real connection.
    ZarnTestnetProductReadinessSummary evaluateReadiness() const;

    ZarnDurableWalletDexJournal &journal() const { return m_journal; }
    const ZarnArchivedOrderIndex &archive() const { return m_archive; }
    const std::vector<ZarnCanonicalLifecycleRecord> &lifecycle() const { return m_lifecycle; }
    qint64 actionCount() const { return m_actionCount; }

private:
    void recordAction(const ExactInt &quoteDelta);

    ZarnDurableWalletDexJournal &m_journal;
    std::shared_ptr<Clock> m_clock;
    ZarnArchivedOrderIndex m_archive;
    std::vector<ZarnCanonicalLifecycleRecord> m_lifecycle;
    qint64 m_actionCount = 0;
};

} // namespace zarn
