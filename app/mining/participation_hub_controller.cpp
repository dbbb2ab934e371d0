/*
 * Drives the participation page: it holds the node status, rewards, telemetry and history the view
 * shows, switches PoW on the node on and off, and keeps PoS as a record on this device. start()
 * launches a refresh and an endless poll, which judges the device anew and turns mining off when
 * it no longer qualifies. Starting either kind passes a session check, the user's confirmation and
 * a node handshake before anything is marked active. Coroutines that touch members test a QPointer
 * after each suspension, because the page may be gone by then. changed() tells the view to read
 * the state again.
 */
#include "mining/participation_hub_controller.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/rpc_service.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "markets/atomic_amount_guard.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/platform.h"

#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace zarn {
namespace {

using Json = ZarnParticipationHubController::Json;

// The same cap bounds the HTTP body and the JSON parser.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;
constexpr qint64 kMinStakeAtomic = 1'000'000'000; // 10 coins

// ZARN1 followed by 40 zeros; refreshFromNode makes no wallet queries for this address.
QString zeroAddress() { return QStringLiteral("ZARN1") + QString(40, QLatin1Char('0')); }

// Missing and null both give the fallback. A value that is not a string is shown as its JSON text,
// so the number 7 becomes "7".
QString textOr(const Json &doc, const char *key, const QString &fallback)
{
    if (!doc.is_object())
        return fallback;
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return fallback;
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// Integers are read exactly; a fraction is cut toward zero, and a non-number gives the fallback.
qint64 integerOr(const Json &doc, const char *key, qint64 fallback)
{
    if (!doc.is_object())
        return fallback;
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_number())
        return fallback;
    if (it->is_number_integer())
        return it->get<qint64>();
    const double d = it->get<double>();
    return std::isfinite(d) ? qint64(d) : fallback;
}

double realOr(const Json &doc, const char *key, double fallback)
{
    if (!doc.is_object())
        return fallback;
    const auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<double>() : fallback;
}

// Only a JSON true passes; 1 or "true" does not.
bool isTrue(const Json &doc, const char *key) { return doc.is_object() && doc.value(key, Json(false)) == Json(true); }

// The stake as it is kept and handed on: the same in every language.
QString coins2(double v) { return QString::number(v, 'f', 2); }
// The stake as the page shows it, in the active language.
QString shownCoins2(double v) { return zarnNumber(v, 2); }

// Built outside the coroutines: GCC 12 mishandles braced initialisers in a coroutine frame.
Json hubParams(const QString &account)
{
    Json p = Json::object();
    p["account"] = account.toStdString();
    p["history_limit"] = 10;
    return p;
}
// A start and a stop name the wallet they are for, so the node pays and stops that one
// and no other user's.
Json consentParams(const QString &account)
{
    Json p = Json::object();
    p["user_explicit_consent"] = true;
    p["account"] = account.toStdString();
    return p;
}
// Carries no consent flag: stopping needs none.
Json stopParams(const QString &account)
{
    Json p = Json::object();
    p["account"] = account.toStdString();
    return p;
}

// Looks first for a text code in error.data.error_code, then in error.code. A numeric code, as
// JSON-RPC commonly uses, yields an empty string, so callers can compare only with text codes.
QString refusalCode(const Json &doc)
{
    const auto error = doc.find("error");
    if (error == doc.end() || !error->is_object())
        return {};
    const auto data = error->find("data");
    if (data != error->end() && data->is_object() && data->value("error_code", Json()).is_string())
        return QString::fromStdString((*data)["error_code"].get<std::string>());
    const auto code = error->find("code");
    return code != error->end() && code->is_string() ? QString::fromStdString(code->get<std::string>()) : QString();
}

} // namespace

ZarnParticipationHubController::ZarnParticipationHubController(Params params, QObject *parent)
    : QObject(parent), m_params(std::move(params))
{
}

// A destructor cannot wait for a reply, so the stop request runs detached and must not refer to
// this object.
ZarnParticipationHubController::~ZarnParticipationHubController()
{
    // Leaving the tab must not leave the node mining for a view that no longer exists.
    if (m_powActive)
        stopNodeMining();
}

// A client given in the params replaces the shared one for every call made through here.
ZarnKw6BlockchainRpcClient &ZarnParticipationHubController::kw6() const
{
    return m_params.rpcClient ? *m_params.rpcClient : ZarnKw6BlockchainRpcClient::shared();
}

// Later calls do nothing, so there is only ever one poll loop for each controller.
void ZarnParticipationHubController::start()
{
    if (m_started)
        return;
    m_started = true;
    zarnStartDetached(refreshFromNode(), QStringLiteral("participation refresh"));
    zarnStartDetached(pollLoop(), QStringLiteral("participation safety poll"));
}

// Runs for as long as the controller lives. The pause comes first, so the first safety check
// happens one interval after start().
QCoro::Task<void> ZarnParticipationHubController::pollLoop()
{
    QPointer<ZarnParticipationHubController> self(this);
    for (;;) {
        auto pause = Platform::clock().sleep(kPollInterval);
        co_await std::move(pause);
        if (!self)
            co_return;
        // The poll itself may return because the controller was destroyed while it waited, hence
        // the second test before looping.
        co_await pollPeriodicTelemetrySafety();
        if (!self)
            co_return;
    }
}

void ZarnParticipationHubController::notify(const QString &message) const
{
    // Shown texts are translated here; a text already translated passes unchanged.
    if (m_params.notify)
        m_params.notify(zarnTr(message));
}

// Newest first, as the view reads the list from the top.
void ZarnParticipationHubController::pushHistory(const QString &line) { m_history.prepend(line); }

// The lambda captures nothing and takes the body by value, so the request can finish after the
// controller is destroyed.
void ZarnParticipationHubController::stopNodeMining()
{
    // Detached and bounded by the call's own time-outs; no state is touched.
    auto call = [](QByteArray body) -> QCoro::Task<void> {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(ZarnTestnetEndpointResolver::preferredEndpoint());
        request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        request.body = std::move(body);
        request.timeouts = {std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::seconds(5)};
        request.maxBodyBytes = kMaxReplyBytes;
        const HttpResponse ignored = co_await Platform::http().send(std::move(request));
        Q_UNUSED(ignored);
    };
    // Names the account the mining was started for, even if the wallet has changed since. The
    // current account is used when no start was recorded here, as when a refresh found the node
    // already mining. The body is encoded now, while the members still exist.
    zarnStartDetached(call(ZarnRpcService::encodeEnvelope(QStringLiteral("zarn_stopPowMining"), stopParams(m_minedFor.isEmpty() ? miningAccount() : m_minedFor), 1)),
                      QStringLiteral("participation stop mining"));
}

// A new balance is just stored, without a signal or a request; only a changed address after
// start() asks the node again.
void ZarnParticipationHubController::updateWallet(double availableBalance, const QString &walletAddress)
{
    m_params.availableBalance = availableBalance;
    if (walletAddress == m_params.walletAddress)
        return;
    m_params.walletAddress = walletAddress;
    if (m_started)
        zarnStartDetached(refreshFromNode(), QStringLiteral("participation refresh"));
}

// posPrimary opens tab 1 and lowPowerPowOptional tab 0; hybridPosPow leaves the user's tab as it
// is.
void ZarnParticipationHubController::setMode(ZarnMobileMiningMode mode)
{
    m_mode = mode;
    if (mode == ZarnMobileMiningMode::posPrimary)
        m_selectedTab = 1;
    else if (mode == ZarnMobileMiningMode::lowPowerPowOptional)
        m_selectedTab = 0;
    Q_EMIT changed();
}

void ZarnParticipationHubController::setSelectedTab(int tab)
{
    // Clamps to the two tabs: everything other than 0 selects 1.
    m_selectedTab = tab == 0 ? 0 : 1;
    Q_EMIT changed();
}

// Without a wallet address a fixed local name is used, so requests always carry an account.
QString ZarnParticipationHubController::miningAccount() const
{
    const QString address = m_params.walletAddress.trimmed();
    return address.isEmpty() ? QStringLiteral("zarn-local-user") : address;
}

// For callers that need only the result; the refusal code is dropped, so a refusal and a failed
// connection look the same.
QCoro::Task<std::optional<Json>> ZarnParticipationHubController::callRpc(QString method, Json params)
{
    auto call = callRpcOutcome(std::move(method), std::move(params));
    RpcOutcome outcome = co_await std::move(call);
    co_return std::move(outcome.result);
}

// Does not report failures by itself: a transport error, a status other than 200, invalid UTF-8 or
// a reply that is not an object gives an outcome with neither result nor code. Only a well-formed
// reply without an object result can carry a refusal code.
QCoro::Task<ZarnParticipationHubController::RpcOutcome> ZarnParticipationHubController::callRpcOutcome(QString method, Json params)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(ZarnTestnetEndpointResolver::preferredEndpoint());
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    request.body = ZarnRpcService::encodeEnvelope(method, params, 1);
    // The body has its own limit too, so a slow reply cannot hold the refresh.
    request.timeouts = {std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::seconds(5)};
    request.maxBodyBytes = kMaxReplyBytes;
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    RpcOutcome outcome;
    if (!response.transportOk() || response.status != 200)
        co_return outcome;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to a string runs the decoder over the whole body, so hasError() means something
    // on the next line. The text itself is not used; the parser reads the raw bytes.
    const QString text = decoder(response.body);
    if (decoder.hasError())
        co_return outcome;
    const Json doc = parseBoundedJson<Json>(response.body, std::size_t(kMaxReplyBytes));
    if (!doc.is_object())
        co_return outcome;
    const auto result = doc.find("result");
    // A result that is not an object, such as a bare true, counts as no result.
    if (result == doc.end() || !result->is_object()) {
        outcome.errorCode = refusalCode(doc);
        co_return outcome;
    }
    outcome.result = *result;
    co_return outcome;
}

// Answers false when the check refuses and also when the controller vanished meanwhile. On a
// refusal it has already told the user, so callers simply return.
QCoro::Task<bool> ZarnParticipationHubController::sessionAllows()
{
    QPointer<ZarnParticipationHubController> self(this);
    // The check and the account are copied before the first suspension, so neither is read from
    // the controller after it may have gone.
    const auto check = m_params.sessionCheck;
    const QString account = m_params.actingAccount.trimmed();
    std::optional<ZarnSingleDeviceSessionCheckResult> result;
    // A check supplied in the params replaces the shared session guard entirely.
    if (check) {
        auto task = check();
        result = co_await std::move(task);
    } else {
        auto task = ZarnSingleDeviceSessionGuard::shared().requireActiveSessionFailClosed(ZarnSingleDeviceAction::dexTrade, account);
        result = co_await std::move(task);
    }
    if (!self)
        co_return false;
    // Both answers are required: a session that is allowed but not active is still refused.
    if (result->allowed() && result->active())
        co_return true;
    // The check's own message is preferred; the general one is used only when that is empty.
    const QString message = result->message().isEmpty()
        ? QStringLiteral("Sunucu oturumu doğrulanamadığı için işlem güvenlik nedeniyle engellendi (Fail-Closed).")
        : result->message();
    notify(message);
    co_return false;
}

// With a connected handshake, the state comes from the client's wallet queries. Otherwise one hub
// RPC decides between a node that still answers and no connection. Only one refresh runs at a
// time.
QCoro::Task<void> ZarnParticipationHubController::refreshFromNode()
{
    if (m_refreshing)
        co_return;
    QPointer<ZarnParticipationHubController> self(this);
    // Set before the first suspension, so a second call made meanwhile returns at once. Each way
    // out with a live controller must clear it again, or no further refresh could run.
    m_refreshing = true;
    Q_EMIT changed();
    try {
        ZarnKw6BlockchainRpcClient &client = kw6();
        Json handshake = co_await client.fetchAuthoritativeHandshake();
        if (!self)
            co_return;
        if (!isTrue(handshake, "connected")) {
            // One recovery attempt per refresh; the handshake is read again only if that
            // succeeded.
            const bool recovered = co_await client.recoverConnection();
            if (!self)
                co_return;
            if (recovered) {
                handshake = co_await client.fetchAuthoritativeHandshake();
                if (!self)
                    co_return;
            }
        }
        if (isTrue(handshake, "connected")) {
            const QString chain = textOr(handshake, "chain_id", QStringLiteral("zarn-testnet-lab-1"));
            const qint64 height = integerOr(handshake, "height", 0);
            // Both start from the values now shown, so a balance reply that fails or lacks a field
            // does not reset them to zero.
            double locked = m_lockedBalance;
            double reward = m_verifiedReward;
            std::optional<ZarnCanonicalMiningRewardSnapshot> snapshot;
            std::optional<nlohmann::ordered_json> readiness;
            const QString address = m_params.walletAddress.trimmed();
            // Without a usable address the node status is still refreshed, while the snapshot and
            // readiness end up empty.
            if (!address.isEmpty() && address != zeroAddress()) {
                snapshot = co_await ZarnMobileHybridMiningEngine::fetchCanonicalRewardsAndParity(&client, address);
                if (!self)
                    co_return;
                readiness = co_await ZarnMobileHybridMiningEngine::fetchCanonicalC148WorkReadiness(&client, address);
                if (!self)
                    co_return;
                const std::optional<Json> balance = co_await client.fetchAuthoritativeBalance(address);
                if (!self)
                    co_return;
                if (balance && isTrue(*balance, "ok")) {
                    const auto unified = balance->find("unified_assets");
                    if (unified != balance->end() && unified->is_object()) {
                        const auto zarn = unified->find("ZARN");
                        // Atomic units to coins: 150000000 locked gives 1.5. A ZARN entry without
                        // the field gives 0.
                        if (zarn != unified->end() && zarn->is_object())
                            locked = double(integerOr(*zarn, "locked", 0)) / 1e8;
                    }
                    const qint64 mined = integerOr(*balance, "confirmed_mining_rewards_atomic", 0);
                    // Zero or a missing field keeps the previous reward.
                    if (mined > 0)
                        reward = double(mined) / 1e8;
                }
            }
            // There is no suspension from here to the signal, so the view never sees a mix of old
            // and new figures.
            m_refreshing = false;
            m_nodeConnected = true;
            m_chainId = chain;
            m_height = height;
            // Once the chain and height are known the status line is built from them, so the label
            // from the fallback path must go.
            m_nodeUserLabel.reset();
            m_lockedBalance = locked;
            // The snapshot wins over the mined total. With 2.5 confirmed for PoW and 0.5 for PoS
            // it shows 3.
            m_verifiedReward = snapshot ? snapshot->powConfirmed + snapshot->posConfirmed : reward;
            m_rewardSnapshot = snapshot;
            m_workReadiness = readiness;
            Q_EMIT changed();
            // The sensors are read only after the signal, so a slow reading does not delay the
            // node's figures.
            const ZarnDeviceHealthTelemetry telemetry = co_await ZarnMobileHybridMiningEngine::readDeviceTelemetry();
            if (!self)
                co_return;
            m_telemetry = telemetry;
            // Active PoW stands in for consent. While it is off the guard refuses PoW, and the
            // profile is PoS only or halt.
            m_energyProfile = ZarnMobileHybridMiningEngine::computeAdaptiveEnergyProfile(m_powActive, m_mode, telemetry);
            Q_EMIT changed();
            co_return;
        }
        const QString account = m_params.walletAddress.trimmed().isEmpty() ? QStringLiteral("zarn-local-user") : m_params.walletAddress.trimmed();
        auto call = callRpc(QStringLiteral("zarn_getWalletParticipationHub"), hubParams(account));
        const std::optional<Json> r = co_await std::move(call);
        if (!self)
            co_return;
        m_refreshing = false;
        // Cleared so that the status line uses the label set below instead of an old chain and
        // height.
        m_chainId.reset();
        m_height.reset();
        if (!r) {
            m_nodeConnected = false;
            m_nodeUserLabel = QStringLiteral("Bağlantı yok (Testnet node çevrimdışı)");
            // Without a reply PoW is shown as off, while the PoS record on this device is kept.
            m_powActive = false;
            m_hashrateHps = 0;
        } else {
            m_nodeConnected = true;
            m_nodeUserLabel = textOr(*r, "node_user_label", QStringLiteral("Bağlı · Testnet Node"));
            // On this path the node's report replaces the local flags, so mining that was not
            // started from this page can appear as active.
            m_powActive = isTrue(*r, "pow_active");
            m_hashrateHps = realOr(*r, "measured_hashrate_hps", 0);
            m_posActive = isTrue(*r, "pos_active");
            m_verifiedReward = realOr(*r, "verified_testnet_rewards_units", 0) / 1e8;
            const auto history = r->find("participation_history");
            // The list is replaced only by an actual array and in the order received; otherwise
            // the local lines remain.
            if (history != r->end() && history->is_array()) {
                m_history.clear();
                for (const Json &line : *history)
                    m_history.append(line.is_string() ? QString::fromStdString(line.get<std::string>()) : QString::fromStdString(line.dump()));
            }
        }
        Q_EMIT changed();
    } catch (...) {
        // A reply of the wrong shape must not leave the refresh control disabled for good.
        if (self) {
            m_refreshing = false;
            Q_EMIT changed();
        }
        // Passed on after the flag is reset, so whoever awaits or runs the refresh still learns of
        // the failure.
        throw;
    }
}

// Reads the sensors, updates the shown profile and then applies the guard to what is running. It
// only ever switches things off; a device that has recovered does not start again by itself.
QCoro::Task<void> ZarnParticipationHubController::pollPeriodicTelemetrySafety()
{
    QPointer<ZarnParticipationHubController> self(this);
    const ZarnDeviceHealthTelemetry telemetry = co_await ZarnMobileHybridMiningEngine::readDeviceTelemetry();
    if (!self)
        co_return;
    const auto profile = ZarnMobileHybridMiningEngine::computeAdaptiveEnergyProfile(m_powActive, m_mode, telemetry);
    m_telemetry = telemetry;
    m_energyProfile = profile;
    // With nothing running there is nothing to stop, so only the shown readings change and the
    // user gets no message.
    if (!m_powActive && !m_posActive) {
        Q_EMIT changed();
        co_return;
    }
    const auto decision = ZarnMobileHybridMiningEngine::evaluateMobileSafetyGuard(m_powActive, m_mode, telemetry);
    // No PoS means that nothing may run, so both are switched off together.
    if (!decision.allowPos) {
        // Remembered before the flag is cleared, because the node needs a stop request only if PoW
        // was on.
        const bool wasMining = m_powActive;
        m_powActive = false;
        m_posActive = false;
        m_hashrateHps = 0;
        pushHistory(zarnTrf(QStringLiteral("Kritik sıcaklık koruması: {0}"), {decision.code}));
        if (wasMining)
            stopNodeMining();
        notify(decision.message);
    } else if (m_powActive && !decision.allowPow) {
        // PoS continues here. When mining at 41 °C in the foreground, outside posPrimary, this
        // branch runs; at 43 °C the one above does.
        m_powActive = false;
        m_hashrateHps = 0;
        pushHistory(zarnTrf(QStringLiteral("PoW otomatik duraklatıldı: {0}"), {decision.code}));
        stopNodeMining();
        notify(decision.message);
    }
    Q_EMIT changed();
}

// The session, the consent, the device and the node are checked in that order, and the start
// request goes out only after all four. The page can disappear during each wait, so no member is
// touched before the test that follows it.
QCoro::Task<void> ZarnParticipationHubController::startPow()
{
    QPointer<ZarnParticipationHubController> self(this);
    const bool allowed = co_await sessionAllows();
    if (!self || !allowed)
        co_return;
    // Without a way to ask there can be no consent, so nothing starts.
    if (!m_params.confirm)
        co_return;
    auto ask = m_params.confirm(QStringLiteral("PoW Madenciliği Açık Onayı"),
                                QStringLiteral("Cihaz işlemcisi yalnızca sizin açık onayınızla PoW iş ispatı için kullanılır.\n"
                                               "Sabit kazanç veya garanti ödül yoktur. İstediğiniz zaman Durdur düğmesiyle kapatabilirsiniz."));
    const bool yes = co_await std::move(ask);
    if (!self || !yes)
        co_return;
    // Read after the dialog closes, so the guard judges the device as it is now and not as it was
    // before the user answered.
    const ZarnDeviceHealthTelemetry telemetry = co_await ZarnMobileHybridMiningEngine::readDeviceTelemetry();
    if (!self)
        co_return;
    // The guard never permits PoW in posPrimary, so an explicit start is judged under the
    // low-power mode instead.
    const ZarnMobileMiningMode mode = m_mode == ZarnMobileMiningMode::posPrimary ? ZarnMobileMiningMode::lowPowerPowOptional : m_mode;
    // Consent is passed as true because the user has just given it in the dialog.
    const auto decision = ZarnMobileHybridMiningEngine::evaluateMobileSafetyGuard(true, mode, telemetry);
    if (!decision.allowPow) {
        m_powActive = false;
        m_hashrateHps = 0;
        pushHistory(zarnTrf(QStringLiteral("PoW güvenlik koruması: {0}"), {decision.code}));
        Q_EMIT changed();
        notify(decision.message);
        co_return;
    }
    const Json handshake = co_await kw6().fetchAuthoritativeHandshake();
    if (!self)
        co_return;
    if (!isTrue(handshake, "connected")) {
        m_nodeConnected = false;
        m_powActive = false;
        m_hashrateHps = 0;
        pushHistory(QStringLiteral("PoW başlatılamadı · Testnet node bağlantısı yok"));
        Q_EMIT changed();
        notify(QStringLiteral("Testnet node bağlantısı yok. Bağlantı olmadan madencilik başlatılmaz."));
        co_return;
    }
    const QString chain = textOr(handshake, "chain_id", QStringLiteral("zarn-testnet-lab-1"));
    const qint64 height = integerOr(handshake, "height", 0);
    // Taken once, so the account sent to the node and the one remembered for the stop are the same
    // even if the wallet changes during the call.
    const QString account = miningAccount();
    auto call = callRpcOutcome(QStringLiteral("zarn_startPowMining"), consentParams(account));
    const RpcOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    const std::optional<Json> &r = outcome.result;
    // Set even if the start failed, since the handshake above proved the connection.
    m_nodeConnected = true;
    // This refusal is told apart by its code, because the remedy is to sign in again, not to pair
    // a manager. It must come before the general case, which would also match.
    if (!r && outcome.errorCode == QLatin1String(kNoPayoutAccountCode)) {
        // The node would pay no one: nothing runs, and the user learns why.
        m_chainId = chain;
        m_height = height;
        m_nodeUserLabel.reset();
        m_powActive = false;
        m_hashrateHps = 0;
        const QString message = zarnTr(QStringLiteral(
            "PoW başlatılmadı: ödülün gideceği adres bu ağda oturumu açık bir hesaba ait değil. Yeniden giriş yapıp tekrar deneyin."));
        pushHistory(message);
        Q_EMIT changed();
        notify(message);
        co_return;
    }
    // All other failures, including a time-out of the start call, end here with the hint to pair a
    // manager.
    if (!r) {
        m_chainId = chain;
        m_height = height;
        m_nodeUserLabel.reset();
        m_powActive = false;
        pushHistory(zarnTrf(QStringLiteral("Testnet bağlı (Blok #{0}) · PoW için Manager QR eşleştirmesi bekleniyor"), {QString::number(height)}));
        Q_EMIT changed();
        notify(zarnTrf(QStringLiteral("Testnet bağlı (Blok #{0}). Harici PoW madenciliği için PoW/PoS Manager QR eşleştirmesini kullanın."),
                       {QString::number(height)}));
        co_return;
    }
    m_powActive = true;
    // Kept for stopPow() and stopNodeMining(), which must name this account even after a wallet
    // change.
    m_minedFor = account;
    // The rate is what the node reports; a reply without it shows 0.
    m_hashrateHps = realOr(*r, "hashes_per_sec", 0);
    pushHistory(zarnTrf(QStringLiteral("Düğüm, açık kullanıcı onayıyla PoW madenciliğini başlattığını bildirdi ({0})"), {hashRateText(m_hashrateHps)}));
    Q_EMIT changed();
    notify(QStringLiteral("Düğüm PoW madenciliğinin başladığını bildirdi; hash gücü düğümün bildirdiği değerdir."));
}

// Needs neither a session check nor a confirmation, so stopping stays possible when starting is
// not. The reply is ignored: the page shows PoW as off whether or not the node answered.
QCoro::Task<void> ZarnParticipationHubController::stopPow()
{
    QPointer<ZarnParticipationHubController> self(this);
    auto call = callRpc(QStringLiteral("zarn_stopPowMining"), stopParams(m_minedFor.isEmpty() ? miningAccount() : m_minedFor));
    const std::optional<Json> ignored = co_await std::move(call);
    Q_UNUSED(ignored);
    if (!self)
        co_return;
    m_powActive = false;
    m_hashrateHps = 0;
    pushHistory(QStringLiteral("PoW madenciliği durduruldu"));
    Q_EMIT changed();
    notify(QStringLiteral("PoW madenciliği durduruldu."));
}

QCoro::Task<void> ZarnParticipationHubController::startPos()
{
    QPointer<ZarnParticipationHubController> self(this);
    const bool allowed = co_await sessionAllows();
    if (!self || !allowed)
        co_return;
    // Amounts are compared as atomic integers to avoid rounding at the limits: 10 coins are
    // 1000000000 and just pass, 9.99 coins are 999000000 and are refused.
    const ZarnAtomicAmountResult amount = ZarnAtomicAmountGuard::parseDecimalToAtomicInt(m_stakeText);
    if (!amount.ok || amount.atomicValue < kMinStakeAtomic) {
        notify(QStringLiteral("PoS katılımı için en az 10 ZARN gereklidir."));
        co_return;
    }
    // The balance arrives as a double and is converted to the same units; a value that cannot be
    // converted counts as not enough.
    const ZarnAtomicAmountResult available = ZarnAtomicAmountGuard::safeDoubleToAtomicInt(m_params.availableBalance);
    if (!available.ok || available.atomicValue < amount.atomicValue) {
        notify(QStringLiteral("Stake miktarı kullanılabilir ZARN bakiyesinden büyük."));
        co_return;
    }
    const double coins = double(amount.atomicValue) / 1e8;
    // As with PoW, no way to ask means no consent.
    if (!m_params.confirm)
        co_return;
    // Nothing reaches a node: the stake is this device's record, not a lock on chain.
    auto ask = m_params.confirm(QStringLiteral("PoS Katılım Onayı"),
                                zarnTrf(QStringLiteral("{0} ZARN bu cihazda PoS katılımı olarak kaydedilecek; zincirde kilitlenmez.\n"
                                                       "Sabit yıllık oran veya garanti getiri sunulmaz; yalnızca doğrulanmış testnet ödülleri geçerlidir."),
                                        {shownCoins2(coins)}));
    const bool yes = co_await std::move(ask);
    if (!self || !yes)
        co_return;
    // Although the stake is not sent, a connected node is required before it is recorded.
    const Json handshake = co_await kw6().fetchAuthoritativeHandshake();
    if (!self)
        co_return;
    if (!isTrue(handshake, "connected")) {
        m_nodeConnected = false;
        pushHistory(QStringLiteral("PoS stake bekliyor · Testnet node bağlantısı yok"));
        Q_EMIT changed();
        notify(QStringLiteral("Testnet node bağlantısı yok. Bağlantı olmadan sahte stake onayı verilmez."));
        co_return;
    }
    m_nodeConnected = true;
    m_chainId = textOr(handshake, "chain_id", QStringLiteral("zarn-testnet-lab-1"));
    m_height = integerOr(handshake, "height", 0);
    m_nodeUserLabel.reset();
    m_posActive = true;
    // Adds to an earlier stake: recording 10 and then 15 gives 25.
    m_stakedAmount += coins;
    pushHistory(zarnTrf(QStringLiteral("PoS katılımı yerel olarak kaydedildi: {0} ZARN"), {shownCoins2(coins)}));
    Q_EMIT changed();
    // The owner gets the amount in the fixed number format, while the history line above uses the
    // active language.
    if (m_params.onParticipationRecorded)
        m_params.onParticipationRecorded(zarnTrf(QStringLiteral("PoS katılımı: {0} ZARN"), {coins2(coins)}), coins);
    notify(QStringLiteral("PoS katılımı kaydedildi."));
}

// Ends the whole record; there is no partial stop. No request is sent, since the stake exists only
// on this device.
QCoro::Task<void> ZarnParticipationHubController::stopPos()
{
    if (!m_posActive || !m_params.confirm)
        co_return;
    QPointer<ZarnParticipationHubController> self(this);
    auto ask = m_params.confirm(QStringLiteral("PoS Katılımını Durdur"),
                                QStringLiteral("Bu cihazdaki PoS katılım kaydınız durdurulacak."));
    const bool yes = co_await std::move(ask);
    if (!self || !yes)
        co_return;
    m_posActive = false;
    m_stakedAmount = 0;
    pushHistory(QStringLiteral("PoS katılımı durduruldu"));
    Q_EMIT changed();
    notify(QStringLiteral("PoS katılımı durduruldu."));
}

// Chain and height are preferred when both are known. Otherwise the stored label is used, and a
// default that fits the connection state when there is none.
QString ZarnParticipationHubController::localizedNodeStatusLabel() const
{
    if (m_nodeConnected && m_chainId && m_height)
        return zarnTrf(QStringLiteral("Bağlı · {0} · Blok #{1}"), {*m_chainId, QString::number(*m_height)});
    if (m_nodeConnected)
        return zarnTr(m_nodeUserLabel.value_or(QStringLiteral("Bağlı · Testnet Node")));
    return zarnTr(m_nodeUserLabel.value_or(QStringLiteral("Bağlantı yok (Çevrimdışı Testnet)")));
}

// Empty until the first reading has arrived and a profile was computed from it.
QString ZarnParticipationHubController::energyLine() const
{
    if (!m_telemetry || !m_energyProfile)
        return {};
    const bool ready = m_workReadiness && m_workReadiness->value("ok", nlohmann::ordered_json(false)) == nlohmann::ordered_json(true);
    // These codes must match the engine's profile table. The last branch takes whatever is left,
    // at present only MOBILE_CHARGING_OPTIMAL, so a new profile needs its own branch.
    const QString &code = m_energyProfile->code;
    QString what;
    if (code == QLatin1String("CRITICAL_THERMAL_HALT"))
        what = zarnTr(QStringLiteral("Cihaz korunuyor: katılım durduruldu."));
    else if (code == QLatin1String("MOBILE_POS_ONLY_SAFE"))
        what = zarnTr(QStringLiteral("Yalnız PoS: madencilik bu koşullarda kapalı."));
    else if (code == QLatin1String("MOBILE_THERMAL_BACKOFF"))
        what = zarnTr(QStringLiteral("Cihaz ısınıyor: madencilik yavaşlatıldı."));
    else if (code == QLatin1String("MOBILE_BATTERY_SAVER_HYBRID"))
        what = zarnTr(QStringLiteral("Pille çalışıyor: madencilik sınırlı."));
    else if (code == QLatin1String("MOBILE_THERMAL_EFFICIENT"))
        what = zarnTr(QStringLiteral("Verimli madencilik."));
    else
        what = zarnTr(QStringLiteral("Şarjda: madencilik tam payında."));
    // What was not read is said so, never shown as the value that stands in for it.
    const auto reading = [](ZarnTelemetrySource source, const QString &value) {
        // Only a measured value is shown as a number.
        switch (source) {
        case ZarnTelemetrySource::measured: return value;
        case ZarnTelemetrySource::absent: return zarnTr(QStringLiteral("ölçülmedi"));
        case ZarnTelemetrySource::unreadable: break;
        }
        return zarnTr(QStringLiteral("okunamadı"));
    };
    const ZarnDeviceHealthTelemetry &t = *m_telemetry;
    return zarnTrf(QStringLiteral("İş şablonu: {0} · Pil: {1} · Sıcaklık: {2} · PoW işlemci payı: {3} · {4}"),
                   {ready ? zarnTr(QStringLiteral("hazır")) : zarnTr(QStringLiteral("eşitleniyor")),
                    reading(t.battery, zarnPercent(t.batteryPercent, 0)),
                    reading(t.temperature, zarnNumber(t.temperatureC, 1) + QStringLiteral(" °C")),
                    zarnPercent(m_energyProfile->powCpuPercent, 0), what});
}

// Speaks only of absent sensors. Unreadable ones need no note here, because the guard refuses on
// them and gives its own message.
QString ZarnParticipationHubController::telemetryNote() const
{
    if (!m_telemetry)
        return {};
    // A value this machine lacks stands in as a desktop on mains at 32 °C: the guard
    // lets it pass, and the user learns that nothing was checked.
    const bool battery = m_telemetry->battery == ZarnTelemetrySource::absent;
    const bool temperature = m_telemetry->temperature == ZarnTelemetrySource::absent;
    if (battery && temperature)
        return zarnTr(QStringLiteral("Bu cihazda pil ve sıcaklık ölçülmedi; koruma bunları denetleyemez, yalnızca işlemci yükünü denetler."));
    if (battery)
        return zarnTr(QStringLiteral("Bu cihazda pil ölçülmedi; koruma cihazın prize takılı olduğunu varsayar."));
    if (temperature)
        return zarnTr(QStringLiteral("Bu cihazda sıcaklık ölçülmedi; koruma sıcaklığı denetleyemez."));
    return {};
}

QString ZarnParticipationHubController::energyCode() const { return m_energyProfile ? m_energyProfile->code : QString(); }

// Without a snapshot the text is the waiting one, the same as when the totals disagree.
QString ZarnParticipationHubController::parityText() const
{
    return m_rewardSnapshot && m_rewardSnapshot->parityZeroDrift ? QStringLiteral("Doğrulandı (0 Sapma)") : QStringLiteral("Test düğümü bekleniyor");
}

// Scales by thousands: 1500 is shown as 1.5 kH/s with two decimals, 2500000 as 2.5 MH/s, and 999
// stays in H/s without decimals.
QString ZarnParticipationHubController::hashRateText(double hps)
{
    if (hps >= 1e6)
        return zarnNumber(hps / 1e6, 2) + QStringLiteral(" MH/s");
    if (hps >= 1e3)
        return zarnNumber(hps / 1e3, 2) + QStringLiteral(" kH/s");
    return zarnNumber(hps, 0) + QStringLiteral(" H/s");
}

// PoW and PoS together, in coins; 0 until a snapshot exists, so 0 does not prove that nothing is
// pending.
double ZarnParticipationHubController::pendingRewards() const
{
    return m_rewardSnapshot ? m_rewardSnapshot->powPending + m_rewardSnapshot->posPending : 0.0;
}

} // namespace zarn
