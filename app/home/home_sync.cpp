/*
 * Keeps the unlocked home in step with the account relay and the chain. A pull takes the account's
 * record and its unlock requests from the relay, a status refresh reads connection and balances,
 * and a push sends the local state back. Sends with an unknown outcome are closed here too, by
 * asking the chain about an id or by searching the account's transfers. Pulls, status refreshes
 * and transfer reads run one at a time through passesWhileAsked, and a noted local change keeps an
 * older relay record from overwriting it. Since the home can be destroyed during a wait, steps
 * that go on using it hold a copy of m_alive and test it after waiting.
 */
#include "home/home_state.h"

#include "accounts/relay/cross_device_account_client.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/node/local_ledger_engine.h"
#include "chain/node/rpc_service.h"
#include "home/home_coin.h"
#include "home/home_transfers.h"
#include "security/runtime/live_security_runtime.h"
#include "frame/tasks/async_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "wallet/keys/independent_wallet_key_store.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

// Clears a running flag when the pass ends, unless the home is gone by then.
struct PassFlag {
    // A shared copy, so it can still be read after the home is destroyed; `flag` points into the
    // home and is only written while this one says true.
    std::shared_ptr<bool> alive;
    bool *flag;
    // Runs however the coroutine ends, by return or by exception. A flag left set would make later
    // requests believe a pass is still running.
    ~PassFlag()
    {
        if (*alive)
            *flag = false;
    }
};

// One pass, then one more for as long as a pass was asked for while the last one ran
// (`again`), however many came: a request is never dropped, and the loop ends when they
// stop or the home goes. `running` is held meanwhile; callers that find it set only
// raise `again`.
QCoro::Task<void> passesWhileAsked(std::shared_ptr<bool> alive, bool *running, bool *again, std::function<QCoro::Task<void>()> pass)
{
    *running = true;
    PassFlag held{alive, running};
    // The request flag is cleared before the pass begins, not after it, so a request raised while
    // the pass waits survives to the check at the end of the round.
    for (;;) {
        *again = false;
        auto one = pass();
        co_await std::move(one);
        // The order matters: `again` points into the home and `pass` captures it, so neither may
        // be used once `alive` is false.
        if (!*alive || !*again)
            co_return;
    }
}

// Strict on purpose of use: a missing key, the text "true" or the number 1 all count as false.
// Only a JSON boolean passes.
bool isTrue(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Strings come back without quotes; other values come back as their JSON text, so the number 5
// reads 5 and an absent-like null reads as the word null.
QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

// A missing key or a value that is not a JSON number, numeric text included, counts as zero, so
// sums over relay or chain answers need no checks of their own.
double realOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Both coins live at the same address, so the relay gets the one address under two keys.
QMap<QString, QString> walletAddressMap(const QString &address)
{
    QMap<QString, QString> map;
    map.insert(QStringLiteral("ZARN"), address);
    map.insert(QStringLiteral("USDT"), address);
    return map;
}

} // namespace

// Example: side BUY, quantity 2, baseSymbol BTC, limitPrice 50000 and status OPEN give "BUY 2 BTC
// @ $50000 (OPEN)". A field the order lacks is shown as null instead of failing.
QString ZarnHomeState::openOrderLine(const Json &order)
{
    const auto field = [&](const char *key) {
        const auto it = order.find(key);
        return it == order.end() ? QStringLiteral("null") : textOf(*it);
    };
    return field("side") + QLatin1Char(' ') + field("quantity") + QLatin1Char(' ') + field("baseSymbol") + QStringLiteral(" @ $") +
           field("limitPrice") + QStringLiteral(" (") + field("status") + QLatin1Char(')');
}

// Leaves two marks that pullPass checks: the counter reveals a change made while a pull was
// waiting, the second reveals a relay record written before the change. Saving and pushing are
// left to the caller.
void ZarnHomeState::noteLocalChange()
{
    ++m_localChanges;
    m_lastLocalChangeSec = nowSec();
}

// The change is noted before anything else, so a pull already waiting for its answer will find the
// counter moved and leave the new vault state alone.
void ZarnHomeState::custodyVaultChanged()
{
    noteLocalChange();
    rebuild();
    startPush();
}

void ZarnHomeState::removeOpenOrderLine(int index)
{
    // The index comes from the displayed list, which an applied record may have rebuilt in the
    // meantime; one outside the list is ignored.
    if (index < 0 || index >= m_openOrderLines.size())
        return;
    m_openOrderLines.removeAt(index);
    noteLocalChange();
    rebuild();
}

void ZarnHomeState::addOpenOrderLine(const QString &line)
{
    // The line holds until the next applied relay record, which builds the whole list anew from
    // its own orders.
    m_openOrderLines.prepend(line);
    rebuild();
}

// ---- pull ------------------------------------------------------------------

void ZarnHomeState::startPull()
{
    // Unlike a direct call of pullLiveCrossDevicePortfolio, a start during a running pull is
    // dropped and does not queue another pass.
    if (m_pullRunning)
        return;
    startTracked(pullLiveCrossDevicePortfolio(), QStringLiteral("home.pull"));
}

QCoro::Task<void> ZarnHomeState::pullLiveCrossDevicePortfolio()
{
    if (m_pullRunning) {
        // Asked for by a change at the relay (an order cancelled): the running pass may
        // have read the record before it, so one more pass follows when it ends.
        m_pullAgain = true;
        // The caller gets control back at once here; it does not wait for the running pass or for
        // the extra one.
        co_return;
    }
    auto passes = passesWhileAsked(m_alive, &m_pullRunning, &m_pullAgain, [this] { return pullPass(); });
    co_await std::move(passes);
}

QCoro::Task<void> ZarnHomeState::pullPass()
{
    const auto alive = m_alive;
    // Comes before the account check, so the chain is read even when there is no account to pull
    // for.
    startStatusRefresh();
    const QString accountId = canonicalSyncAccountId();
    const QString username = activeAccountName();
    if (accountId.isEmpty() && username.isEmpty())
        co_return;
    // A change made here while the pull waits (or after the relay's record was written)
    // must not be undone by it.
    const quint64 changesAtStart = m_localChanges;
    bool threw = false;
    try {
        auto pull = relay().pullAccountState(accountId, username);
        const std::optional<ZarnCrossDeviceAccountRecord> record = co_await std::move(pull);
        // No record ends the pass without an exception, so the unreachable mark stays as it was
        // and no unlock requests are asked for.
        if (!*alive || !record)
            co_return;
        // An answer with a record proves the relay can be reached again. The screen is rebuilt
        // only when the mark flips, not on each pull.
        if (m_relayUnreachable) {
            m_relayUnreachable = false;
            rebuild();
        }
        // The key joins account and address, so a change of either registers again. It is stored
        // only after an accepted registration, so a failed one is retried by a later pull.
        if (!accountId.isEmpty() && !m_walletAddress.isEmpty() && m_walletAddress != placeholderAddress() &&
            m_registeredAddressKey != accountId + QLatin1Char('|') + m_walletAddress)
            startTracked(registerAddress(accountId, m_walletAddress, username, false), QStringLiteral("home.register"));
        // Started but not awaited: a slow chain status must not hold up the record that has
        // already arrived.
        startTracked(fetchStatusAndApply(accountId), QStringLiteral("home.status"));
        const bool newer = record->updatedAtEpochSec >= m_lastSyncEpoch;
        // Example: after a local change at second 100, a record of second 99 is refused and one of
        // second 100 is accepted. If the counter moved during the wait, the record is refused
        // whatever its time.
        const bool noLocalChange = changesAtStart == m_localChanges && record->updatedAtEpochSec >= m_lastLocalChangeSec;
        if (newer && noLocalChange) {
            // Summary lines are taken only when the record carries more activities than this
            // device has. The activities themselves are not copied, only their text goes into the
            // history.
            const bool take = !record->activities.empty() && m_activities.size() < record->activities.size();
            // A record of the same second is applied again; the screen only rebuilds on a change.
            bool changed = applyCrossDeviceRecordToUi(*record);
            if (take) {
                const std::size_t n = std::min<std::size_t>(record->activities.size(), kPulledSummaries);
                // Looks at no more than kPulledSummaries entries. One without a text in "details"
                // is skipped, and so is a line already listed, which keeps repeated pulls from
                // piling up duplicates.
                for (std::size_t i = 0; i < n; ++i) {
                    const Json &activity = record->activities[i];
                    const auto details = activity.find("details");
                    const QString line = details != activity.end() && details->is_string() ? textOf(*details) : QString();
                    if (!line.isEmpty() && !m_history.contains(line)) {
                        m_history.prepend(line);
                        changed = true;
                    }
                }
            }
            if (changed)
                rebuild();
        }
        // Reached also when the record was too old to apply, since unlock requests do not depend
        // on it.
        auto requests = relay().fetchVaultUnlockRequests(accountId, username);
        const Json answer = co_await std::move(requests);
        if (!*alive)
            co_return;
        applyUnlockRequests(answer);
    } catch (...) {
        // Either relay call may land here. The handler only remembers the failure; the home may be
        // gone by now, so its fields are touched below, after the alive test.
        threw = true;
    }
    // Only the first failure in a row rebuilds; later ones find the mark already set.
    if (threw && *alive && !m_relayUnreachable) {
        m_relayUnreachable = true;
        rebuild();
    }
}

void ZarnHomeState::applyUnlockRequests(const Json &answer)
{
    // A refused or malformed answer keeps the last known count, so a failing relay does not make
    // waiting requests seem to vanish.
    if (!answer.is_object() || !isTrue(answer, "ok"))
        return;
    const auto pendingIt = answer.find("pending");
    const Json pending = pendingIt != answer.end() && pendingIt->is_array() ? *pendingIt : Json::array();
    // Counts each pending entry, also one without a usable id; such an entry shows in the number
    // but cannot raise the notice.
    const int count = int(pending.size());
    bool arrived = false;
    for (const auto &entry : pending) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("requestId");
        const QString requestId = id == entry.end() || id->is_null() ? QString() : textOf(*id);
        // Ids stay in the set between pulls, so a request that remains pending is announced once.
        // Three new ids in one answer still give a single notice.
        if (!requestId.isEmpty() && !m_seenUnlockRequestIds.contains(requestId)) {
            m_seenUnlockRequestIds.insert(requestId);
            arrived = true;
        }
    }
    if (count != m_pendingUnlockCount) {
        m_pendingUnlockCount = count;
        rebuild();
    }
    if (arrived)
        Q_EMIT unlockNoticeRequested();
}

// The texts are taken by value because the coroutine outlives the call that started it; references
// could dangle after the first wait.
QCoro::Task<void> ZarnHomeState::registerAddress(QString accountId, QString address, QString username, bool afterDiscovery)
{
    const auto alive = m_alive;
    auto &client = relay();
    if (afterDiscovery) {
        auto discover = client.discoverActiveRelayBaseUrl();
        co_await std::move(discover);
    }
    auto call = client.registerWalletAddresses(accountId, address, username, walletAddressMap(address));
    const std::optional<Json> answer = co_await std::move(call);
    // Anything but an accepted answer leaves the stored key unchanged, which is what lets a later
    // pull try again.
    if (!*alive || !answer || !answer->is_object() || !isTrue(*answer, "ok"))
        co_return;
    m_registeredAddressKey = accountId + QLatin1Char('|') + address;
    // After a discovery only the key is stored; applyStatus compares that key and shows the
    // address as registered with the next status.
    if (!afterDiscovery && !m_addressRegistered) {
        m_addressRegistered = true;
        rebuild();
    }
}

// ---- chain status ----------------------------------------------------------

void ZarnHomeState::applyStatus(const Json &status, const QString &accountId)
{
    // Without an object there is nothing to compare, and the last known status stays on screen.
    if (!status.is_object())
        return;
    const bool genesis = isTrue(status, "genesisVerified");
    // The relay's status may not mention the address although this device had its registration
    // accepted, so a matching stored key counts as well.
    const bool registered = isTrue(status, "addressRegistered") || m_registeredAddressKey == accountId + QLatin1Char('|') + m_walletAddress;
    const auto endpointIt = status.find("endpoint");
    const QString endpoint = endpointIt != status.end() && endpointIt->is_string() ? textOf(*endpointIt) : QString();
    const bool connected = isTrue(status, "onChainRpcConnected");
    // Stays empty when the status has no numeric balance, which keeps "not known" apart from a
    // real balance of zero.
    std::optional<double> balance;
    if (const auto b = status.find("onChainZarnBalance"); b != status.end() && b->is_number())
        balance = b->get<double>();
    qint64 height = 0;
    // The height may arrive as a real number: 1234.0 is read as 1234.
    if (const auto h = status.find("onChainHeight"); h != status.end() && h->is_number())
        height = h->is_number_integer() ? h->get<qint64>() : qint64(h->get<double>());
    // Status is read on every refresh and usually finds nothing new; leaving here spares the
    // screen a rebuild.
    if (genesis == m_genesisVerified && registered == m_addressRegistered && endpoint == m_relayEndpoint && connected == m_chainConnected &&
        balance == m_onChainBalance && height == m_chainHeight)
        return;
    m_genesisVerified = genesis;
    m_addressRegistered = registered;
    m_relayEndpoint = endpoint;
    m_chainConnected = connected;
    m_onChainBalance = balance;
    m_chainHeight = height;
    rebuild();
}

// The account id is fixed when the pull starts, so the registration check in applyStatus uses the
// account the pull was made for.
QCoro::Task<void> ZarnHomeState::fetchStatusAndApply(QString accountId)
{
    const auto alive = m_alive;
    try {
        auto fetch = relay().fetchConnectionAndChainStatus(&chain(), m_walletAddress);
        const Json status = co_await std::move(fetch);
        if (*alive)
            applyStatus(status, accountId);
    } catch (...) {
        // A failed status read of the pull is ignored; the refresh reports on its own.
    }
}

void ZarnHomeState::startStatusRefresh()
{
    if (m_statusRunning) {
        // The running pass reads again when it ends, with the addresses known by then.
        m_statusAgain = true;
        return;
    }
    startTracked(refreshKw6BlockchainConnectionStatus(), QStringLiteral("home.chain"));
}

QCoro::Task<void> ZarnHomeState::refreshKw6BlockchainConnectionStatus()
{
    if (m_statusRunning) {
        m_statusAgain = true;
        co_return;
    }
    auto passes = passesWhileAsked(m_alive, &m_statusRunning, &m_statusAgain, [this] { return statusRefreshPass(); });
    co_await std::move(passes);
}

// Works in steps that depend on each other: connection status, then balances with those of older
// addresses, then the balance map, and last the choice between reading transfers and settling open
// sends.
QCoro::Task<void> ZarnHomeState::statusRefreshPass()
{
    const auto alive = m_alive;
    const QString accountId = canonicalSyncAccountId();
    // Must be taken before applyStatus, which may already store the new balance; a later copy
    // would hide the move that triggers the transfer reads.
    const std::optional<double> balanceBefore = m_onChainBalance;
    try {
        auto fetch = relay().fetchConnectionAndChainStatus(&chain(), m_walletAddress);
        const Json status = co_await std::move(fetch);
        if (!*alive)
            co_return;
        applyStatus(status, accountId);
        // Without a connection the pass ends and the balance map keeps its last amounts.
        if (!m_chainConnected)
            co_return;
        const QString trimmed = m_walletAddress.trimmed();
        const bool useAddress = !trimmed.isEmpty() && trimmed.compare(placeholderAddress(), Qt::CaseInsensitive) != 0;
        // The placeholder is not a real address, so an empty one is passed in its place; the known
        // addresses are still asked about.
        auto withLegacy = chain().fetchWalletBalanceWithLegacy(useAddress ? trimmed : QString(), m_knownAddresses);
        const Json answer = co_await std::move(withLegacy);
        if (!*alive)
            co_return;
        std::optional<Json> active;
        if (const auto a = answer.find("activeBalance"); a != answer.end() && a->is_object()) {
            active = *a;
        } else if (useAddress) {
            // Fallback when the combined answer has no active balance: the wallet's own address is
            // asked directly.
            auto direct = chain().fetchAuthoritativeBalance(trimmed);
            active = co_await std::move(direct);
            if (!*alive)
                co_return;
        }
        double legacyZarn = 0, legacyUsdt = 0;
        QString legacyAddress;
        if (const auto l = answer.find("legacyBalances"); l != answer.end() && l->is_array()) {
            for (const auto &entry : *l) {
                if (!entry.is_object())
                    continue;
                const double zarn = realOf(entry, "zarn");
                const double usdt = realOf(entry, "usdt");
                if (zarn > 0 || usdt > 0) {
                    legacyZarn += zarn;
                    legacyUsdt += usdt;
                    // The sums cover all funded entries, but only the first one's address is kept.
                    // With 2 ZARN at A and 3 at B the total is 5 and the address shown is A.
                    if (legacyAddress.isEmpty())
                        if (const auto a = entry.find("address"); a != entry.end())
                            legacyAddress = textOf(*a);
                }
            }
        }
        bool changed = legacyZarn != m_legacyZarnBalance || legacyUsdt != m_legacyUsdtBalance || legacyAddress != m_legacyAddress;
        m_legacyZarnBalance = legacyZarn;
        m_legacyUsdtBalance = legacyUsdt;
        m_legacyAddress = legacyAddress;
        // The map is changed only by an answer marked ok; otherwise the amounts of the last good
        // read stay.
        if (active && active->is_object() && isTrue(*active, "ok")) {
            if (const auto unified = active->find("unified_assets"); unified != active->end() && unified->is_object()) {
                // A coin missing from the answer is skipped, not set to zero.
                for (const char *symbol : {"ZARN", "USDT", "BTC", "ETH", "BNB", "SOL"}) {
                    const auto entry = unified->find(symbol);
                    if (entry == unified->end() || !entry->is_object())
                        continue;
                    qint64 available = 0;
                    if (const auto v = entry->find("available"); v != entry->end() && v->is_number())
                        available = v->is_number_integer() ? v->get<qint64>() : qint64(v->get<double>());
                    // The chain counts in units of 1e-8, so 250000000 available becomes 2.5.
                    const double value = double(available) / 1e8;
                    const QString key = QString::fromLatin1(symbol);
                    // The call stands left of the || so that it runs for each coin; on the right,
                    // the first change would stop the following balances from being stored.
                    changed = applyChainAmount(key, value) || changed;
                    if (QLatin1String(symbol) == QLatin1String("ZARN")) {
                        changed = changed || m_onChainBalance != value;
                        // This field keeps the full chain amount, vault holdings included;
                        // walletZarn takes the vault's part off when asked.
                        m_onChainBalance = value;
                    }
                }
            }
        }
        // Quiet refreshes leave the screen alone.
        if (changed)
            rebuild();
        // What moved the balance (a receive, a grant, a send of another device) and what
        // this device did not learn the end of are read from the chain's own account; a
        // few refreshes more after a move, as its receipt follows once the block is final.
        if (!m_accountTransfers || m_onChainBalance != balanceBefore)
            m_transferReadsDue = kTransferReadsAfterAMove;
        // Example: a move sets the count to 3, this pass reads and leaves 2, and the next two
        // refreshes bring it to 0; after that startSettling takes over. Until a first report is
        // stored the count is set again on each pass, so reading goes on.
        if (useAddress && m_transferReadsDue > 0) {
            m_transferReadsDue = std::max(0, m_transferReadsDue - 1);
            startTransfersRead();
        } else if (useAddress) {
            // The account's transfers are read again only for a send that can be found by
            // nothing else, and only until it is found or cannot be any more.
            startSettling();
        }
    } catch (...) {
        // A failed read shows the chain as disconnected, which makes walletZarn return 0. The
        // rebuild happens only if it counted as connected before.
        if (*alive && m_chainConnected) {
            m_chainConnected = false;
            rebuild();
        }
    }
}

// Example: 10 on the chain with 4 in the vault stores 6; with 12 in the vault it stores 0, never a
// negative amount.
bool ZarnHomeState::applyChainAmount(const QString &symbol, double chainAmount)
{
    // The custody vault is booked at the relay, not on the chain: what it holds is still
    // at the address, but no longer the wallet's to spend or to count twice.
    const double wallet = std::max(0.0, chainAmount - vaultHeld(symbol));
    // A coin not yet in the map counts as changed even when its amount is 0, so its first
    // appearance reaches the screen.
    const bool changed = !m_balances.contains(symbol) || m_balances.value(symbol) != wallet;
    m_balances.set(symbol, wallet);
    return changed;
}

double ZarnHomeState::vaultHeld(const QString &symbol) const
{
    // No vault service, an unlisted coin and a negative booking all give 0, so callers can
    // subtract the result without checks.
    return std::max(0.0, m_services.vault ? m_services.vault->vaultBalances().value(symbol, 0.0) : 0.0);
}

double ZarnHomeState::vaultValueUsd() const
{
    double total = 0;
    if (!m_services.vault)
        return total;
    const QMap<QString, double> held = m_services.vault->vaultBalances();
    // Only coins of the built-in table have a price here; a holding in another coin adds nothing
    // to the total.
    for (const Coin &c : builtInCoins())
        total += std::max(0.0, held.value(c.symbol, 0.0)) * c.price;
    return total;
}

double ZarnHomeState::walletZarn() const
{
    if (!m_chainConnected)
        return 0;
    // Computed from the chain amount on each call, so a vault move shows at once: 10 on the chain
    // and 4 in the vault give 6. An unknown balance counts as 0.
    return std::max(0.0, m_onChainBalance.value_or(0.0) - vaultHeld(QStringLiteral("ZARN")));
}

double ZarnHomeState::walletAmount(const QString &symbol) const
{
    // ZARN bypasses the balance map because the map keeps its last amount while disconnected,
    // whereas walletZarn then gives 0.
    return symbol == QLatin1String("ZARN") ? walletZarn() : m_balances.value(symbol, 0.0);
}

// ---- the account's transfers on the chain ------------------------------------

void ZarnHomeState::startTransfersRead()
{
    if (m_transfersRunning) {
        m_transfersAgain = true;
        return;
    }
    startTracked(readAccountTransfers(), QStringLiteral("home.transfers"));
}

bool ZarnHomeState::hasUnsettledSends() const
{
    return std::any_of(m_activities.begin(), m_activities.end(), [](const ZarnHomeActivity &a) { return home_transfers::isUnsettledSend(a); });
}

void ZarnHomeState::startSettling()
{
    // Settling rewrites and saves records, so it waits until the stored ones have been loaded.
    if (!m_recordsLoaded)
        return;
    // Two ways to close a send: by an id the chain can be asked about, or, when no transaction id
    // is recorded, by finding it among the account's transfers. The tests are independent, so both
    // may start.
    bool byId = false, byShape = false;
    for (const ZarnHomeActivity &a : m_activities) {
        if (!home_transfers::isUnsettledSend(a))
            continue;
        byId = byId || !home_transfers::lookupId(a).isEmpty();
        byShape = byShape || a.txId.isEmpty();
    }
    // A running lookup is not queued again, as the next refresh comes back here; the transfer read
    // does its own queuing.
    if (byId && !m_lookupsRunning)
        startTracked(settlementLookups(), QStringLiteral("home.settlement"));
    if (byShape)
        startTransfersRead();
}

QCoro::Task<void> ZarnHomeState::settlementLookups()
{
    const auto alive = m_alive;
    m_lookupsRunning = true;
    PassFlag held{alive, &m_lookupsRunning};
    // The ids are copied out first because the activity list may change during the waits below. At
    // most kLookupsPerPass are taken, from the front of the list.
    QStringList ids;
    for (const ZarnHomeActivity &a : m_activities)
        if (home_transfers::isUnsettledSend(a) && !home_transfers::lookupId(a).isEmpty() && ids.size() < kLookupsPerPass)
            ids << home_transfers::lookupId(a);
    for (const QString &id : ids) {
        std::optional<Json> settlement, explorer;
        // The guard is inside the loop, so one unreadable id does not keep the others from being
        // asked.
        try {
            auto read = chain().fetchSettlement(id);
            settlement = co_await std::move(read);
            // The second question, for the block height, is asked only when the settlement is
            // final and verified on both sides. Testing `alive` first keeps chain() from being
            // called on a destroyed home.
            if (*alive && settlement && textOf(settlement->value("status", Json())) == QLatin1String("FINALIZED")
                && isTrue(*settlement, "two_sided_settlement_verified")) {
                auto where = chain().fetchExplorerTx(id);
                explorer = co_await std::move(where);
            }
        } catch (...) {
            // Unreadable: the next refresh asks again.
        }
        if (!*alive)
            co_return;
        if (!settlement || !m_recordsLoaded)
            continue;
        const QString status = textOf(settlement->value("status", Json()));
        std::optional<qint64> height;
        if (explorer && explorer->contains("receipt") && (*explorer)["receipt"].is_object()) {
            const Json &receipt = (*explorer)["receipt"];
            if (const auto h = receipt.find("height"); h != receipt.end() && h->is_number_integer() && h->get<qint64>() > 0)
                height = h->get<qint64>();
        }
        // A finalized status without a height is not enough: if the receipt could not be read, the
        // send stays open and is asked about again.
        const bool final = status == QLatin1String("FINALIZED") && height;
        const bool refused = status == QLatin1String("FAILED") || status == QLatin1String("REJECTED") || status == QLatin1String("DROPPED");
        if (!final && !refused)
            continue;
        for (ZarnHomeActivity &a : m_activities) {
            // Searched anew after the waits, since a transfer read may have settled the record
            // meanwhile; a record no longer open is left as it is.
            if (!home_transfers::isUnsettledSend(a) || home_transfers::lookupId(a) != id)
                continue;
            // The old line has to be built before the fields change, because replaceSummaryLine
            // finds the history entry by its exact text.
            const QString before = activitySummaryLine(a);
            a.txId = id;
            if (final) {
                a.details = home_transfers::settledDetails(*height, a.recipient, id);
                a.status = QStringLiteral("Zincirde kesinleşti");
                // The lookup path books the client's fixed transfer fee, converted from 1e-8
                // units; settleUnsettledSends takes the fee from the receipt.
                a.fee = double(ZarnKw6BlockchainRpcClient::kTransferFeeAtomic) / 1e8;
            } else {
                a.details = home_transfers::refusedDetails(a.recipient, id);
                a.status = home_transfers::refusedStatus();
            }
            replaceSummaryLine(before, activitySummaryLine(a));
            // Noted before the push, so a pull still waiting cannot bring back the open state of
            // this send.
            noteLocalChange();
            persistDemoData();
            startPush();
            rebuild();
            break;
        }
    }
}

void ZarnHomeState::replaceSummaryLine(const QString &before, const QString &after)
{
    // The line the recent list showed for a record reads as the record now does.
    for (QString &line : m_history)
        if (line == before)
            line = after;
    // Times are keyed by the line's text, so the new text must receive the old one's time or
    // historyTime would no longer find it. A line without a noted time has nothing to carry over.
    if (const auto t = m_historyTimes.constFind(before); t != m_historyTimes.cend())
        m_historyTimes.insert(after, *t);
}

QCoro::Task<void> ZarnHomeState::readAccountTransfers()
{
    if (m_transfersRunning) {
        m_transfersAgain = true;
        co_return;
    }
    auto passes = passesWhileAsked(m_alive, &m_transfersRunning, &m_transfersAgain, [this] { return accountTransfersPass(); });
    co_await std::move(passes);
}

QCoro::Task<void> ZarnHomeState::accountTransfersPass()
{
    const auto alive = m_alive;
    // A copy, as the signing identity may replace the wallet address during the read; the report
    // is later compared with the address that was asked about.
    const QString address = m_walletAddress.trimmed();
    if (address.isEmpty() || address.compare(placeholderAddress(), Qt::CaseInsensitive) == 0)
        co_return;
    std::optional<ZarnTestnetHistoryReport> report;
    try {
        // A supplied reader takes precedence over the RPC service, which lets the home run with
        // another source of transfers.
        auto read = m_services.accountTransfers ? m_services.accountTransfers(address)
                                                : ZarnRpcService::fetchTestnetTransactionHistory(address);
        report = co_await std::move(read);
    } catch (...) {
        // An unreadable answer changes nothing; the next refresh reads again.
    }
    if (!*alive)
        co_return;
    // Only a connected answer about this very address counts: an offline one says
    // nothing of what the chain holds.
    if (report && report->connected && report->address.compare(address, Qt::CaseInsensitive) == 0) {
        // Reduces a report to "id|status" entries across its four lists. A receipt moving from
        // pending to completed changes its entry, while an identical report causes no rebuild.
        const auto ids = [](const std::optional<ZarnTestnetHistoryReport> &r) {
            QStringList out;
            if (r)
                for (const auto *list : {&r->completed, &r->unfinalized, &r->pending, &r->failed})
                    for (const auto &receipt : *list)
                        out << receipt.txId + QLatin1Char('|') + testnetTxStatusName(receipt.status);
            return out;
        };
        // Compared before the new report is moved into the field; afterwards the old one would be
        // gone and `report` emptied.
        const bool changed = ids(m_accountTransfers) != ids(report);
        m_accountTransfers = std::move(report);
        const bool settled = m_recordsLoaded && settleUnsettledSends(*m_accountTransfers);
        if (changed || settled)
            rebuild();
    }
}

bool ZarnHomeState::settleUnsettledSends(const ZarnTestnetHistoryReport &report)
{
    // Every id a record already names belongs to that record.
    QSet<QString> claimed;
    for (const ZarnHomeActivity &a : m_activities) {
        if (!a.txId.isEmpty())
            claimed.insert(a.txId);
        // A closed send's reference is taken as well. An open send's reference is left out, so
        // that it can still be matched to its own receipt.
        if (!a.reference.isEmpty() && !home_transfers::isUnsettledSend(a))
            claimed.insert(a.reference);
    }
    bool changed = false;
    const QString own = m_walletAddress.trimmed();
    const qint64 now = Platform::clock().nowUtcMs();
    for (ZarnHomeActivity &a : m_activities) {
        if (!home_transfers::isUnsettledSend(a))
            continue;
        const QString before = activitySummaryLine(a);
        // The receipt decides first: completed closes the send with the block height and the
        // receipt's own fee, while another settling status marks it refused.
        if (const ZarnTestnetTxReceipt *r = home_transfers::settlingReceipt(a, report, own, claimed)) {
            a.txId = r->txId;
            if (r->status == ZarnTestnetTxStatus::completed) {
                a.details = home_transfers::settledDetails(r->blockHeight.value_or(0), a.recipient, r->txId);
                a.status = QStringLiteral("Zincirde kesinleşti");
                a.fee = double(r->feeUnits) / 1e8;
            } else {
                a.details = home_transfers::refusedDetails(a.recipient, r->txId);
                a.status = home_transfers::refusedStatus();
            }
        } else if (home_transfers::chainCannotHaveIt(a, report, own, now)) {
            // No receipt fits and the chain cannot hold the send, so it is marked as not sent; no
            // transaction id is entered.
            a.details = home_transfers::notSentDetails(a.recipient, a.reference);
            a.status = home_transfers::notSentStatus();
        } else {
            // Still undecided: the record stays open and a later report is tried.
            continue;
        }
        replaceSummaryLine(before, activitySummaryLine(a));
        changed = true;
    }
    // One save and one push cover all the records settled in this round.
    if (changed) {
        noteLocalChange();
        persistDemoData();
        startPush();
    }
    return changed;
}

QCoro::Task<bool> ZarnHomeState::saveRecordsNow()
{
    // Before loading has succeeded the lists may lack what is stored, and saving them would
    // replace the stored records with less.
    if (!m_recordsLoaded)
        co_return false;
    const auto store = m_services.records;
    bool saved = true;
    try {
        auto task = store->save(m_activities, m_contacts);
        co_await std::move(task);
    } catch (...) {
        saved = false;
    }
    co_return saved;
}

// ---- record apply ----------------------------------------------------------

bool ZarnHomeState::applyCrossDeviceRecordToUi(const ZarnCrossDeviceAccountRecord &record)
{
    // Copies for the comparison at the end, which lets a record that brings the same values pass
    // without a rebuild.
    const QMap<QString, double> lockedBefore = m_lockedBalances;
    const QStringList linesBefore = m_openOrderLines;
    const bool easyBefore = m_easyMode;
    bool added = false;
    for (const QString &address : record.allCanonicalZarnAddresses()) {
        // Addresses are compared without regard to case, so another spelling is not added twice.
        // The list only grows here.
        const bool known = std::any_of(m_knownAddresses.begin(), m_knownAddresses.end(),
                                       [&](const QString &k) { return k.compare(address, Qt::CaseInsensitive) == 0; });
        if (!known) {
            m_knownAddresses.append(address);
            added = true;
        }
    }
    // A new address may hold legacy balances, and the status refresh is what asks the chain about
    // the known addresses.
    if (added)
        startStatusRefresh();
    m_services.vault->applySyncedVaultState(record.vaultBalances, record.vaultHistory);
    m_lockedBalances = record.lockedBalances;
    m_openOrders = record.openOrders;
    // The display lines are derived from the orders, so they are rebuilt whole rather than merged.
    m_openOrderLines.clear();
    for (const auto &order : m_openOrders)
        m_openOrderLines.append(openOrderLine(order));
    // A record without a boolean easyMode leaves the local choice as it is.
    if (record.settings.is_object())
        if (const auto easy = record.settings.find("easyMode"); easy != record.settings.end() && easy->is_boolean())
            m_easyMode = easy->get<bool>();
    bool changed = added || lockedBefore != m_lockedBalances || linesBefore != m_openOrderLines || easyBefore != m_easyMode;
    // The epoch only moves forward: after 200, a record of second 150 leaves it at 200, and a
    // second record of 200 does not count as a change here.
    if (m_lastSyncEpoch < record.updatedAtEpochSec) {
        m_lastSyncEpoch = record.updatedAtEpochSec;
        changed = true;
    }
    return changed;
}

void ZarnHomeState::applySyncedCrossDeviceState()
{
    // Applies the record held by the account service, if there is one. The result is not used and
    // no rebuild is requested here.
    if (const auto record = m_services.account.synced())
        applyCrossDeviceRecordToUi(*record);
}

// ---- push ------------------------------------------------------------------

void ZarnHomeState::startPush() { startTracked(pushLiveCrossDevicePortfolio(), QStringLiteral("home.push")); }

// Collects the whole state before its only wait and touches nothing of the home afterwards, which
// is why it needs no alive check.
QCoro::Task<void> ZarnHomeState::pushLiveCrossDevicePortfolio()
{
    ZarnAccountStatePush push;
    push.accountId = canonicalSyncAccountId();
    push.username = activeAccountName();
    if (push.accountId.isEmpty() && push.username.isEmpty())
        co_return;
    // While the address is still the placeholder both address fields stay empty, so it never
    // reaches the relay as a wallet.
    if (m_walletAddress != placeholderAddress()) {
        push.zarnAddress = m_walletAddress;
        push.walletAddresses = walletAddressMap(m_walletAddress);
    }
    // With 120 activities the first 50 are sent; with fewer, all of them.
    const std::size_t n = std::min<std::size_t>(m_activities.size(), kPushedActivities);
    for (std::size_t i = 0; i < n; ++i)
        push.activities.push_back(activityPushJson(m_activities[i]));
    for (const auto &[symbol, value] : m_balances.entries())
        push.balances.insert(symbol, value);
    push.lockedBalances = m_lockedBalances;
    push.openOrders = m_openOrders;
    push.settings = Json::object();
    push.settings["easyMode"] = m_easyMode;
    // Sent beside the balances, not within them: applyChainAmount has already taken the vault's
    // part off the amounts it stores in the map.
    push.vaultBalances = m_services.vault->vaultBalances();
    push.vaultHistory = m_services.vault->exportVaultHistoryJson();
    try {
        auto send = relay().pushAccountState(std::move(push));
        co_await std::move(send);
    } catch (...) {
        // The next recorded change pushes the whole state again.
    }
}

// ---- signing identity ------------------------------------------------------

QCoro::Task<void> ZarnHomeState::initBackgroundSigningIdentity()
{
    const auto alive = m_alive;
    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    try {
        // Names are lowercased before they reach the key store, so the same account typed in
        // another case asks for the same identity. Without an account name the account key is
        // used, and without both, "default".
        const QString accountKey = canonicalSyncAccountId().trimmed().toLower();
        QString name = activeAccountName().toLower();
        if (name.isEmpty())
            name = accountKey.isEmpty() ? QStringLiteral("default") : accountKey;
        auto load = keyStore().loadOrCreateIdentity(name);
        ZarnIndependentKeyLoadResult loaded = co_await std::move(load);
        // The home was closed while the key loaded. The seed has no owner any more and is wiped
        // rather than left in memory.
        if (!*alive) {
            loaded.seed.wipe();
            co_return;
        }
        // Rounded, not cut: 0.29 * 1e8 comes out just under 29000000 in floating point, and a
        // plain cast would lose a unit.
        const qint64 units = qint64(std::llround(m_balances.value(QStringLiteral("ZARN")) * 1e8));
        try {
            ledger().ensureInitialUserBalance(loaded.identity.address, units);
        } catch (const std::exception &e) {
            // Demo funding is best effort: a refusal (a balance above the demo genesis)
            // must not leave the wallet without its signing identity.
            runtime.redactErrorLog(QString::fromUtf8(e.what()));
        }
        // Seed, public key and address are set together with no wait between them, so the rest of
        // the home never sees a mix of old and new identity.
        m_signingSeed = std::move(loaded.seed);
        m_publicKeyHex = loaded.identity.publicKeyHex;
        m_walletAddress = loaded.identity.address;
        rebuild();
        const QString accountId = canonicalSyncAccountId();
        // Asks for relay discovery first, since this may run before a pull has reached the relay.
        if (!accountId.isEmpty() && m_walletAddress != placeholderAddress())
            startTracked(registerAddress(accountId, m_walletAddress, activeAccountName(), true), QStringLiteral("home.register"));
        // The session name contains this object's address, so two homes alive at the same time in
        // the process get different names.
        m_ecosystemBridge.registerAccountSession(activeAccountId(), m_walletAddress,
                                                 QStringLiteral("active_") + QString::number(reinterpret_cast<quintptr>(this)));
    } catch (const std::exception &e) {
        runtime.redactErrorLog(QString::fromUtf8(e.what()));
    } catch (...) {
        runtime.redactErrorLog(QStringLiteral("signing identity unavailable"));
    }
}

} // namespace zarn
