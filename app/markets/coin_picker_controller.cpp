/*
 * Runs the state behind a coin picker: pages are fetched and gathered into one list, searches fill
 * a second one, and a flag decides which of the two is visible. Each request notes a generation
 * number, waits on the source, and drops its answer if that number has moved on or the controller
 * is disposed or gone. Changes go out as signals, through which the list model at the end keeps
 * its own copy of the visible list. The source is reached only through callables, and an empty one
 * is skipped.
 */
#include "markets/coin_picker_controller.h"

#include <QPointer>

namespace zarn {

namespace {

// The key joins symbol and id, so one id under two symbols counts as two coins when pages are
// merged. The selection goes by id alone.
QString keyOf(const ZarnUniversalCoin &coin) { return coin.symbol + QLatin1Char(':') + coin.id; }

// The service rides in the frame, so it outlives every request it answers.
QCoro::Task<ZarnUniversalCatalogPage> loadWith(std::shared_ptr<ZarnUniversalCoinCatalogService> service,
                                               QSet<QString> held, int page, QString purpose)
{
    auto task = service->loadPage(std::move(held), page, std::move(purpose));
    ZarnUniversalCatalogPage result = co_await std::move(task);
    co_return result;
}

QCoro::Task<std::vector<ZarnUniversalCoin>> searchWith(std::shared_ptr<ZarnUniversalCoinCatalogService> service,
                                                       QSet<QString> held, std::vector<ZarnUniversalCoin> loaded,
                                                       QString query)
{
    auto task = service->search(std::move(held), std::move(loaded), std::move(query));
    std::vector<ZarnUniversalCoin> result = co_await std::move(task);
    co_return result;
}

} // namespace

ZarnCoinPickerSource ZarnCoinPickerSource::fromService(std::shared_ptr<ZarnUniversalCoinCatalogService> service)
{
    ZarnCoinPickerSource source;
    // The closure starts a separate coroutine instead of being one. A coroutine lambda reaches its
    // captures through the closure object, which may die before the task ends, while a function
    // parameter is kept in the coroutine frame.
    source.loadPage = [service](QSet<QString> held, int page, QString purpose) {
        return loadWith(service, std::move(held), page, std::move(purpose));
    };
    source.search = [service](QSet<QString> held, std::vector<ZarnUniversalCoin> loaded, QString query) {
        return searchWith(service, std::move(held), std::move(loaded), std::move(query));
    };
    // The three closures share ownership of one service, so copies of the source all act on the
    // same one.
    source.dispose = [service] { service->dispose(); };
    return source;
}

ZarnCoinPickerSource ZarnCoinPickerSource::withPublicCatalog(QUrl publicBaseUrl)
{
    auto catalog = std::make_shared<PublicMarketCatalog>(publicBaseUrl);
    // Each call builds a fresh catalogue and service, so disposing one picker's source leaves the
    // others working.
    return fromService(std::make_shared<ZarnUniversalCoinCatalogService>(catalog));
}

QString ZarnCoinPickerController::title(ZarnCatalogMode mode)
{
    switch (mode) {
    case ZarnCatalogMode::addToExchangeMarket:
        return QString::fromUtf8("Coin Ekle · Ortak Katalog");
    case ZarnCatalogMode::selectForSwap:
        return QString::fromUtf8("Coin Seç · Ortak Katalog");
    case ZarnCatalogMode::addToWallet:
        return QString::fromUtf8("Varlık Ekle · Ortak Katalog");
    case ZarnCatalogMode::selectForPoolFirst:
        return QString::fromUtf8("1. Coin Seç · Havuz Kataloğu");
    case ZarnCatalogMode::selectForPoolSecond:
        return QString::fromUtf8("2. Coin Seç · Havuz Kataloğu");
    }
    // A value outside the cases above gives a null string.
    return {};
}

// This text goes with each page request; searches are sent without it.
QString ZarnCoinPickerController::purpose(ZarnCatalogMode mode)
{
    switch (mode) {
    case ZarnCatalogMode::addToExchangeMarket:
        return QStringLiteral("exchange_add_coin");
    case ZarnCatalogMode::selectForSwap:
        return QStringLiteral("swap_asset");
    case ZarnCatalogMode::addToWallet:
        return QStringLiteral("wallet_add_asset");
    case ZarnCatalogMode::selectForPoolFirst:
        return QStringLiteral("pool_asset_a");
    case ZarnCatalogMode::selectForPoolSecond:
        return QStringLiteral("pool_asset_b");
    }
    return {};
}

QString ZarnCoinPickerController::statusLine(const ZarnUniversalCoin &coin)
{
    if (coin.alreadyAdded)
        return coin.tradeableOnTestnet ? QString::fromUtf8("Listeli · İşleme Açık")
                                       : QString::fromUtf8("Listeli · Harici Ağ (Al/Sat Kapalı)");
    return coin.tradeableOnTestnet ? QString::fromUtf8("Katalogda · Listelenebilir")
                                   : QString::fromUtf8("Katalogda · Harici Ağ (Al/Sat Kapalı)");
}

// Construction loads nothing: the first page waits for a loadNextPage call. The held symbols are
// taken once and passed on unchanged with each request, so later changes on the caller's side do
// not reach the picker.
ZarnCoinPickerController::ZarnCoinPickerController(ZarnCatalogMode mode, QSet<QString> heldSymbols, bool multiSelect,
                                                   ZarnCoinPickerSource source, QObject *parent)
    : QObject(parent), m_mode(mode), m_held(std::move(heldSymbols)), m_multiSelect(multiSelect),
      m_source(std::move(source))
{
}

ZarnCoinPickerController::~ZarnCoinPickerController() { dispose(); }

void ZarnCoinPickerController::dispose()
{
    if (m_disposed)
        return;
    // Set before the callback, so a nested call to dispose returns at once and the source is
    // closed a single time, whether by the owner or by the destructor.
    m_disposed = true;
    if (m_source.dispose)
        m_source.dispose();
}

void ZarnCoinPickerController::showItems()
{
    // Emits nothing; the caller must announce the switch with visibleReset, or the model goes on
    // showing the old rows.
    m_visibleIsItems = true;
    m_searchResult.clear();
}

QCoro::Task<void> ZarnCoinPickerController::loadNextPage(bool reset)
{
    if (m_disposed || !m_source.loadPage)
        co_return;
    // The page number rises only once an answer is in, so two loads side by side would ask for the
    // same page. A reset may pass, since it makes the running load stale.
    if (m_pageLoading && !reset)
        co_return;
    if (reset) {
        // A load still waiting now fails its generation check. It also leaves m_pageLoading alone,
        // because the flag then belongs to the newer load.
        ++m_pageGeneration;
        m_nextPage = 1;
        m_items.clear();
        m_itemKeys.clear();
        m_hasMore = true;
        // With text in the field the search list stays visible, emptied, and the fresh pages
        // gather out of sight.
        if (!searchActive()) {
            showItems();
        } else {
            m_searchResult.clear();
            m_visibleIsItems = false;
        }
        Q_EMIT visibleReset();
    }
    const quint64 generation = m_pageGeneration;
    m_pageLoading = true;
    Q_EMIT stateChanged();

    QPointer<ZarnCoinPickerController> self(this);
    ZarnUniversalCatalogPage page;
    try {
        auto task = m_source.loadPage(m_held, m_nextPage, purpose(m_mode));
        page = co_await std::move(task);
    } catch (...) {
        // The catalogue reports no errors; anything else ends this page quietly.
        page = {};
    }
    // The guard pointer must be tested first: if the controller died during the wait, reading the
    // other members would touch freed memory.
    if (!self || m_disposed || generation != m_pageGeneration)
        co_return;
    // The old size becomes the first appended row. With 50 coins loaded and 30 arriving, 2 of them
    // known, 28 are added and visibleAppended(50) announces rows 50 to 77.
    const int before = int(m_items.size());
    for (ZarnUniversalCoin &coin : page.items) {
        // Built before the coin is moved from. The first copy of a coin wins, so one that shows up
        // on two pages is listed once.
        const QString key = keyOf(coin);
        if (m_itemKeys.contains(key))
            continue;
        m_itemKeys.insert(key);
        m_items.push_back(std::move(coin));
    }
    ++m_nextPage;
    m_hasMore = page.hasMoreRemote;
    m_pageLoading = false;
    if (m_visibleIsItems && int(m_items.size()) > before)
        Q_EMIT visibleAppended(before);
    Q_EMIT stateChanged();
}

QCoro::Task<void> ZarnCoinPickerController::setSearchText(QString text)
{
    m_searchText = text;
    // Raised for empty text too, so that a search still running cannot replace the page list once
    // the field is cleared.
    const quint64 generation = ++m_searchGeneration;
    if (text.trimmed().isEmpty()) {
        // Read before showItems flips the flag. Clearing a field that held only spaces causes no
        // model reset.
        const bool wasSearch = !m_visibleIsItems;
        showItems();
        m_searching = false;
        if (wasSearch)
            Q_EMIT visibleReset();
        Q_EMIT stateChanged();
        co_return;
    }
    if (m_disposed || !m_source.search)
        co_return;
    m_searching = true;
    // While the field holds text, pages no longer change what is shown.
    if (m_visibleIsItems) {
        // Until the first answer arrives the loaded coins stand in as the result. The rows are the
        // same, so no visibleReset is needed here.
        m_searchResult = m_items;
        m_visibleIsItems = false;
    }
    Q_EMIT stateChanged();

    QPointer<ZarnCoinPickerController> self(this);
    std::vector<ZarnUniversalCoin> found;
    try {
        // The source gets its own copy of the loaded coins, so pages that arrive during the search
        // do not disturb it. The text goes out untrimmed.
        auto task = m_source.search(m_held, m_items, text);
        found = co_await std::move(task);
    } catch (...) {
        found.clear();
    }
    // Only the answer to the latest text is shown.
    if (!self || m_disposed || generation != m_searchGeneration)
        co_return;
    m_searchResult = std::move(found);
    m_visibleIsItems = false;
    m_searching = false;
    Q_EMIT visibleReset();
    Q_EMIT stateChanged();
}

bool ZarnCoinPickerController::shouldLoadOnScroll(int remainingPx) const
{
    // The limit is exclusive: 349 px left asks for a page, 350 does not.
    return remainingPx < kLoadAheadPx && !m_pageLoading && m_hasMore && !searchActive() && !m_disposed;
}

ZarnUniversalCoin ZarnCoinPickerController::withNetwork(const ZarnUniversalCoin &coin, const QString &network)
{
    // Tradeability is worked out anew from symbol and network, so the old network's flag is not
    // carried over.
    return coin.copyWith(network, ZarnUniversalCoinCatalogService::isNetworkTradeableOnTestnet(coin.symbol, network));
}

bool ZarnCoinPickerController::isSelected(const QString &id) const { return m_selection.count(id) > 0; }

void ZarnCoinPickerController::toggleSelected(const ZarnUniversalCoin &coin)
{
    // The map and the order list must change together: selected() looks up each listed id with
    // at(), which throws on a missing one. The multi-select flag is not consulted here.
    if (m_selection.erase(coin.id) > 0) {
        std::erase(m_selectionOrder, coin.id);
    } else {
        m_selection.emplace(coin.id, coin);
        m_selectionOrder.push_back(coin.id);
    }
    Q_EMIT stateChanged();
}

std::vector<ZarnUniversalCoin> ZarnCoinPickerController::selected() const
{
    std::vector<ZarnUniversalCoin> out;
    out.reserve(m_selectionOrder.size());
    for (const QString &id : m_selectionOrder)
        out.push_back(m_selection.at(id));
    return out;
}

ZarnCoinPickerModel::ZarnCoinPickerModel(QObject *parent) : QAbstractListModel(parent) {}

int ZarnCoinPickerModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(m_coins.size());
}

QVariant ZarnCoinPickerModel::data(const QModelIndex &index, int role) const
{
    const ZarnUniversalCoin *coin = coinAt(index.row());
    if (!coin || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return coin->name + QStringLiteral(" (") + coin->symbol + QLatin1Char(')');
    case CoinIdRole:
        return coin->id;
    case SymbolRole:
        return coin->symbol;
    default:
        return {};
    }
}

// The pointer leads into m_coins and may dangle after the next reset or append.
const ZarnUniversalCoin *ZarnCoinPickerModel::coinAt(int row) const
{
    if (row < 0 || row >= int(m_coins.size()))
        return nullptr;
    return &m_coins[std::size_t(row)];
}

void ZarnCoinPickerModel::resetCoins(const std::vector<ZarnUniversalCoin> &coins)
{
    beginResetModel();
    m_coins = coins;
    endResetModel();
}

void ZarnCoinPickerModel::appendCoins(std::vector<ZarnUniversalCoin>::const_iterator first,
                                      std::vector<ZarnUniversalCoin>::const_iterator last)
{
    const auto count = int(std::distance(first, last));
    // An empty range must not reach beginInsertRows, whose last row would then lie before the
    // first.
    if (count <= 0)
        return;
    const int from = int(m_coins.size());
    beginInsertRows({}, from, from + count - 1);
    m_coins.insert(m_coins.end(), first, last);
    endInsertRows();
}

void ZarnCoinPickerModel::follow(const ZarnCoinPickerController *controller)
{
    resetCoins(controller->visible());
    connect(controller, &ZarnCoinPickerController::visibleReset, this,
            [this, controller] { resetCoins(controller->visible()); });
    connect(controller, &ZarnCoinPickerController::visibleAppended, this, [this, controller](int from) {
        const auto &visible = controller->visible();
        // Appending is right only if the model holds exactly the rows before the new ones. With 40
        // rows here and an append from 50, the whole list is copied instead.
        if (from != int(m_coins.size())) {
            resetCoins(visible);
            return;
        }
        appendCoins(visible.begin() + from, visible.end());
    });
}

} // namespace zarn
