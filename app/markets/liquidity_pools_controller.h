#pragma once

#include "markets/universal_coin_catalog_service.h"
#include "frame/seams/balance_map.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarn {

class ZarnPreviewPoolRegistry;

// One pool as the pools view keeps it, in whole coins and LP units.
struct ZarnUserPoolRecord {
    QString poolId;
    QString tokenA;
    QString tokenB;
    double reserveA = 0;
    double reserveB = 0;
    double totalLiquidity = 0;
    double userLp = 0;
};

// The pools view's records. The home owns one beside its balance map, so liquidity
// added or pools created survive leaving and re-entering the pools segment.
class ZarnLiquidityPoolRecords {
public:
    bool seeded() const { return m_seeded; }
    // Seeds from the AMM registry once (fallback pair when it is empty); later calls keep the records.
    void seedOnce(const ZarnPreviewPoolRegistry &registry);
    std::vector<ZarnUserPoolRecord> &pools() { return m_pools; }
    const std::vector<ZarnUserPoolRecord> &pools() const { return m_pools; }

private:
    bool m_seeded = false;
    std::vector<ZarnUserPoolRecord> m_pools;
};

struct ZarnAddLiquidityQuote {
    double amountA = 0;
    double amountB = 0;
    double balanceA = 0;
    double balanceB = 0;
};

struct ZarnRemoveLiquidityQuote {
    double lp = 0;
    double outA = 0;
    double outB = 0;
};

struct ZarnPoolCreationQuote {
    double a = 0;
    double b = 0;
    double balanceA = 0;
    double balanceB = 0;
    QString ratioText; // "1 A = r B", or a Turkish hint when an amount is missing
    bool ratioValid = false;
    double initialLp = 0;
    double estimatedShare = 0;
    QString pairId;
    bool exists = false;
    bool closed = false;
    QString warning; // shown when closed
};

// Adding, removing and creating pools against the home's balance map. Texts handed to
// confirm and notify are in the user's language already (the home's callbacks leave a
// translated text as it is); what goes to the activity record stays Turkish.
class ZarnLiquidityPoolsController : public QObject {
    Q_OBJECT
public:
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message)>;
    using Notify = std::function<void(QString message)>;
    using Activity = std::function<void(QString kind, QString coin, QString network, QString details, double amount)>;

    ZarnLiquidityPoolsController(ZarnBalanceMap &balances, ZarnLiquidityPoolRecords &records, Confirm confirm,
                                 Notify notify, Activity onActivity, QObject *parent = nullptr);
    ~ZarnLiquidityPoolsController() override;

    // Trimmed, "," read as ".", unparsable text 0; an overflowing number stays infinite.
    static double parseAmount(const QString &text);
    static ZarnUniversalCoin defaultCoin(const QString &symbol);
    static double sharePercent(const ZarnUserPoolRecord &record);

    const std::vector<ZarnUserPoolRecord> &pools() const { return m_records.pools(); }
    // Indexes of the records shown for the search text and segment.
    std::vector<int> visiblePools(const QString &search, bool showMyPools) const;

    // ratio = reserveB / reserveA of the record, fixed when the add sheet opens.
    double addRatio(int index) const;
    ZarnAddLiquidityQuote quoteAdd(int index, const QString &amountText, double ratio) const;
    // True when liquidity was added (the sheet then closes).
    QCoro::Task<bool> addLiquidity(int index, QString amountText, double ratio);

    ZarnRemoveLiquidityQuote quoteRemove(int index, double percentage) const;
    QCoro::Task<bool> removeLiquidity(int index, double percentage);

    QStringList heldSymbols() const;
    // What the creation sheet fills in for a coin: 1500, or all of a smaller balance
    // (cut to the coin's places), or nothing when none is held; never more than held.
    QString suggestedCreateAmount(const QString &symbol) const;
    ZarnPoolCreationQuote quoteCreate(const ZarnUniversalCoin &first, const ZarnUniversalCoin &second,
                                      const QString &aText, const QString &bText) const;
    QCoro::Task<bool> createPool(ZarnUniversalCoin first, ZarnUniversalCoin second, QString aText, QString bText);

    const ZarnBalanceMap &balances() const { return m_balances; }

signals:
    void changed();

private:
    ZarnBalanceMap &m_balances;
    ZarnLiquidityPoolRecords &m_records;
    Confirm m_confirm;
    Notify m_notify;
    Activity m_onActivity;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zarn
