/*
 * Holds the state behind the exchange list and announces its changes through one signal. Loaded
 * page rows, added rows and listed tokens are merged by a candidate cache, which the filters, the
 * pair list and the detail request read from. A refresh replaces the page rows asynchronously;
 * each change to page or added rows raises a revision number that the cache is given.
 */
#include "home/exchange_controller.h"

#include "frame/l10n/search_fold.h"
#include "frame/l10n/zarn_tr.h"
#include "home/home_coin.h"
#include "home/home_state.h"
#include "markets/dynamic_token_listing_service.h"

#include <QMap>

namespace zarn {

ZarnExchangeController::ZarnExchangeController(ZarnHomeState &home, QObject *parent)
    : QObject(parent), m_home(home), m_favourites{QStringLiteral("ZARN/USDT"), QStringLiteral("BTC/USDT")},
      m_rows(zarnCoreMarketAssets()), m_statusLine(QStringLiteral("13 kayıtlı varlık listelendi"))
{
    m_loader = [](int limit, QString query) -> QCoro::Task<ZarnExchangeMarketPageResult> {
        auto loading = ZarnExchangeMarketService().loadMarkets(limit, std::move(query));
        ZarnExchangeMarketPageResult result = co_await std::move(loading);
        co_return result;
    };
}

// A refresh still waiting for its answer holds a copy of this flag and so can tell that the
// controller is gone.
ZarnExchangeController::~ZarnExchangeController() { *m_alive = false; }

void ZarnExchangeController::setSegment(int segment)
{
    m_segment = segment;
    Q_EMIT changed();
}

void ZarnExchangeController::setSearch(const QString &text)
{
    m_search = text;
    Q_EMIT changed();
}

void ZarnExchangeController::toggleFavourite(const QString &pair)
{
    // removeOne returns false when the pair was not a favourite, and only then is it added.
    if (!m_favourites.removeOne(pair))
        m_favourites.push_back(pair);
    Q_EMIT changed();
}

void ZarnExchangeController::addCustomMarket(const ZarnMarketAsset &asset)
{
    // The upper-case key makes "btc" and "BTC" one entry; adding it again replaces the asset but
    // keeps its place in the list.
    const QString key = asset.symbol.toUpper();
    for (auto &entry : m_custom)
        if (entry.first == key) {
            entry.second = asset;
            ++m_rowsRevision;
            Q_EMIT changed();
            return;
        }
    m_custom.emplace_back(key, asset);
    ++m_rowsRevision;
    Q_EMIT changed();
}

// A symbol that is both on the page and among the added rows appears twice.
QStringList ZarnExchangeController::heldKeys() const
{
    QStringList keys;
    for (const auto &row : m_rows)
        keys << row.symbol.toUpper();
    for (const auto &entry : m_custom)
        keys << entry.first;
    return keys;
}

const std::vector<ZarnMarketAsset> &ZarnExchangeController::candidateRows() const
{
    return m_candidates.rows(m_rows, m_custom, ZarnDynamicTokenListingService::shared().listedTokens(), m_rowsRevision);
}

std::shared_ptr<const std::vector<ZarnMarketAsset>> ZarnExchangeController::sharedCandidateRows() const
{
    // Brings the cache up to date first, so that the shared pointer refers to the current rows.
    candidateRows();
    return m_candidates.shared();
}

std::vector<int> ZarnExchangeController::visibleIndices() const
{
    // The filter works on the cached rows, so they must be current before it runs.
    candidateRows();
    const QSet<QString> favourites(m_favourites.begin(), m_favourites.end());
    // Segment 1 shows favourites only.
    return m_candidates.filter(m_segment == 1, favourites, m_search);
}

std::vector<ZarnMarketAsset> ZarnExchangeController::filterRows(const std::vector<ZarnMarketAsset> &rows, bool favouritesOnly,
                                                                const QStringList &favourites, const QString &search)
{
    // The query is folded once, ahead of the loop, and compared with each row's symbol, name and
    // pair; one match is enough.
    const QString q = zarnSearchFold(search.trimmed());
    std::vector<ZarnMarketAsset> out;
    for (const auto &row : rows) {
        if (favouritesOnly && !favourites.contains(row.pair))
            continue;
        if (!q.isEmpty() && !zarnSearchContains(row.symbol, q) && !zarnSearchContains(row.name, q) && !zarnSearchContains(row.pair, q))
            continue;
        out.push_back(row);
    }
    return out;
}

std::vector<ZarnMarketAsset> ZarnExchangeController::visibleRows() const
{
    // The positions from visibleIndices() refer to this same list, as nothing changes the inputs
    // between the two calls.
    const std::vector<ZarnMarketAsset> &rows = candidateRows();
    std::vector<ZarnMarketAsset> out;
    for (int i : visibleIndices())
        out.push_back(rows[std::size_t(i)]);
    return out;
}

QStringList ZarnExchangeController::pairList() const
{
    QStringList pairs;
    // The first occurrence of a pair decides its place; later duplicates are dropped.
    for (const auto &row : candidateRows())
        if (!pairs.contains(row.pair))
            pairs << row.pair;
    return pairs;
}

QCoro::Task<void> ZarnExchangeController::refreshMarkets(bool loadMore)
{
    // Copied into the coroutine frame, because the member itself may be destroyed during the wait.
    const auto alive = m_alive;
    // The limit grows and stays grown: 25, then 50, then 75. The answer replaces the rows instead
    // of being appended, so each request asks for the whole larger page.
    if (loadMore)
        m_limit += kPageStep;
    // Only the newest request may store its answer: an older, slower one would
    // otherwise shrink the list after a load-more.
    const quint64 request = ++m_requests;
    m_loadState = ZarnMarketLoadState::loading;
    Q_EMIT changed();
    auto loading = m_loader(m_limit, m_search);
    const ZarnExchangeMarketPageResult result = co_await std::move(loading);
    // The alive flag must be tested first: m_requests is a member and may be read only while the
    // controller exists. A superseded answer is dropped without a signal, since the newer request
    // will report.
    if (!*alive || request != m_requests)
        co_return;
    m_rows = result.assets;
    ++m_rowsRevision;
    m_totalCount = result.totalCount;
    m_hasMore = result.hasMore;
    m_loadState = result.loadState;
    m_statusLine = result.statusLine;
    // From here on statusSentence() follows the load state instead of the text for the core rows.
    m_loaded = true;
    Q_EMIT changed();
}

QString ZarnExchangeController::statusSentence() const
{
    // Before the first page the 13 core rows are listed.
    return m_loaded ? ZarnExchangeMarketService::statusSentence(m_loadState) : QString::fromUtf8("{0} kayıtlı varlık listelendi");
}

void ZarnExchangeController::tradeTapped(const ZarnMarketAsset &row)
{
    if (!row.tradingSupported) {
        m_home.notify(zarnTrf(QStringLiteral("{0} harici ağı henüz desteklenmiyor (Al/Sat kapalı)."), {row.symbol}));
        return;
    }
    // Rows open for trading go to the same detail page as a plain tap on the coin.
    openCoinDetail(row);
}

void ZarnExchangeController::openCoinDetail(const ZarnMarketAsset &row)
{
    DetailRequest request;
    request.pairs = pairList();
    // A row named Bitcoin with symbol BTC gets the title "Bitcoin (BTC)".
    request.title = row.name + QStringLiteral(" (") + row.symbol + QLatin1Char(')');
    request.pair = row.pair;
    request.isFavourite = isFavourite(row.pair);
    request.advanced = !m_home.easyMode();
    // Without an installed opener the request is dropped.
    if (m_openDetail)
        m_openDetail(request);
}

QMap<QString, double> ZarnExchangeController::demoPriceMap()
{
    QMap<QString, double> prices;
    // If a symbol occurred twice, the later price would win.
    for (const Coin &c : builtInCoins())
        prices.insert(c.symbol, c.price);
    return prices;
}

ZarnExchangeController &exchangeControllerFor(ZarnHomeState &home)
{
    const QString name = QStringLiteral("home-exchange-controller");
    if (auto *found = home.findChild<ZarnExchangeController *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    // The home is the parent, so it deletes the controller, and the object name set next is what
    // lets later calls find this one instead of creating a second.
    auto *created = new ZarnExchangeController(home, &home);
    created->setObjectName(name);
    return *created;
}

} // namespace zarn
