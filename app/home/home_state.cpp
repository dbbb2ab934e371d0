/*
 * Runs the state behind the home: tabs, activities, contacts and preferences, with rebuild telling
 * the screen to redraw. The start method launches the first reads and a refresh loop whose ticks
 * repeat the pull and the session heartbeat. A recorded activity goes into the list, then to the
 * encrypted save, then to the relay push. Work that waits keeps a copy of the shared m_alive flag
 * and checks it before touching the state again, because the home may be destroyed meanwhile.
 * Saving needs a finished load, and a failed session check ends in lock, which hands over to the
 * gate's callback.
 */
#include "home/home_state.h"

#include "mining/qr_pairing_coordinator.h"

#include "accounts/relay/cross_device_account_client.h"
#include "accounts/session/single_device_session_guard.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/node/local_ledger_engine.h"
#include "chain/node/rpc_service.h"
#include "home/exchange_controller.h"
#include "home/home_transfers.h"
#include "home/send_flow.h"
#include "signin/account_security_service.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"
#include "frame/l10n/locale.h"
#include "security/runtime/live_security_runtime.h"
#include "frame/tasks/async_errors.h"
#include "markets/asset_preference_store.h"
#include "markets/commission_store.h"
#include "markets/demo_asset.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "wallet/keys/independent_wallet_key_store.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

// The rates in force until readStoredPreferences replaces them: 0.08 for eight names and zero for
// liquidity.
QMap<QString, double> fixedCommissionRates()
{
    QMap<QString, double> rates;
    for (const char *key : {"maker", "taker", "zarn_swap", "wallet_swap", "router", "token_create", "nft", "market"})
        rates.insert(QString::fromLatin1(key), 0.08);
    rates.insert(QStringLiteral("liquidity"), 0.0);
    return rates;
}

} // namespace

// 45 characters in all; the wallet address starts with this value.
QString ZarnHomeState::placeholderAddress() { return QStringLiteral("ZARN1") + QString(40, QLatin1Char('0')); }

// The bridge is built from m_services, so m_services must be declared before it: members are
// initialised in declaration order, not in the order of this list.
ZarnHomeState::ZarnHomeState(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, ZarnHomeServices services, QObject *parent)
    : QObject(parent), m_confirm(std::move(confirm)), m_onLock(std::move(onLock)), m_initialTabIndex(initialTabIndex),
      m_services(std::move(services)), m_ecosystemBridge(m_services.ledger ? *m_services.ledger : ZarnRpcService::sharedLedger()),
      m_balances{{QStringLiteral("ZARN"), 0.0}, {QStringLiteral("BTC"), 0.0}, {QStringLiteral("ETH"), 0.0},
                 {QStringLiteral("BNB"), 0.0},  {QStringLiteral("SOL"), 0.0}, {QStringLiteral("USDT"), 0.0}},
      m_commissionRates(fixedCommissionRates()), m_walletAddress(placeholderAddress())
{
    // Shared services left empty get an instance of their own here. The raw pointers may stay
    // null, because the accessors such as relay() fall back to the process-wide instance.
    if (!m_services.records)
        m_services.records = std::make_shared<ZarnHomeEncryptedRecordsStore>();
    if (!m_services.vault)
        m_services.vault = std::make_shared<ZarnHomeCustodyVaultSync>();
    if (!m_services.vaultService)
        m_services.vaultService = std::make_shared<VaultService>();
    if (!m_services.biometricGate)
        m_services.biometricGate = std::make_shared<VaultBiometricGate>();
    if (!m_services.accountSecurity)
        m_services.accountSecurity = std::make_shared<ZarnAccountSecurityService>();
}

ZarnHomeState::~ZarnHomeState()
{
    // Work still in flight finds the home gone and drops its result.
    *m_alive = false;
    // QObject would drop the connection only in its own destructor, when the members its handler
    // uses are already gone.
    QObject::disconnect(m_lifecycleConnection);
    m_signingSeed.wipe();
}

void ZarnHomeState::start()
{
    // A second call does nothing, so there is one refresh loop and one lifecycle connection per
    // home.
    if (m_started)
        return;
    m_started = true;
    // An index out of range lands on the nearest tab: -1 opens the first, a too large one the
    // last.
    m_tab = std::clamp(m_initialTabIndex, 0, kTabCount - 1);
    m_lifecycleConnection = connect(&Platform::lifecycle(), &AppLifecycle::stateChanged, this,
                                    [this](AppLifecycleState state) { handleLifecycle(state); });
    // The security runtime is shared by the process, so an earlier home may already have
    // initialised it.
    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    if (!runtime.initialized())
        runtime.initializeAtStartup();
    try {
        m_sessionController.startAuthenticatedSession(QStringLiteral("SESS_") +
                                                      QString::number(Platform::clock().nowUtc().toMSecsSinceEpoch() * 1000));
    } catch (const std::exception &) {
        // A fresh token is never a revoked one; the lifecycle check locks if it were.
    }
    startTracked(loadEncryptedMetadata(), QStringLiteral("home.records"));
    applySyncedCrossDeviceState();
    startPull();
    // Not counted as work in flight: the loop runs for as long as the home lives.
    zarnStartDetached(refreshLoop(), QStringLiteral("home.refresh"));
    startTracked(initBackgroundSigningIdentity(), QStringLiteral("home.identity"));
    startTracked(exchangeControllerFor(*this).refreshMarkets(false), QStringLiteral("home.markets"));
    startTracked(readStoredPreferences(), QStringLiteral("home.preferences"));
}

// Reads the stored asset and then the commission rates, each in its own try block, so that a
// failure of the first does not prevent the second.
QCoro::Task<void> ZarnHomeState::readStoredPreferences()
{
    const auto alive = m_alive;
    const SecureKeyValueStore store = m_services.preferences.value_or(SecureKeyValueStore());
    // Either read may fail; the initial values then stay and nothing is shown.
    try {
        const AssetPreferenceStore preference(store);
        // Remembered before the wait: if the count has changed when the read returns, the newer
        // pick wins and the stored one is ignored.
        const int picksBefore = m_assetPicks;
        auto read = preference.read();
        const std::optional<QString> id = co_await std::move(read);
        if (!*alive)
            co_return;
        if (id && m_assetPicks == picksBefore) {
            const DemoAsset &asset = assetById(*id);
            m_selectedAssetId = asset.id;
            m_selectedAssetSymbol = asset.symbol;
            m_selectedAssetChain = asset.chainSymbol;
            rebuild();
        }
    } catch (...) {
    }
    if (!*alive)
        co_return;
    try {
        const CommissionStore commissions(store);
        auto read = commissions.readRates();
        const CommissionRates rates = co_await std::move(read);
        if (!*alive)
            co_return;
        // The stored rates replace the whole map, so a fixed rate whose name the store does not
        // return is gone afterwards.
        m_commissionRates.clear();
        for (const auto &[name, rate] : rates)
            m_commissionRates.insert(name, rate);
        rebuild();
    } catch (...) {
    }
}

// Starts a task detached and counts it in m_inFlight until it ends. The counter is shared, so a
// task that outlives the home can still lower it.
void ZarnHomeState::startTracked(QCoro::Task<void> task, const QString &origin)
{
    const auto counter = m_inFlight;
    ++*counter;
    // The lambda captures nothing and takes what it needs as parameters: those are kept with the
    // coroutine, while the lambda object is gone once startTracked returns.
    auto tracked = [](QCoro::Task<void> inner, std::shared_ptr<int> count) -> QCoro::Task<void> {
        // The destructor lowers the count, so it also happens when the inner task throws.
        struct Done {
            std::shared_ptr<int> count;
            ~Done() { --*count; }
        } done{std::move(count)};
        co_await std::move(inner);
    };
    zarnStartDetached(tracked(std::move(task), counter), origin);
}

QCoro::Task<void> ZarnHomeState::refreshLoop()
{
    const auto alive = m_alive;
    // The loop holds the clock itself, so the sleep does not depend on the home still existing.
    const auto clock = Platform::clockPtr();
    while (*alive) {
        co_await clock->sleep(std::chrono::milliseconds(kRefreshMs));
        // The home may have gone during the sleep, and tick would then run on a destroyed object.
        if (!*alive)
            co_return;
        tick();
    }
}

void ZarnHomeState::tick()
{
    // A tick that finds a pass still running skips it, so slow relays never pile up.
    startPull();
    startHeartbeat();
}

void ZarnHomeState::rebuild()
{
    // Counts the redraw requests sent.
    ++m_rebuilds;
    Q_EMIT rebuilt();
}

qint64 ZarnHomeState::nowSec() const { return Platform::clock().nowUtc().toSecsSinceEpoch(); }

// ---- callbacks -------------------------------------------------------------

QCoro::Task<bool> ZarnHomeState::confirm(QString title, QString message)
{
    // Without a confirm callback the answer is no, so what needs approval does not go ahead.
    if (!m_confirm)
        co_return false;
    auto &locale = ZarnLocale::instance();
    auto answer = m_confirm(locale.tr(title), locale.tr(message));
    const bool approved = co_await std::move(answer);
    co_return approved;
}

void ZarnHomeState::notify(const QString &message) { Q_EMIT noticeRequested(ZarnLocale::instance().tr(message)); }

// Puts the activity at the front of the list, notes the local change, saves, and starts the push.
// It neither adds a history line nor redraws; callers that want these do them themselves, as
// recordPoolsActivity does.
void ZarnHomeState::record(const QString &kind, const QString &coin, const QString &network, const QString &details, double quantity,
                           double fee, const QString &status, const QString &txId, const QString &recipient)
{
    ZarnHomeActivity activity;
    activity.time = DemoTime::nowLocal(Platform::clock());
    activity.kind = kind;
    activity.coin = coin;
    activity.network = network;
    activity.details = details;
    activity.status = status;
    activity.quantity = quantity;
    activity.fee = fee;
    activity.txId = txId;
    activity.recipient = recipient;
    m_activities.insert(m_activities.begin(), activity);
    noteLocalChange();
    persistDemoData();
    startPush();
}

void ZarnHomeState::recordPoolsActivity(const QString &kind, const QString &coin, const QString &network, const QString &details,
                                        double amount)
{
    // This line has two decimals and no details, for example "Swap · 12.50 ZARN", so it does not
    // match activitySummaryLine. Its time is therefore found through m_historyTimes.
    prependHistoryLine(kind + QStringLiteral(" · ") + QString::number(amount, 'f', 2) + QLatin1Char(' ') + coin);
    record(kind, coin, network, details, amount);
    rebuild();
}

void ZarnHomeState::recordParticipation(const QString &summary, double amount)
{
    // The summary serves twice: as the history line and as the details of the recorded activity.
    prependHistoryLine(summary);
    record(QStringLiteral("Katılım"), QStringLiteral("ZARN"), QStringLiteral("ZARN Testnet"), summary, amount);
    rebuild();
}

ZarnNotify ZarnHomeState::notifier()
{
    // The callback may be kept by a page longer than the home lives; with the flag copied into it,
    // a late call does nothing. The recorders below work the same way.
    const auto alive = m_alive;
    return [this, alive](QString message) {
        if (*alive)
            notify(message);
    };
}

ZarnRecordActivity ZarnHomeState::recorder()
{
    const auto alive = m_alive;
    return [this, alive](QString kind, QString coin, QString network, QString details, double quantity, double fee) {
        if (!*alive)
            return;
        record(kind, coin, network, details, quantity, fee);
        rebuild();
    };
}

ZarnPoolsActivityRecorder ZarnHomeState::poolsRecorder()
{
    const auto alive = m_alive;
    return [this, alive](QString kind, QString coin, QString network, QString details, double amount) {
        if (*alive)
            recordPoolsActivity(kind, coin, network, details, amount);
    };
}

ZarnParticipationRecorder ZarnHomeState::participationRecorder()
{
    const auto alive = m_alive;
    return [this, alive](QString summary, double amount) {
        if (*alive)
            recordParticipation(summary, amount);
    };
}

void ZarnHomeState::lock(const QString &reason)
{
    // A signed transfer still awaiting its answer goes with the home: it is recorded as
    // unknown first (settled from the chain later), and the sign-in screen says so.
    QString note;
    // Must come before onLock, since the transfer is written down through the home's own record
    // lists.
    if (sendFlowFor(*this).recordInFlightAsUnsettled()) {
        note = home_transfers::unsettledStatus();
        notify(note);
    }
    // The gate may drop the home inside onLock: nothing after it touches the state.
    if (m_onLock)
        m_onLock(reason, note);
}

// ---- navigation ------------------------------------------------------------

void ZarnHomeState::go(int index)
{
    Q_EMIT focusClearRequested();
    // Choosing the open tab again leaves the back history alone but still redraws and scrolls to
    // the top.
    if (index != m_tab) {
        m_tabHistory.append(m_tab);
        // Drops the oldest entries, so the history stays within kHistoryLimit.
        while (m_tabHistory.size() > kHistoryLimit)
            m_tabHistory.removeFirst();
        // Moving to another tab cancels a pending exit press; leaving the application again takes
        // two presses in a row.
        m_lastRootBackPressUs.reset();
    }
    m_tab = index;
    rebuild();
    Q_EMIT scrollToTopRequested();
}

void ZarnHomeState::handleRootBackPress()
{
    Q_EMIT focusClearRequested();
    // Away from the first tab, back returns to the last visited one, or to the first when the
    // history is empty. After going from 0 to 2 to 3, two presses show 2 and then 0.
    if (m_tab != 0) {
        m_tab = m_tabHistory.isEmpty() ? 0 : m_tabHistory.takeLast();
        m_lastRootBackPressUs.reset();
        rebuild();
        Q_EMIT scrollToTopRequested();
        return;
    }
    // The monotonic clock keeps the exit window right when the device's time is changed.
    const qint64 now = Platform::clock().monotonicUs();
    // The first press, or one later than the window, only shows the notice and starts the window
    // anew; a second press within kExitWindowUs quits.
    if (!m_lastRootBackPressUs || now - *m_lastRootBackPressUs > kExitWindowUs) {
        m_lastRootBackPressUs = now;
        notify(ZarnLocale::instance().text(QStringLiteral("press_back_again_exit"), QStringLiteral("Çıkmak için geri tuşuna tekrar basın.")));
        return;
    }
    m_lastRootBackPressUs.reset();
    if (m_services.quit)
        m_services.quit();
    else
        QCoreApplication::quit();
}

QString ZarnHomeState::pageKey() const
{
    // The key differs by tab and by mode, for example "zarn-page-2-easy" and "zarn-page-2-pro".
    return QStringLiteral("zarn-page-") + QString::number(m_tab) + (m_easyMode ? QStringLiteral("-easy") : QStringLiteral("-pro"));
}

// ---- preferences -----------------------------------------------------------

void ZarnHomeState::setEasyMode(bool easy)
{
    // Nothing changed, so there is nothing to push; the screen is only redrawn.
    if (easy == m_easyMode) {
        rebuild();
        return;
    }
    m_easyMode = easy;
    // The mode travels with the synced record: push it, or the next pull brings the old one back.
    noteLocalChange();
    rebuild();
    startPush();
}

void ZarnHomeState::setShowBalances(bool on)
{
    // Unlike setEasyMode, this notes no local change and starts no push.
    m_showBalances = on;
    rebuild();
}

void ZarnHomeState::setNotificationsOn(bool on)
{
    m_notificationsOn = on;
    rebuild();
}

void ZarnHomeState::setAdvancedSettingsOpen(bool open)
{
    m_advancedSettingsOpen = open;
    rebuild();
}

// ---- local records ---------------------------------------------------------

QCoro::Task<void> ZarnHomeState::loadEncryptedMetadata()
{
    // One load at a time: a second request returns while the first is running.
    if (m_recordsLoading)
        co_return;
    m_recordsLoading = true;
    // Cleared before the read begins, so persistDemoData refuses to save until the lists have been
    // loaded again.
    m_recordsLoaded = false;
    m_recordsLoadFailed = false;
    m_recordsErrorType.clear();
    rebuild();
    const auto alive = m_alive;
    const auto store = m_services.records;
    // Result and error are kept in locals during the wait, because the members may not be touched
    // until the alive check has passed.
    std::optional<ZarnHomeRecords> loaded;
    QString errorKind;
    try {
        auto task = store->load();
        loaded = co_await std::move(task);
    } catch (const std::exception &e) {
        errorKind = zarnRecordsErrorKind(e);
    } catch (...) {
        errorKind = QStringLiteral("UnknownError");
    }
    if (!*alive)
        co_return;
    if (loaded) {
        m_activities = std::move(loaded->activities);
        m_contacts = std::move(loaded->contacts);
        // A send stored by an earlier release keeps its references as data from now on, and
        // one whose end was not learnt reads as "unknown, checking".
        bool migrated = false;
        // The call must stand on the left: with migrated first, the short circuit would skip the
        // remaining activities after the first one migrated.
        for (ZarnHomeActivity &activity : m_activities)
            migrated = home_transfers::migrate(activity) || migrated;
        syncHistorySummariesFromActivities();
        // Must be set before the save below, which persistDemoData would otherwise refuse.
        m_recordsLoaded = true;
        if (migrated)
            persistDemoData();
        // A transfers report that came in before the records could not be matched with them then,
        // so it is applied now.
        if (m_accountTransfers)
            settleUnsettledSends(*m_accountTransfers);
        startSettling();
    } else {
        // m_recordsLoaded stays false here, so later saves are refused and the unread records are
        // not overwritten by the lists in memory.
        m_recordsLoadFailed = true;
        m_recordsErrorType = errorKind;
    }
    m_recordsLoading = false;
    rebuild();
}

void ZarnHomeState::persistDemoData()
{
    if (!m_recordsLoaded) {
        notify(QStringLiteral("Şifreli kayıtlar henüz yüklenmedi. Lütfen tekrar deneyin."));
        return;
    }
    const auto alive = m_alive;
    const auto store = m_services.records;
    // Has no captures, so the waiting coroutine does not depend on the lambda object. The self
    // pointer is used only after the alive check.
    auto save = [](std::shared_ptr<ZarnHomeRecordsStore> store, std::vector<ZarnHomeActivity> activities,
                   std::vector<ZarnHomeContact> contacts, std::shared_ptr<bool> alive, ZarnHomeState *self) -> QCoro::Task<void> {
        bool failed = false;
        try {
            auto task = store->save(std::move(activities), std::move(contacts));
            co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        if (failed && *alive)
            self->notify(QStringLiteral("Demo kayıtları güvenli depoya yazılamadı."));
    };
    // The lists are copied for each save, so changes made while it runs do not alter what it
    // writes.
    startTracked(save(store, m_activities, m_contacts, alive, this), QStringLiteral("home.save"));
}

void ZarnHomeState::prependHistoryLine(const QString &line)
{
    m_history.prepend(line);
    // Times are keyed by the text: when the same line is added twice, both entries show the later
    // time.
    m_historyTimes.insert(line, DemoTime::nowLocal(Platform::clock()));
}

// Looks first among the lines added by prependHistoryLine, then for the first activity with the
// same summary; a line found in neither has no time.
std::optional<DemoTime> ZarnHomeState::historyTime(const QString &line) const
{
    if (const auto it = m_historyTimes.constFind(line); it != m_historyTimes.cend())
        return *it;
    for (const auto &activity : m_activities)
        if (activitySummaryLine(activity) == line)
            return activity.time;
    return std::nullopt;
}

// Gives the amount behind a summary line in units of 1/100,000,000 coin. It uses the activity's
// quantity, not the rounded text: 0.123456 is shown as 0.1235 but gives 12345600.
std::optional<qint64> ZarnHomeState::historyAtomic(const QString &line) const
{
    // Quantities that are infinite or not a number are passed over, since llround has no
    // meaningful result for them.
    for (const auto &activity : m_activities)
        if (activitySummaryLine(activity) == line && std::isfinite(activity.quantity))
            return std::llround(activity.quantity * 100'000'000.0);
    return std::nullopt;
}

// Rebuilds the history from the activities alone. Lines put in by prependHistoryLine go away
// together with their times, and the activities recorded with them supply their own summaries.
void ZarnHomeState::syncHistorySummariesFromActivities()
{
    m_history.clear();
    m_historyTimes.clear();
    for (const auto &activity : m_activities)
        m_history.append(activitySummaryLine(activity));
}

void ZarnHomeState::addContact(const ZarnHomeContact &contact)
{
    m_contacts.push_back(contact);
    rebuild();
    persistDemoData();
}

void ZarnHomeState::removeContact(const ZarnHomeContact &contact)
{
    // Removes the first equal contact only; with none found the list stays as it is, and the save
    // still runs.
    const auto it = std::find(m_contacts.begin(), m_contacts.end(), contact);
    if (it != m_contacts.end())
        m_contacts.erase(it);
    rebuild();
    persistDemoData();
}

QCoro::Task<void> ZarnHomeState::restoreBackup(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts)
{
    const auto alive = m_alive;
    const auto store = m_services.records;
    // A failure goes back to the backup page; the lists stay as they were.
    auto task = store->save(activities, contacts);
    co_await std::move(task);
    if (!*alive)
        co_return;
    // The save above was given copies, so both lists are still whole and can be moved in. They are
    // swapped only after the store has accepted them.
    m_activities = std::move(activities);
    m_contacts = std::move(contacts);
    syncHistorySummariesFromActivities();
    rebuild();
}

// ---- accounts --------------------------------------------------------------

QString ZarnHomeState::canonicalSyncAccountId() const
{
    // A real account id is returned trimmed but otherwise unchanged, so "abc" stays "abc" here
    // while activeAccountId gives "ZARN-ABC". An empty id or "default" falls back to the displayed
    // form.
    const QString id = m_services.account.accountId().trimmed();
    if (!id.isEmpty() && id != QLatin1String("default"))
        return id;
    return activeAccountId();
}

QString ZarnHomeState::activeAccountId() const { return displayAccountId(m_services.account.accountId(), m_walletAddress); }

// Prefers the account id, then the wallet address, then a fixed local name.
QString ZarnHomeState::displayAccountId(const QString &accountId, const QString &walletAddress)
{
    const QString id = accountId.trimmed();
    if (!id.isEmpty() && id != QLatin1String("default"))
        return QStringLiteral("ZARN-") + id.toUpper();
    const QString address = walletAddress.trimmed();
    if (address.isEmpty())
        return QStringLiteral("ZARN-TESTNET-LOCAL");
    // Up to 14 characters the address is used whole; from 15 on only its last 10 are shown.
    if (address.size() <= 14)
        return QStringLiteral("ZARN-") + address.toUpper();
    return QStringLiteral("ZARN-") + address.right(10).toUpper();
}

// Trimmed, so a name of spaces counts as empty and the heartbeat falls back to the account id.
QString ZarnHomeState::activeAccountName() const { return m_services.account.accountName().trimmed(); }
QString ZarnHomeState::rawActiveAccountName() const { return m_services.account.accountName(); }

int ZarnHomeState::connectedWebsiteSessionCount() const
{
    // Both ways count by the sync account id, not by the displayed one.
    if (m_services.connectedWebsiteSessionCount)
        return m_services.connectedWebsiteSessionCount(canonicalSyncAccountId());
    return int(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(canonicalSyncAccountId(), false).size());
}

ZarnCrossDeviceAccountClient &ZarnHomeState::relay() const
{
    // The choice is made on each call: the instance handed in, or else the shared one. The
    // accessors below follow the same rule.
    return m_services.relay ? *m_services.relay : ZarnCrossDeviceAccountClient::shared();
}

ZarnKw6BlockchainRpcClient &ZarnHomeState::chain() const
{
    return m_services.chain ? *m_services.chain : ZarnKw6BlockchainRpcClient::shared();
}

ZarnSingleDeviceSessionGuard &ZarnHomeState::sessionGuard() const
{
    return m_services.sessionGuard ? *m_services.sessionGuard : ZarnSingleDeviceSessionGuard::shared();
}

ZarnIndependentWalletKeyStore &ZarnHomeState::keyStore() const
{
    return m_services.keyStore ? *m_services.keyStore : ZarnIndependentWalletKeyStore::shared();
}

ZarnLocalLedgerEngine &ZarnHomeState::ledger() const
{
    // The same choice as in the constructor, so the bridge and the home's own calls work on one
    // ledger.
    return m_services.ledger ? *m_services.ledger : ZarnRpcService::sharedLedger();
}

// ---- lifecycle and heartbeat -----------------------------------------------

void ZarnHomeState::handleLifecycle(AppLifecycleState state)
{
    // Copied first, because the calls below may lead to a lock in which the gate drops the home;
    // the last check must then not read a member.
    const auto alive = m_alive;
    m_sessionController.handleAppLifecycleChange(state);
    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    if (state == AppLifecycleState::Paused || state == AppLifecycleState::Inactive || state == AppLifecycleState::Hidden)
        runtime.onAppBackgrounded();
    if (state == AppLifecycleState::Resumed) {
        // The idle check comes before the network work, and the endpoint preference is reset
        // before the new pull and heartbeat start.
        runtime.checkIdleLock();
        chain().resetPreferredEndpoint();
        startPull();
        startHeartbeat();
    }
    // Catches a session that is no longer unlocked after the steps above, whichever state the
    // application has entered.
    if (*alive && !m_sessionController.isUnlocked())
        lock(sessionLockReason(m_sessionController.state()));
}

void ZarnHomeState::startHeartbeat()
{
    // Avoids creating a task that would return at once; the coroutine repeats the check for direct
    // calls.
    if (m_heartbeatRunning)
        return;
    startTracked(enforceSingleActiveDeviceOnResume(), QStringLiteral("home.heartbeat"));
}

QCoro::Task<void> ZarnHomeState::enforceSingleActiveDeviceOnResume()
{
    if (m_heartbeatRunning)
        co_return;
    m_heartbeatRunning = true;
    const auto alive = m_alive;
    QString acting = activeAccountName();
    // The check needs someone to act for: an account without a name is identified by its sync id.
    if (acting.isEmpty())
        acting = canonicalSyncAccountId();
    auto check = sessionGuard().requireActiveSessionFailClosed(ZarnSingleDeviceAction::heartbeat, acting);
    const ZarnSingleDeviceSessionCheckResult result = co_await std::move(check);
    if (!*alive)
        co_return;
    // Cleared only after the alive check, as it is a member, and before a possible lock, after
    // which the home may be gone.
    m_heartbeatRunning = false;
    if (result.mayProceed())
        co_return;
    // A refusal without a message gets a general text, so the user is told why the session was
    // locked.
    const QString reason = result.message().isEmpty()
                               ? QStringLiteral("Sunucu oturumu doğrulanamadığı için güvenlik nedeniyle oturum kilitlendi (Fail-Closed).")
                               : result.message();
    notify(reason);
    // The notice goes with the home; the sign-in screen says it until the user acts.
    lock(reason);
}

} // namespace zarn
