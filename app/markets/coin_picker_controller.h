#pragma once

#include "markets/coin_catalog_mode.h"
#include "markets/universal_coin_catalog_service.h"

#include <QAbstractListModel>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// Where the picker's coins come from: the catalogue service, or a script in tests.
struct ZarnCoinPickerSource {
    using LoadPage = std::function<QCoro::Task<ZarnUniversalCatalogPage>(QSet<QString> held, int page, QString purpose)>;
    using Search = std::function<QCoro::Task<std::vector<ZarnUniversalCoin>>(
        QSet<QString> held, std::vector<ZarnUniversalCoin> loaded, QString query)>;

    LoadPage loadPage;
    Search search;
    std::function<void()> dispose;

    // A new service over its own public catalogue (empty URL: the built-in origin).
    static ZarnCoinPickerSource fromService(std::shared_ptr<ZarnUniversalCoinCatalogService> service);
    static ZarnCoinPickerSource withPublicCatalog(QUrl publicBaseUrl = {});
};

// The coin picker's state: pages loaded as the user scrolls, searches as the user
// types, the selection of the multi-select mode.
//
// Paging and searching keep apart: a page load is blocked only by another page load,
// a search never is. Each search has a generation and only the answer to the latest
// text is shown; a page answer that arrives after a reset is dropped.
class ZarnCoinPickerController : public QObject {
    Q_OBJECT
public:
    // Pages load when less than this much of the list is left below the view.
    static constexpr int kLoadAheadPx = 350;

    static QString title(ZarnCatalogMode mode);
    static QString purpose(ZarnCatalogMode mode);
    // "Listeli · İşleme Açık" and the three other states of a row.
    static QString statusLine(const ZarnUniversalCoin &coin);

    ZarnCoinPickerController(ZarnCatalogMode mode, QSet<QString> heldSymbols, bool multiSelect,
                             ZarnCoinPickerSource source, QObject *parent = nullptr);
    ~ZarnCoinPickerController() override;

    ZarnCatalogMode mode() const { return m_mode; }
    bool multiSelect() const { return m_multiSelect; }
    const QSet<QString> &heldSymbols() const { return m_held; }

    QCoro::Task<void> loadNextPage(bool reset = false);
    QCoro::Task<void> setSearchText(QString text);
    bool shouldLoadOnScroll(int remainingPx) const;

    const std::vector<ZarnUniversalCoin> &items() const { return m_items; }
    const std::vector<ZarnUniversalCoin> &visible() const { return m_visibleIsItems ? m_items : m_searchResult; }
    QString searchText() const { return m_searchText; }
    bool searchActive() const { return !m_searchText.trimmed().isEmpty(); }
    bool pageLoading() const { return m_pageLoading; }
    bool searching() const { return m_searching; }
    bool hasMore() const { return m_hasMore; }
    int nextPage() const { return m_nextPage; }
    // Nothing to show and nothing on its way.
    bool showsEmptyNotice() const { return visible().empty() && !m_pageLoading && !m_searching; }

    // The coin on another of its networks, tradeable as that network allows.
    static ZarnUniversalCoin withNetwork(const ZarnUniversalCoin &coin, const QString &network);
    bool isSelected(const QString &id) const;
    void toggleSelected(const ZarnUniversalCoin &coin);
    // In the order they were selected.
    std::vector<ZarnUniversalCoin> selected() const;
    int selectedCount() const { return int(m_selectionOrder.size()); }

    // Closes the catalogue; later answers change nothing.
    void dispose();

Q_SIGNALS:
    // The visible list was replaced.
    void visibleReset();
    // Coins were appended to the visible list from this row on.
    void visibleAppended(int from);
    // Flags or selection changed.
    void stateChanged();

private:
    void showItems();

    ZarnCatalogMode m_mode;
    QSet<QString> m_held;
    bool m_multiSelect;
    ZarnCoinPickerSource m_source;
    bool m_disposed = false;

    std::vector<ZarnUniversalCoin> m_items;
    QSet<QString> m_itemKeys;
    std::vector<ZarnUniversalCoin> m_searchResult;
    bool m_visibleIsItems = true;
    QString m_searchText;

    int m_nextPage = 1;
    bool m_hasMore = true;
    bool m_pageLoading = false;
    bool m_searching = false;
    quint64 m_pageGeneration = 0;
    quint64 m_searchGeneration = 0;

    std::map<QString, ZarnUniversalCoin> m_selection;
    std::vector<QString> m_selectionOrder;
};

// The picker's rows: one coin each; appending a page inserts rows, a search resets.
class ZarnCoinPickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CoinIdRole = Qt::UserRole + 1, SymbolRole };

    explicit ZarnCoinPickerModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const ZarnUniversalCoin *coinAt(int row) const;
    void resetCoins(const std::vector<ZarnUniversalCoin> &coins);
    void appendCoins(std::vector<ZarnUniversalCoin>::const_iterator first,
                     std::vector<ZarnUniversalCoin>::const_iterator last);
    // Follows the controller's visible list.
    void follow(const ZarnCoinPickerController *controller);

private:
    std::vector<ZarnUniversalCoin> m_coins;
};

} // namespace zarn
