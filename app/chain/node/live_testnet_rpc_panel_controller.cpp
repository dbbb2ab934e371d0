/*
 * Keeps the state of a panel that reads one demo account from a test node and turns it into text
 * lines. start() and switchAccount() both end in refresh(), which awaits the fetcher, stores the
 * snapshot and emits changed(); bodyLines() derives the texts from the loading flag and that
 * snapshot. Since reads may overlap, a result is stored only if it belongs to the newest
 * generation and neither a cancel nor dispose() came in between.
 */
#include "chain/node/live_testnet_rpc_panel_controller.h"

#include "chain/node/rpc_service.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "markets/dynamic_token_listing_service.h"

#include <QPointer>
#include <QRegularExpression>

#include <memory>

namespace zarn {

namespace {

// The node and the token list write amounts as plain decimal text with every place
// they carry: shown in the language's number form, no digit rounded away. Anything
// else the node sent is shown as it came.
QString shownAmount(const QString &decimal)
{
    // Anchored at both ends, so a match holds at most one dot and the replace below touches only
    // the decimal point. With a comma as separator "1234.50000000" becomes "1234,50000000", while
    // "1e5" or "1,234.5" comes back untouched.
    static const QRegularExpression plain(QStringLiteral("\\A-?[0-9]+(\\.[0-9]+)?\\z"));
    if (!plain.match(decimal).hasMatch())
        return decimal;
    QString shown = decimal;
    shown.replace(QLatin1Char('.'), number_text::decimalSeparator(ZarnLocale::instance().active()));
    return shown;
}

} // namespace

const std::vector<ZarnLiveTestnetRpcPanelController::DemoAccount> &ZarnLiveTestnetRpcPanelController::demoAccounts()
{
    static const std::vector<DemoAccount> accounts{
        {QStringLiteral("Hesap #0 (Likidite Test)"), QStringLiteral("ZARN1c000000000000000000000000000000000000000")},
        {QStringLiteral("Hesap #1 (Testnet Lab)"), QStringLiteral("ZARN1f000000000000000000000000000000000000001")},
        {QStringLiteral("Hesap #2 (Testnet Lab)"), QStringLiteral("ZARN1f000000000000000000000000000000000000002")},
    };
    return accounts;
}

ZarnLiveTestnetRpcPanelController::ZarnLiveTestnetRpcPanelController(QString endpoint, QObject *parent)
    : QObject(parent), m_endpoint(std::move(endpoint)),
      m_fetcher([](QString address, QString e) { return ZarnRpcService::fetchLiveTestnetSnapshot(address, e); })
{
}

ZarnLiveTestnetRpcPanelController::~ZarnLiveTestnetRpcPanelController() { dispose(); }

void ZarnLiveTestnetRpcPanelController::start() { refresh(false); }

void ZarnLiveTestnetRpcPanelController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_tasks.cancelAll();
}

QString ZarnLiveTestnetRpcPanelController::activeAddress() const { return demoAccounts()[std::size_t(m_selected)].address; }

QCoro::Task<void> ZarnLiveTestnetRpcPanelController::refresh(bool forceFresh)
{
    const int generation = ++m_generation;
    // Shared with the registered callback because either side may outlive the other: the callback
    // can fire while the coroutine waits, or still be held after it ended.
    auto cancelled = std::make_shared<bool>(false);
    m_tasks.registerTask(QString::fromLatin1(kRefreshTask), [cancelled] { *cancelled = true; });
    if (forceFresh)
        ZarnRpcService::invalidateLiveCache();
    if (!m_disposed) {
        m_loading = true;
        Q_EMIT changed();
    }
    // The controller can be destroyed during the await, and this pointer then turns null. It has
    // to be tested before any member, since even m_disposed would be read from a dead object.
    QPointer<ZarnLiveTestnetRpcPanelController> self(this);
    const QString address = activeAddress();
    const QString endpoint = m_endpoint;
    auto fetch = m_fetcher(address, endpoint);
    ZarnLiveTestnetRpcSnapshot snapshot = co_await fetch;
    // Late results: the panel closed, the refresh was cancelled, or a newer one started.
    if (!self || m_disposed || *cancelled || generation != m_generation)
        co_return;
    // A superseded result never gets here, so it cannot clear the loading flag of the newer
    // refresh that is still running.
    m_snapshot = std::move(snapshot);
    m_loading = false;
    Q_EMIT changed();
}

void ZarnLiveTestnetRpcPanelController::switchAccount(int index)
{
    if (index == m_selected || index < 0 || index >= int(demoAccounts().size()))
        return;
    m_tasks.cancel(QString::fromLatin1(kRefreshTask));
    // activeAddress() still names the account being left, so this must come before m_selected
    // changes.
    ZarnRpcService::invalidateAccountCache(activeAddress());
    m_selected = index;
    // bodyLines() shows a held snapshot even while loading, so without the reset the previous
    // account's balance would stay on screen during the new read.
    m_snapshot.reset();
    Q_EMIT changed();
    refresh(false);
}

std::vector<ZarnRpcPanelLine> ZarnLiveTestnetRpcPanelController::bodyLines() const
{
    std::vector<ZarnRpcPanelLine> lines;
    auto add = [&](const QString &source, const QStringList &args = {}, bool alert = false) {
        lines.push_back({args.isEmpty() ? zarnTr(source) : zarnTrf(source, args), alert});
    };
    if (m_loading && !m_snapshot) {
        add(QStringLiteral("Yerel test düğümü sorgulanıyor..."));
        return lines;
    }
    const auto &s = m_snapshot;
    // Both flags are required: a node that answered but whose identity was not confirmed gets the
    // blocked lines if a reason is given and the not-connected lines otherwise.
    if (s && s->connected && s->identityVerified) {
        add(QStringLiteral("Durum: BAĞLANDI ({0})"), {s->endpoint});
        // The snapshot keeps the node's status in Turkish; shown translated.
        add(QStringLiteral("Ağ / Zincir Kimliği: {0}"), {zarnTr(s->statusText)});
        add(QStringLiteral("Genesis Doğrulaması: DOĞRULANDI ({0}...)"), {s->genesisHash.left(16)});
        add(QStringLiteral("Blok Yüksekliği: {0}"), {QString::number(s->height)});
        add(QStringLiteral("Test düğümündeki bakiye ({0}...): {1} ZARN · Nonce: {2}"),
            {s->address.left(14), shownAmount(s->balanceText), QString::number(s->nonce)});
        const auto &listing = ZarnDynamicTokenListingService::shared();
        const auto &tokens = listing.listedTokens();
        if (!tokens.empty()) {
            add(QStringLiteral("Listelenen Testnet Token Bakiyeleri:"));
            const QString address = activeAddress().trimmed();
            for (std::size_t i = 0; i < tokens.size() && i < std::size_t(kMaxTokenLines); ++i) {
                const auto &t = tokens[i];
                const auto amount = listing.tokenBalance(address, t.tokenId.trimmed());
                add(QStringLiteral("• {0} ({1}): {2} {0}"), {t.symbol, t.tokenId, shownAmount(t.formatUnits(amount))});
            }
        }
        return lines;
    }
    // Past this branch a snapshot with a blocked reason is certain, which the dereferences below
    // depend on.
    if (!s || !s->blockedReason) {
        add(QStringLiteral("Durum: BAĞLI DEĞİL ({0})"), {s ? s->endpoint : ZarnTestnetEndpointResolver::preferredEndpoint()});
        add(QStringLiteral("Ağ / Zincir Kimliği: yerel test düğümü kapalı · MAINNET KAPALI"));
        add(QStringLiteral("Genesis Doğrulaması: DOĞRULANMADI"));
        add(QStringLiteral("Blok Yüksekliği: -"));
        // The snapshot's balance text defaults to "0.00000000"; printing it without a connection
        // would look like an empty account, so a dash stands in.
        add(QStringLiteral("Test düğümündeki bakiye: - (yerel kayıt bakiye yerine gösterilmez)"));
        return lines;
    }
    add(QStringLiteral("Durum: BAĞLANTI ENGELLENDİ ({0})"), {s->endpoint}, true);
    add(QStringLiteral("Engel Nedeni: {0}"), {zarnTr(*s->blockedReason)});
    add(QStringLiteral("Bildirilen Zincir: {0}"), {s->chainId});
    add(QStringLiteral("Blok Yüksekliği: ENGELLENDİ"));
    add(QStringLiteral("Test düğümündeki bakiye: ENGELLENDİ (yerel kayıt bakiye yerine gösterilmez)"));
    return lines;
}

} // namespace zarn
