/*
 * Merges page rows, custom rows and listed tokens into one market list and searches it. rows() is
 * the cached path: it first lets takeListed() bring the kept token rows up to date, then has
 * headRows() merge page and custom rows, and last adds the kept rows whose symbol is still free.
 * It stores the rows and their search texts side by side, one text for each row at the same
 * position, and filter() answers with positions in that pair. So filter() speaks about the last
 * rows() call, while build() makes its list without touching any kept state.
 */
#include "home/market_candidates.h"

#include "frame/l10n/search_fold.h"
#include "markets/dynamic_token_listing_service.h"

#include <QHash>

namespace zarn {

namespace {

// Joins the three searched texts; typed text never holds it, and a search that does
// is checked field by field.
constexpr QChar kSeparator(0x1F);

// The separator stops a match from running over a field border: with symbol "ab" and name "cd", a
// search for "bc" finds nothing.
QString haystackOf(const ZarnMarketAsset &row)
{
    return zarnSearchFold(row.symbol) + kSeparator + zarnSearchFold(row.name) + kSeparator + zarnSearchFold(row.pair);
}

// The key must already be in upper case, as it becomes both the symbol and the front of the pair:
// "ABC" gives "ABC/USDT". Fields not set here keep their defaults.
ZarnMarketAsset listedRow(const ZarnListedToken &token, const QString &key)
{
    ZarnMarketAsset row;
    row.symbol = key;
    row.name = token.name;
    row.pair = key + QStringLiteral("/USDT");
    row.network = QStringLiteral("ZARN Testnet Token");
    row.tradingSupported = true;
    return row;
}

// Page rows, then added rows in place or appended; the positions by upper-case symbol.
std::vector<ZarnMarketAsset> headRows(const std::vector<ZarnMarketAsset> &page, const ZarnMarketCandidates::CustomRows &custom,
                                      QHash<QString, std::size_t> &index)
{
    std::vector<ZarnMarketAsset> rows;
    rows.reserve(page.size() + custom.size());
    // A known key is overwritten where it stands, so the order holds: page BTC, ETH with custom
    // ETH, XYZ gives BTC, custom ETH, XYZ.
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
    // The custom key is used as given, so it replaces a page row only when it equals that row's
    // upper-case symbol.
    for (const auto &entry : custom)
        put(entry.first, entry.second);
    return rows;
}

} // namespace

std::vector<ZarnMarketAsset> ZarnMarketCandidates::build(const std::vector<ZarnMarketAsset> &page, const CustomRows &custom,
                                                         const std::vector<ZarnListedToken> &listed)
{
    QHash<QString, std::size_t> index;
    std::vector<ZarnMarketAsset> rows = headRows(page, custom, index);
    for (const ZarnListedToken &token : listed) {
        const QString key = token.symbol.toUpper();
        // Page and custom rows win over a listed token, and among listed tokens the first of a
        // symbol wins.
        if (index.contains(key))
            continue;
        index.insert(key, rows.size());
        rows.push_back(listedRow(token, key));
    }
    return rows;
}

void ZarnMarketCandidates::takeListed(const std::vector<ZarnListedToken> &listed)
{
    // Listing only appends; anything else (a reset) starts the kept rows again.
    const bool appended = listed.size() >= m_listedSeen
                          && (m_listedSeen == 0 || listed[m_listedSeen - 1].tokenId == m_lastListedId);
    // With 3 tokens seen and 5 now listed, an unchanged id at position 2 means that only positions
    // 3 and 4 are read below. A shorter list clears everything.
    if (!appended) {
        m_listedRows.clear();
        m_listedHaystacks.clear();
        m_listedKeys.clear();
        m_listedSeen = 0;
    }
    for (std::size_t i = m_listedSeen; i < listed.size(); ++i) {
        const QString key = listed[i].symbol.toUpper();
        if (m_listedKeys.contains(key))
            continue;
        m_listedKeys.insert(key);
        m_listedRows.push_back(listedRow(listed[i], key));
        m_listedHaystacks.push_back(haystackOf(m_listedRows.back()));
    }
    // Counts tokens read, not rows made; skipped duplicates make it larger than m_listedRows.
    m_listedSeen = listed.size();
    m_lastListedId = listed.empty() ? QString() : listed.back().tokenId;
}

const std::vector<ZarnMarketAsset> &ZarnMarketCandidates::rows(const std::vector<ZarnMarketAsset> &page, const CustomRows &custom,
                                                               const std::vector<ZarnListedToken> &listed, quint64 revision)
{
    const QString lastId = listed.empty() ? QString() : listed.back().tokenId;
    // Page and custom contents are not compared, so a change there without a new revision returns
    // the old rows. takeListed() updates the two listed values tested here and must run after this
    // test.
    if (m_built && revision == m_revision && listed.size() == m_listedSeen && lastId == m_lastListedId)
        return *m_rows;
    takeListed(listed);
    QHash<QString, std::size_t> index;
    std::vector<ZarnMarketAsset> rows = headRows(page, custom, index);
    std::vector<QString> haystacks;
    haystacks.reserve(rows.size() + m_listedRows.size());
    for (const auto &row : rows)
        haystacks.push_back(haystackOf(row));
    rows.reserve(rows.size() + m_listedRows.size());
    for (std::size_t i = 0; i < m_listedRows.size(); ++i) {
        // The kept rows are already unique among themselves, so the index need not grow here.
        if (index.contains(m_listedRows[i].symbol))
            continue;
        rows.push_back(m_listedRows[i]);
        haystacks.push_back(m_listedHaystacks[i]);
    }
    // A new vector is made instead of changing the old one, so a holder of shared() keeps rows
    // that still fit its positions.
    m_rows = std::make_shared<const std::vector<ZarnMarketAsset>>(std::move(rows));
    m_haystacks = std::move(haystacks);
    m_built = true;
    m_revision = revision;
    return *m_rows;
}

std::vector<int> ZarnMarketCandidates::filter(bool favouritesOnly, const QSet<QString> &favourites, const QString &search) const
{
    const QString q = zarnSearchFold(search.trimmed());
    // A search text that holds the separator could match across fields in the joined text, so it
    // takes the slower path.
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
                                    : zarnSearchContains(row.symbol, q) || zarnSearchContains(row.name, q) || zarnSearchContains(row.pair, q);
            if (!hit)
                continue;
        }
        out.push_back(int(i));
    }
    return out;
}

} // namespace zarn
