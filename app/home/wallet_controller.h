#pragma once

#include "chain/node/live_testnet_snapshot.h"
#include "home/home_coin.h"
#include "markets/demo_asset.h"
#include "markets/universal_coin_catalog_service.h"
#include "records/demo_time.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;

// Everything the wallet tab shows, read from the home at one moment. Kept apart from
// the home so the texts can be worked out for any state.
struct ZarnWalletInputs {
    QList<QPair<QString, double>> balances;
    double lockedUsdt = 0;
    // What the custody vault holds: its ZARN (no longer the wallet's, though still at the
    // chain address) and the value of all of it at the coin table's prices.
    double vaultZarn = 0;
    double vaultValue = 0;
    bool showBalances = true;
    bool easyMode = true;
    bool chainConnected = false;
    std::optional<double> onChainBalance;
    qint64 chainHeight = 0;
    bool genesisVerified = false;
    bool addressRegistered = false;
    bool relayUnreachable = false;
    int pendingUnlockCount = 0;
    double legacyZarnBalance = 0;
    double legacyUsdtBalance = 0;
    QString legacyAddress;
    QString pinnedGenesis;
    QStringList history;

    double balance(const QString &symbol) const;
    // The ZARN the tab shows is always the chain's, less what the vault holds: 0 while
    // not connected.
    double zarnChainAmount() const;
    // What the chain holds at the address (the vault's part included); 0 while not connected.
    double chainZarn() const;
    // ZARN from the chain, every other coin from the balance map.
    double amountOf(const QString &symbol) const;
};

// The summary card's texts, already translated.
struct ZarnWalletSummary {
    QString total;
    QString usable;
    QString locked;
    QString vault;
    bool chainFrameGreen = false;
    QString chainLabel; // the translated sentence, "{0}" where the state goes
    QString chainState;
    QString chainLine; // the sentence with the state
    bool chainStateGreen = false;
    QString genesisCaption;
    QString registration;
    bool registrationAmber = false;
    QString syncedBalance;
    QString chainBalance;
    // Why the two figures above differ (the vault's part is at the address but not the
    // wallet's to send); empty when they do not.
    QString balanceDifference;
    QString offlineBanner; // empty when the relay answers
};

// One card of the coin list.
struct ZarnWalletCoinCard {
    Coin coin;
    QString title;
    QString subtitle;
    QString amount;
    QString usd;
};

// One row of the expert panel of assets by network.
struct ZarnWalletNetworkRow {
    DemoAsset asset;
    QString title;
    QString amount;
};

// The governance panel's lines (fixed texts, shown as they stand).
struct ZarnWalletGovernance {
    QString chainLine;
    QString rewardLine;
    QString legacyLine; // empty when no old-address balance is known
};

// The wallet tab (tab 0) of the home: its own fields (coins added from the
// catalogue, the search text and the filter), the coin list, the total at the fixed
// demo prices, the texts of every card, the coin sheet's choice of asset and the
// add-coin flow. Calls no server.
class ZarnWalletController final : public QObject {
    Q_OBJECT
public:
    // Opens the coin catalogue to add coins; an empty list when it was closed.
    using CoinPicker = std::function<QCoro::Task<std::vector<ZarnUniversalCoin>>(QStringList heldKeys)>;

    static constexpr int kRecentHistoryRows = 8;
    // A history line as a row shows it: the arrow drawn as one, every long id or
    // address shortened to its ends; id is the transaction id in the line's last
    // brackets (for copying), empty when it has none.
    struct HistoryRow {
        QString text;
        QString id;
    };
    static HistoryRow historyRow(const QString &line);
    // One row of the recent list, which holds the local history lines and what the chain
    // says of the account (receives and faucet grants included), newest first.
    struct RecentRow {
        QString text;  // as shown (see historyRow)
        QString whole; // translated with its ids whole, for the tooltip
        QString id;    // the transaction id, for copying; empty when none
        std::optional<QString> chainTx; // a transfer on the test chain, for its explorer link
        std::optional<QDateTime> time;
    };
    // What a recent row says of a transfer, from a stored line or a chain receipt alike:
    // one kind of event is named one way in the active language, whichever line or
    // receipt it came from, and its id stays out of the row's words.
    struct RecentEvent {
        enum class Kind { sent, received, grant };
        enum class State { final, pending, unknown, notSent, refused };
        Kind kind = Kind::sent;
        State state = State::final;
        QString amount; // as stored, '.' before the decimals
        QString coin;
        QString party; // a send's recipient, a receive's sender; empty for a grant
        QString id;    // the transfer's id; empty while none is known
        friend bool operator==(const RecentEvent &, const RecentEvent &) = default;
    };
    // The transfer a stored line tells of; none for a line of another kind or shape
    // (it is shown as it was written, translated).
    static std::optional<RecentEvent> recentEvent(const QString &storedLine);
    // None for a receipt the list leaves out (another account's, or a refused receive).
    static std::optional<RecentEvent> recentEvent(const ZarnTestnetTxReceipt &receipt, const QString &ownAddress);
    // The row's words (ids and addresses shortened) and its tooltip (whole, the id on a line
    // of its own).
    static std::pair<QString, QString> recentEventTexts(const RecentEvent &event);

    using LineTime = std::function<std::optional<DemoTime>(const QString &line)>;
    using LineAtomic = std::function<std::optional<qint64>(const QString &line)>;
    // `ownedByRecords`: receipts a local record stands for while it has not learnt their
    // id (a send cut before its answer); its own row shows them, at the time it was made.
    // `atomicOf`: the exact amount of a line's record, where the line rounds it.
    static std::vector<RecentRow> recentRows(const QStringList &history, const LineTime &timeOf,
                                             const std::optional<ZarnTestnetHistoryReport> &chain, const QString &ownAddress, int limit,
                                             const QSet<QString> &ownedByRecords = {}, const LineAtomic &atomicOf = {});
    std::vector<RecentRow> recentRows() const;
    // The test chain's transaction a stored line names ("Tx: <id>", or the id in the
    // last brackets of a chain line); none for a line that stayed on this device.
    static std::optional<QString> chainTxId(const QString &line);
    static QString masked() { return QStringLiteral("••••"); }
    static QString maskedTotal() { return QStringLiteral("••••••"); }

    explicit ZarnWalletController(ZarnHomeState &home, QObject *parent = nullptr);
    ~ZarnWalletController() override;

    const std::vector<Coin> &customCoins() const { return m_customCoins; }
    const QSet<QString> &addedSymbols() const { return m_addedSymbols; }
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    bool onlyWithBalance() const { return m_onlyWithBalance; }
    void setOnlyWithBalance(bool on);

    ZarnWalletInputs inputs() const;
    double portfolio() const { return portfolio(inputs()); }
    // Amount times price over the six built-in coins; coins added later do not count.
    static double portfolio(const ZarnWalletInputs &in);

    // Built-in coins, the added ones, then coins known only from a positive balance.
    static std::vector<Coin> coinList(const ZarnWalletInputs &in, const std::vector<Coin> &custom);
    static bool isPositive(const ZarnWalletInputs &in, const QSet<QString> &added, const QString &symbol);
    static std::vector<Coin> filterCoins(const std::vector<Coin> &coins, const ZarnWalletInputs &in, const QSet<QString> &added,
                                         bool onlyWithBalance, const QString &search);
    std::vector<Coin> shownCoins() const;

    static Coin balanceOnlyCoin(const QString &symbol);
    static Coin catalogueCoin(const ZarnUniversalCoin &coin);

    static ZarnWalletSummary summary(const ZarnWalletInputs &in);
    static QString genesisCaption(const QString &pinnedGenesis, bool connected, qint64 height);
    static ZarnWalletCoinCard card(const ZarnWalletInputs &in, const Coin &coin);
    static std::vector<ZarnWalletNetworkRow> networkRows(const ZarnWalletInputs &in, const QSet<QString> &added);
    static ZarnWalletGovernance governance(const ZarnWalletInputs &in);
    // The stale-balance banner of the live security runtime; empty while balances are fresh.
    static QString staleBannerText();

    // The asset a coin's sheet works on: the given one, else the symbol's default demo
    // asset; none for a coin without one (no sheet opens).
    static std::optional<DemoAsset> sheetAsset(const QString &symbol, const std::optional<DemoAsset> &given = std::nullopt);
    // "Sat": the asset becomes the swap's source and the exchange tab opens.
    void sell(const DemoAsset &asset);

    // Upper-case symbols the catalogue must not offer again.
    QStringList heldKeys() const;
    void setCoinPicker(CoinPicker picker) { m_picker = std::move(picker); }
    bool hasCoinPicker() const { return static_cast<bool>(m_picker); }
    QCoro::Task<void> openAddCoinCatalog();
    // Adds the chosen coins in one update and tells how many; nothing for an empty list.
    void addChosenCoins(const std::vector<ZarnUniversalCoin> &chosen);

Q_SIGNALS:
    void changed();

private:
    ZarnHomeState &m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CoinPicker m_picker;
    std::vector<Coin> m_customCoins;
    QSet<QString> m_addedSymbols;
    QString m_search;
    bool m_onlyWithBalance = true;
};

// The one wallet tab controller of a home; it lives as long as the home's state.
ZarnWalletController &walletControllerFor(ZarnHomeState &home);

} // namespace zarn
