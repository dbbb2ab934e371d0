#pragma once

#include "markets/exchange_market_service.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace zarn {

struct ZarnListedToken;

// The exchange list before the filters: the loaded page, the rows added from the coin
// catalogue (in place of a row with the same symbol, else appended) and the listed
// test tokens not yet present. The list is built again only when an input changed,
// so the filter that runs on every keystroke works on rows already made, with each
// row's lower-case search text prepared once. Listed tokens are only ever appended:
// their rows are made once each and kept across page changes.
class ZarnMarketCandidates {
public:
    using CustomRows = std::vector<std::pair<QString, ZarnMarketAsset>>;

    // revision: raised by the owner whenever page or custom rows change.
    const std::vector<ZarnMarketAsset> &rows(const std::vector<ZarnMarketAsset> &page, const CustomRows &custom,
                                             const std::vector<ZarnListedToken> &listed, quint64 revision);
    // The last built rows, shared with the list model.
    std::shared_ptr<const std::vector<ZarnMarketAsset>> shared() const { return m_rows; }

    // Positions of the last built rows that pass both filters: the pair among the
    // favourites when asked, and the trimmed, lower-cased search text inside the
    // lower-cased symbol, name or pair.
    std::vector<int> filter(bool favouritesOnly, const QSet<QString> &favourites, const QString &search) const;

    // The same list made from scratch.
    static std::vector<ZarnMarketAsset> build(const std::vector<ZarnMarketAsset> &page, const CustomRows &custom,
                                              const std::vector<ZarnListedToken> &listed);

private:
    void takeListed(const std::vector<ZarnListedToken> &listed);

    std::shared_ptr<const std::vector<ZarnMarketAsset>> m_rows = std::make_shared<const std::vector<ZarnMarketAsset>>();
    std::vector<QString> m_haystacks;
    bool m_built = false;
    quint64 m_revision = 0;

    // Rows of the listed tokens seen so far, the first of each symbol, in listing order.
    std::vector<ZarnMarketAsset> m_listedRows;
    std::vector<QString> m_listedHaystacks;
    QSet<QString> m_listedKeys;
    std::size_t m_listedSeen = 0;
    QString m_lastListedId;
};

} // namespace zarn
