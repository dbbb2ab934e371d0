#pragma once

#include "chain/node/live_testnet_snapshot.h"
#include "records/demo_records.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// The first page of a list.
struct ZarnCursorHistoryPaginator {
    template<typename T>
    std::vector<T> slice(const std::vector<T> &items, std::size_t limit) const
    {
        if (limit >= items.size())
            return items;
        return std::vector<T>(items.begin(), items.begin() + qsizetype(limit));
    }
};

// The history screen's state: the live report of the own test node, and the local
// records with filter, search and paging.
class DemoHistoryPageState : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<ZarnTestnetHistoryReport>()>;
    static constexpr int kPageStep = 25;

    // `loader` empty: the own node's transaction history of `ownAddress`, the signed-in
    // account's own-chain address (empty: not known yet, nothing is read).
    DemoHistoryPageState(const std::vector<DemoActivity> &activities, Loader loader = {}, QString ownAddress = {},
                         QObject *parent = nullptr);

    static QStringList recordTypes();
    // The built explorer host; empty: the test chain's own explorer.
    static QString explorerHost();
    QString ownAddress() const { return m_ownAddress; }

    const std::vector<DemoActivity> &activities() const { return m_activities; }
    QString query() const { return m_query; }
    QString filter() const { return m_filter; }
    bool liveMode() const { return m_liveMode; }
    bool loading() const { return m_loading; }
    int localPageSize() const { return m_localPageSize; }
    int livePageSize() const { return m_livePageSize; }
    const std::optional<ZarnTestnetHistoryReport> &report() const { return m_report; }

    void setQuery(const QString &query);
    void setFilter(const QString &filter);
    void setLiveMode(bool live);
    void moreLocal();
    void moreLive();

    QCoro::Task<void> loadTestnetHistory();
    // Records passing filter and query, cached under (count, filter, query).
    const std::vector<DemoActivity> &getFilteredDemoItems();
    // Copies every local record as CSV; returns the notice (translated).
    QString exportCsv();
    static QString csvCell(const QString &text);
    // The transaction id a record of a transfer carries ("Tx: ..." or "Ref: ..." in its
    // details); none for a record that stayed on this device.
    static std::optional<QString> recordTxId(const DemoActivity &activity);
    // The test chain's readable explorer page of a transaction, followed by the id; its
    // search answers JSON for programs and is no link for a person.
    static constexpr const char kExplorerPagePath[] = "/v1/rpc/explorer/page?tx_id=";
    // The explorer's page of that id: "https://<host>/testnet/tx/<id>" with a built host,
    // else the test chain's readable page of the id at `chainBase`. None without an id.
    static std::optional<QString> explorerLink(const DemoActivity &activity, const QString &chainBase);
    // The same at the test chain the app talks to.
    static std::optional<QString> explorerLink(const DemoActivity &activity);
    // The explorer's page of a transaction id, built as a record's is.
    static std::optional<QString> explorerLinkForTx(const QString &txId, const QString &chainBase);
    static std::optional<QString> explorerLinkForTx(const QString &txId);
    // Copies the link; returns the notice (translated).
    QString copyExplorerLink(const DemoActivity &activity);
    static QString copyExplorerLinkForTx(const QString &txId);
    // A record's details as shown: without the explorer path an older send stored in
    // them (the link is built from the id instead).
    static QString shownDetails(const QString &details);

Q_SIGNALS:
    void changed();

private:
    const std::vector<DemoActivity> &m_activities;
    Loader m_loader;
    QString m_ownAddress;
    QString m_query;
    QString m_filter = QStringLiteral("Tümü");
    bool m_liveMode = true;
    bool m_loading = false;
    int m_localPageSize = kPageStep;
    int m_livePageSize = kPageStep;
    std::optional<ZarnTestnetHistoryReport> m_report;
    std::optional<QString> m_filterCacheKey;
    std::vector<DemoActivity> m_filterCache;
};

} // namespace zarn
