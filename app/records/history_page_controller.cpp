#include "records/history_page_controller.h"

#include "chain/node/rpc_service.h"
#include "explorer_config.h"
#include "frame/l10n/search_fold.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "records/record_csv.h"

#include <QPointer>

namespace zarn {

DemoHistoryPageState::DemoHistoryPageState(const std::vector<DemoActivity> &activities, Loader loader, QObject *parent)
    : QObject(parent), m_activities(activities), m_loader(std::move(loader))
{
    if (!m_loader)
        m_loader = [] { return ZarnRpcService::fetchTestnetTransactionHistory(); };
}

QStringList DemoHistoryPageState::recordTypes()
{
    return QStringList{QStringLiteral("Tümü"), QStringLiteral("Gönder"), QStringLiteral("Al"),
                       QStringLiteral("Sat"),  QStringLiteral("Takas"),  QStringLiteral("Limit")};
}

QString DemoHistoryPageState::explorerHost()
{
    return QString::fromUtf8(build::kRecordsExplorerHost);
}

void DemoHistoryPageState::setQuery(const QString &query)
{
    m_query = query;
    Q_EMIT changed();
}

void DemoHistoryPageState::setFilter(const QString &filter)
{
    m_filter = filter.isEmpty() ? QStringLiteral("Tümü") : filter;
    Q_EMIT changed();
}

void DemoHistoryPageState::setLiveMode(bool live)
{
    if (m_liveMode == live)
        return;
    m_liveMode = live;
    Q_EMIT changed();
}

void DemoHistoryPageState::moreLocal()
{
    m_localPageSize += kPageStep;
    Q_EMIT changed();
}

void DemoHistoryPageState::moreLive()
{
    m_livePageSize += kPageStep;
    Q_EMIT changed();
}

QCoro::Task<void> DemoHistoryPageState::loadTestnetHistory()
{
    if (m_loading)
        co_return;
    QPointer<DemoHistoryPageState> self(this);
    m_loading = true;
    Q_EMIT changed();
    auto read = m_loader();
    const ZarnTestnetHistoryReport report = co_await std::move(read);
    if (!self)
        co_return;
    m_report = report;
    m_loading = false;
    Q_EMIT changed();
}

const std::vector<DemoActivity> &DemoHistoryPageState::getFilteredDemoItems()
{
    // Keyed by the count on purpose: the list is only ever appended to or replaced.
    const QString key = QString::number(m_activities.size()) + QLatin1Char('|') + m_filter + QLatin1Char('|') + m_query;
    if (m_filterCacheKey == key)
        return m_filterCache;
    const QString q = zarnSearchFold(m_query);
    const bool all = m_filter == QStringLiteral("Tümü");
    std::vector<DemoActivity> out;
    for (const DemoActivity &a : m_activities) {
        if (!all && a.kind != m_filter)
            continue;
        if (!q.isEmpty()) {
            const QString text = a.kind + QLatin1Char(' ') + a.coin + QLatin1Char(' ') + a.network + QLatin1Char(' ') + a.details
                                 + QLatin1Char(' ') + a.status;
            if (!zarnSearchContains(text, q))
                continue;
        }
        out.push_back(a);
    }
    m_filterCache = std::move(out);
    m_filterCacheKey = key;
    return m_filterCache;
}

QString DemoHistoryPageState::csvCell(const QString &text)
{
    return record_csv::csvCell(text);
}

QString DemoHistoryPageState::exportCsv()
{
    const QList<DemoActivity> all(m_activities.begin(), m_activities.end());
    Platform::clipboard().setText(record_csv::activitiesCsv(all));
    return zarnTr(QStringLiteral("Demo CSV panoya kopyalandı. Pano şifreli değildir; güvenli bir dosyaya yapıştırın."));
}

QString DemoHistoryPageState::explorerLink(const DemoActivity &activity)
{
    return QStringLiteral("https://%1/testnet/tx/tx_%2_%3").arg(explorerHost(), activity.coin.toLower()).arg(activity.time.msSinceEpoch());
}

QString DemoHistoryPageState::copyExplorerLink(const DemoActivity &activity)
{
    const QString link = explorerLink(activity);
    Platform::clipboard().setText(link);
    return zarnTr(QStringLiteral("Explorer bağlantısı kopyalandı")) + QStringLiteral(": ") + link;
}

} // namespace zarn
