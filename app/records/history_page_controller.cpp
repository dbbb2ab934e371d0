/*
 * Holds what the history screen shows: a live report fetched through the loader, and a filtered
 * view of the caller's local records. Setters change one value and emit changed(), after which the
 * screen reads the state again; the filtered list is built only when asked for and kept until its
 * key differs. Link building starts from the transaction id found in a record's details and ends
 * in a clipboard copy or a notice that there is nothing on the chain.
 */
#include "records/history_page_controller.h"

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/node/rpc_service.h"
#include "explorer_config.h"
#include "frame/l10n/search_fold.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "records/record_csv.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace zarn {

// Only a reference to the activities is kept, so the caller's vector must outlive this object.
DemoHistoryPageState::DemoHistoryPageState(const std::vector<DemoActivity> &activities, Loader loader, QString ownAddress,
                                           QObject *parent)
    : QObject(parent), m_activities(activities), m_loader(std::move(loader)), m_ownAddress(ownAddress.trimmed())
{
    if (!m_loader) {
        const QString address = m_ownAddress;
        // A coroutine lambda's captures live in the closure stored in m_loader, not in the
        // coroutine frame. This body therefore reads address only before its co_await, since the
        // page may be gone on resumption.
        m_loader = [address]() -> QCoro::Task<ZarnTestnetHistoryReport> {
            if (address.isEmpty()) {
                // No own-chain address yet: nothing to read, and never another account's.
                ZarnTestnetHistoryReport none;
                none.chainId = QStringLiteral("OFFLINE");
                co_return none;
            }
            auto reading = ZarnRpcService::fetchTestnetTransactionHistory(address);
            ZarnTestnetHistoryReport report = co_await std::move(reading);
            co_return report;
        };
    }
}

QStringList DemoHistoryPageState::recordTypes()
{
    // These strings are data as well as labels: getFilteredDemoItems compares the first literally
    // to mean no filter, and the others with a record's kind. Changing one here alone would break
    // the match.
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
    // Pages only grow, 25, 50, 75 and so on; a new query or filter does not reset them.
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
    // A second call during a running load returns at once, so two reads never overlap and the
    // loading flag belongs to one of them.
    if (m_loading)
        co_return;
    // The page can be destroyed while the read is pending. The guarded pointer becomes null then,
    // and no member may be touched after the co_await before it is checked.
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

// Returns a reference to the cache, so a later call with another count, filter or query replaces
// its contents; copy it to keep it. With 12 records, filter "Al" and query "btc" the key is
// "12|Al|btc". The key is unset at first, so the first call always builds the list.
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
            // The searchable fields are joined into one text, so one query is tried against all of
            // them at once.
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

std::optional<QString> DemoHistoryPageState::recordTxId(const DemoActivity &activity)
{
    // The id must start the details or follow "· ", and must end at " ·" or the end of the text.
    // "Demo · Tx: ab12 · Explorer: /p" gives "ab12". An id of 129 characters gives no match rather
    // than a cut one, because the closing condition fails after 128.
    static const QRegularExpression id(QStringLiteral("(?:^|· )(?:Tx|Ref): ([A-Za-z0-9_:.-]{1,128})(?= ·|$)"));
    const QRegularExpressionMatch m = id.match(activity.details);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

std::optional<QString> DemoHistoryPageState::explorerLink(const DemoActivity &activity, const QString &chainBase)
{
    const std::optional<QString> txId = recordTxId(activity);
    if (!txId)
        return std::nullopt;
    return explorerLinkForTx(*txId, chainBase);
}

std::optional<QString> DemoHistoryPageState::explorerLinkForTx(const QString &txId, const QString &chainBase)
{
    if (txId.isEmpty())
        return std::nullopt;
    // The id pattern admits a colon, which is escaped here: "a:b" becomes "a%3Ab". Both values
    // below enter through one arg() call, so such an escape is not taken for a placeholder.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(txId));
    if (!explorerHost().isEmpty())
        return QStringLiteral("https://%1/testnet/tx/%2").arg(explorerHost(), encoded);
    QString base = chainBase.trimmed();
    // The page path begins with a slash, so trailing ones are removed first. A base of only
    // slashes ends up empty and yields no link.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    // The page a person reads, beside the JSON entry the transfer itself checks.
    return base + QString::fromLatin1(kExplorerPagePath) + encoded;
}

std::optional<QString> DemoHistoryPageState::explorerLink(const DemoActivity &activity)
{
    const std::optional<QString> txId = recordTxId(activity);
    return txId ? explorerLinkForTx(*txId) : std::nullopt;
}

std::optional<QString> DemoHistoryPageState::explorerLinkForTx(const QString &txId)
{
    const ZarnKw6BlockchainRpcClient &chain = ZarnKw6BlockchainRpcClient::shared();
    // The remembered endpoint wins over the first candidate. With neither, value(0) gives an empty
    // base, which yields no link unless an explorer host is built in.
    const QString base = chain.rememberedEndpoint().value_or(chain.candidateBaseUrls().value(0));
    return explorerLinkForTx(txId, base);
}

QString DemoHistoryPageState::copyExplorerLink(const DemoActivity &activity)
{
    const std::optional<QString> txId = recordTxId(activity);
    // A record without an id passes on an empty string, which ends in the local-only notice and
    // leaves the clipboard untouched.
    return copyExplorerLinkForTx(txId.value_or(QString()));
}

QString DemoHistoryPageState::copyExplorerLinkForTx(const QString &txId)
{
    const std::optional<QString> link = explorerLinkForTx(txId);
    if (!link)
        return zarnTr(QStringLiteral("Bu kayıt yalnız bu cihazda; zincirde bir işlemi yok."));
    Platform::clipboard().setText(*link);
    return zarnTrf(QStringLiteral("Explorer bağlantısı kopyalandı: {0}"), QStringList{*link});
}

QString DemoHistoryPageState::shownDetails(const QString &details)
{
    // Everything from the first marker on is dropped, including later parts: "Tx: ab12 · Explorer:
    // /p" is shown as "Tx: ab12".
    const qsizetype at = details.indexOf(QStringLiteral(" · Explorer: "));
    return at < 0 ? details : details.left(at);
}

} // namespace zarn
