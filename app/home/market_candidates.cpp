#include "home/market_candidates.h"

#include "markets/dynamic_token_listing_service.h"

#include <QHash>

namespace zarn {

namespace {

// Joins the three searched texts; typed text never holds it, and a search that does
// is checked field by field.
constexpr QChar kSeparator(0x1F);

} // namespace

std::vector<ZarnMarketAsset> ZarnMarketCandidates::build(const std::vector<ZarnMarketAsset> &page, const CustomRows &custom,
                                                         const std::vector<ZarnListedToken> &listed)
{
    std::vector<ZarnMarketAsset> rows;
    QHash<QString, std::size_t> index;
    rows.reserve(page.size() + custom.size() + listed.size());
    index.reserve(qsizetype(page.size() + custom.size() + listed.size()));
    auto put = [&](const QString &key, const ZarnMarketAsset &row) {
        const auto found = index.constFind(key);
        if (found != index.constEnd()) {
            rows[*found] = row;
            return;
        }
        index.insert(key, rows.size());
        rows.push_back(row);
    };
    for (const auto &row : page)
        put(row.symbol.toUpper(), row);
    for (const auto &entry : custom)
        put(entry.first, entry.second);
    for (const ZarnListedToken &token : listed) {
        QString key = token.symbol.toUpper();
        if (index.contains(key))
            continue;
        ZarnMarketAsset row;
        row.symbol = key;
        row.name = token.name;
        row.pair = key + QStringLiteral("/USDT");
        row.network = QStringLiteral("ZARN Testnet Token");
        row.tradingSupported = true;
        index.insert(std::move(key), rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<ZarnMarketAsset> &ZarnMarketCandidates::rows(const std::vector<ZarnMarketAsset> &page, const CustomRows &custom,
                                                               const std::vector<ZarnListedToken> &listed, quint64 revision)
{
    const QString lastId = listed.empty() ? QString() : listed.back().tokenId;
    if (m_built && revision == m_revision && listed.size() == m_listedCount && lastId == m_lastListedId)
        return *m_rows;
    auto built = std::make_shared<const std::vector<ZarnMarketAsset>>(build(page, custom, listed));
    m_haystacks.clear();
    m_haystacks.reserve(built->size());
    for (const auto &row : *built)
        m_haystacks.push_back(row.symbol.toLower() + kSeparator + row.name.toLower() + kSeparator + row.pair.toLower());
    m_built = true;
    m_revision = revision;
    m_listedCount = listed.size();
    m_lastListedId = lastId;
    m_rows = std::move(built);
    return *m_rows;
}

std::vector<int> ZarnMarketCandidates::filter(bool favouritesOnly, const QSet<QString> &favourites, const QString &search) const
{
    const QString q = search.trimmed().toLower();
    const bool joined = !q.contains(kSeparator);
    const std::vector<ZarnMarketAsset> &rows = *m_rows;
    std::vector<int> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ZarnMarketAsset &row = rows[i];
        if (favouritesOnly && !favourites.contains(row.pair))
            continue;
        if (!q.isEmpty()) {
            const bool hit = joined ? m_haystacks[i].contains(q)
                                    : row.symbol.toLower().contains(q) || row.name.toLower().contains(q) || row.pair.toLower().contains(q);
            if (!hit)
                continue;
        }
        out.push_back(int(i));
    }
    return out;
}

} // namespace zarn
