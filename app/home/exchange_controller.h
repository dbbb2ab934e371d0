#pragma once

#include "home/market_candidates.h"
#include "markets/exchange_market_service.h"
#include "markets/liquidity_pools_controller.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnHomeState;

// The market list of the home's exchange tab (tab 1): the loaded page, rows added
// from the coin catalogue and listed test tokens, the filters, the favourites and
// the way into a market's detail page. Only the latest refresh's answer is kept.
class ZarnExchangeController final : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<ZarnExchangeMarketPageResult>(int limit, QString query)>;
    // What the coin detail page is opened with.
    struct DetailRequest {
        QStringList pairs;
        QString title;
        QString pair;
        bool isFavourite = false;
        bool advanced = false;
    };
    using DetailOpener = std::function<void(const DetailRequest &)>;

    static constexpr int kPageStep = 25;

    explicit ZarnExchangeController(ZarnHomeState &home, QObject *parent = nullptr);
    ~ZarnExchangeController() override;

    void setLoader(Loader loader) { m_loader = std::move(loader); }
    void setDetailOpener(DetailOpener opener) { m_openDetail = std::move(opener); }

    int segment() const { return m_segment; }
    void setSegment(int segment);
    QString search() const { return m_search; }
    void setSearch(const QString &text);

    const QStringList &favouritePairs() const { return m_favourites; }
    bool isFavourite(const QString &pair) const { return m_favourites.contains(pair); }
    void toggleFavourite(const QString &pair);

    const std::vector<ZarnMarketAsset> &marketRows() const { return m_rows; }
    const std::vector<std::pair<QString, ZarnMarketAsset>> &customMarkets() const { return m_custom; }
    void addCustomMarket(const ZarnMarketAsset &asset);
    // Upper-case symbols of the page rows and the keys of the added rows.
    QStringList heldKeys() const;

    ZarnMarketLoadState loadState() const { return m_loadState; }
    bool loading() const { return m_loadState == ZarnMarketLoadState::loading; }
    QString statusLine() const { return m_statusLine; }
    // The status line as a Turkish count text of totalCount(), for the tab to show.
    QString statusSentence() const;
    int totalCount() const { return m_totalCount; }
    bool hasMore() const { return m_hasMore; }
    int limit() const { return m_limit; }

    // Page rows, added rows in place or appended, then listed tokens not yet present;
    // built again only after a change.
    const std::vector<ZarnMarketAsset> &candidateRows() const;
    std::shared_ptr<const std::vector<ZarnMarketAsset>> sharedCandidateRows() const;
    // Positions in candidateRows() of the rows that pass the segment's and the search's filters.
    std::vector<int> visibleIndices() const;
    // The candidate rows that pass the segment's and the search's filters.
    std::vector<ZarnMarketAsset> visibleRows() const;
    static std::vector<ZarnMarketAsset> filterRows(const std::vector<ZarnMarketAsset> &rows, bool favouritesOnly,
                                                   const QStringList &favourites, const QString &search);
    QStringList pairList() const;

    QCoro::Task<void> refreshMarkets(bool loadMore = false);

    // "Al"/"Sat" of a row: the detail page for a trading row, else the closed notice.
    void tradeTapped(const ZarnMarketAsset &row);
    void openCoinDetail(const ZarnMarketAsset &row);

    // Demo prices handed to the detail page.
    static QMap<QString, double> demoPriceMap();

    // The pools segment's records, kept beside the home's balance map.
    ZarnLiquidityPoolRecords &poolRecords() { return m_poolRecords; }

Q_SIGNALS:
    void changed();

private:
    ZarnHomeState &m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Loader m_loader;
    DetailOpener m_openDetail;
    int m_segment = 0;
    QString m_search;
    QStringList m_favourites;
    std::vector<ZarnMarketAsset> m_rows;
    std::vector<std::pair<QString, ZarnMarketAsset>> m_custom;
    ZarnMarketLoadState m_loadState = ZarnMarketLoadState::offlineFallback;
    QString m_statusLine;
    bool m_loaded = false;
    int m_totalCount = 13;
    bool m_hasMore = false;
    int m_limit = kPageStep;
    quint64 m_requests = 0;
    // Raised when the page or the added rows change.
    quint64 m_rowsRevision = 0;
    mutable ZarnMarketCandidates m_candidates;
    ZarnLiquidityPoolRecords m_poolRecords;
};

// The one exchange list of a home; it lives as long as the home's state.
ZarnExchangeController &exchangeControllerFor(ZarnHomeState &home);

} // namespace zarn
