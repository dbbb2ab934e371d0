/*
 * Lists vault unlock requests fetched from the relay and carries the user's decision back to it.
 * open starts an immediate fetch and a polling loop; close ends the loop, and answers that arrive
 * while closed are dropped. A rejection goes from handleDecision straight to send, while an
 * approval first needs a biometric check or, where biometrics are unavailable, a code given to
 * submitCode. The coroutines can resume after the controller is gone, so they test a QPointer
 * before touching members again. Sequence numbers decide which fetched lists may be shown.
 */
#include "security/trust_approvals_controller.h"

#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/relay/cross_device_account_client.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "trust_config.h"
#include "wallet/vault/biometric_gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarn {

const QString ZarnTrustApprovalsController::kApprovedMessage =
    QString::fromUtf8("Kasa açma isteği onaylandı. İnternet sitesindeki Güvenli Kasa açıldı.");
const QString ZarnTrustApprovalsController::kRejectedMessage = QString::fromUtf8("Kasa açma isteği reddedildi.");
const QString ZarnTrustApprovalsController::kExpiredMessage = QString::fromUtf8("İsteğin süresi dolduğu için onaylanamadı.");
const QString ZarnTrustApprovalsController::kNotDeliveredMessage =
    QString::fromUtf8("Onay sunucuya iletilemedi. Lütfen ağ bağlantınızı kontrol edin.");
const QString ZarnTrustApprovalsController::kNoSecondFactorMessage = QString::fromUtf8(
    "Onay için bu cihazda Authenticator veya biyometrik doğrulama gerekli; istek gönderilmedi.");
const QString ZarnTrustApprovalsController::kBiometricFailedMessage =
    QString::fromUtf8("Biyometrik doğrulama başarısız oldu; onay gönderilmedi.");
const QString ZarnTrustApprovalsController::kBiometricReason =
    QString::fromUtf8("İnternet sitesinden gelen kasa açma isteğini onaylamak için kimliğinizi doğrulayın.");

namespace {

// Only a missing or non-string field gets the fallback; an empty string in the request is returned
// as it is.
QString textField(const nlohmann::ordered_json &request, const char *key, const QString &fallback)
{
    if (!request.is_object())
        return fallback;
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

// A missing key or a non-array gives an empty list, and entries that are not objects are dropped,
// so the stored lists hold only JSON objects.
std::vector<nlohmann::ordered_json> mapsOf(const nlohmann::ordered_json &answer, const char *key)
{
    std::vector<nlohmann::ordered_json> out;
    if (!answer.is_object())
        return out;
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_array())
        return out;
    for (const auto &item : *it)
        if (item.is_object())
            out.push_back(item);
    return out;
}

} // namespace

ZarnTrustApprovalsController::ZarnTrustApprovalsController(QString accountId, QString username,
                                                           ZarnCrossDeviceAccountClient *syncClient, QObject *parent)
    : QObject(parent), m_accountId(std::move(accountId)), m_username(std::move(username))
{
    // The deleter does nothing because the caller keeps ownership. An injected client must
    // therefore outlive the requests still running on it.
    if (syncClient)
        m_client = std::shared_ptr<ZarnCrossDeviceAccountClient>(syncClient, [](ZarnCrossDeviceAccountClient *) {});
}

ZarnTrustApprovalsController::~ZarnTrustApprovalsController() { close(); }

// handleDecision creates a default engine only if none is set by then. Running calls hold their
// own reference, so replacing the engine here does not destroy it under them.
void ZarnTrustApprovalsController::setTotpEngine(std::shared_ptr<ZarnTotpAuthenticatorEngine> engine) { m_totp = std::move(engine); }

void ZarnTrustApprovalsController::setBiometricGate(std::shared_ptr<VaultBiometricGate> gate) { m_biometric = std::move(gate); }

ZarnCrossDeviceAccountClient &ZarnTrustApprovalsController::client()
{
    if (!m_client)
        m_client = std::make_shared<ZarnCrossDeviceAccountClient>();
    return *m_client;
}

void ZarnTrustApprovalsController::open()
{
    if (m_open)
        return;
    m_open = true;
    refresh(false);
    // Each loop gets its own generation. If the page opens (1), closes (2) and opens again (3)
    // during one sleep, the first loop wakes with 1, sees 3 and ends, so two loops never poll side
    // by side.
    pollLoop(QPointer<ZarnTrustApprovalsController>(this), ++m_pollGeneration);
}

void ZarnTrustApprovalsController::close()
{
    m_open = false;
    ++m_pollGeneration;
}

QCoro::Task<void> ZarnTrustApprovalsController::pollLoop(QPointer<ZarnTrustApprovalsController> self, quint64 generation)
{
    // Held locally so that the clock survives the sleep even if the controller does not.
    const std::shared_ptr<Clock> clock = Platform::clockPtr();
    while (self && self->m_open && self->m_pollGeneration == generation) {
        co_await clock->sleep(std::chrono::milliseconds(kPollMs));
        // Checked again because the page may have closed, reopened or been destroyed during the
        // sleep.
        if (!self || !self->m_open || self->m_pollGeneration != generation)
            co_return;
        // Ticks do not wait for each other; the numbering sorts out their answers.
        self->refresh(true);
    }
}

QCoro::Task<void> ZarnTrustApprovalsController::refresh(bool silent)
{
    if (!m_open)
        co_return;
    if (!silent) {
        m_loading = true;
        Q_EMIT changed();
    }
    QPointer<ZarnTrustApprovalsController> self(this);
    // Taken before the request goes out, so answers are ranked by when their fetch began and not
    // by when they arrive.
    const quint64 seq = ++m_fetchSeq;
    client();
    // This copy keeps a client created here alive until the fetch ends, even if the controller is
    // destroyed first.
    const std::shared_ptr<ZarnCrossDeviceAccountClient> relay = m_client;
    Json answer;
    try {
        auto fetch = relay->fetchVaultUnlockRequests(m_accountId, m_username);
        answer = co_await std::move(fetch);
    } catch (...) {
        // A fetch that fails outright leaves the lists and the loading flag as they were.
        co_return;
    }
    if (!self || !self->m_open)
        co_return;
    // Drops answers older than what is shown: if fetch 5 is applied first, a late answer to 4 is
    // ignored. Fetches begun before a decision are dropped too, since they could bring the decided
    // request back as pending.
    if (seq <= m_appliedSeq || seq <= m_decisionMark)
        co_return;
    m_appliedSeq = seq;
    std::vector<Json> pending = mapsOf(answer, "pending");
    std::vector<Json> history = mapsOf(answer, "history");
    // Most polls bring the same lists: saying nothing then keeps the screen as it is.
    const bool same = !m_loading && pending == m_pending && history == m_history;
    m_pending = std::move(pending);
    m_history = std::move(history);
    m_loading = false;
    if (!same)
        Q_EMIT changed();
}

void ZarnTrustApprovalsController::finishWithError(const QString &message)
{
    // Ends a decision that failed before anything was sent; clearing the busy flag lets the user
    // try again.
    m_busy = false;
    m_codeRequestId.reset();
    m_resultMessage = message;
    m_resultIsError = true;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnTrustApprovalsController::handleDecision(Json request, bool approve)
{
    const QString id = requestId(request);
    // One decision runs at a time. The flag is set before the first suspension, so a second tap
    // finds it already set.
    if (m_busy || id.isEmpty())
        co_return;
    m_busy = true;
    m_resultMessage.reset();
    m_resultIsError = false;
    // Fetches already under way carry numbers up to this mark, and refresh will discard their
    // answers.
    m_decisionMark = m_fetchSeq;
    Q_EMIT changed();
    if (!approve) {
        // A rejection needs no second factor, so it is sent as not verified.
        co_await send(id, false, false);
        co_return;
    }

    QPointer<ZarnTrustApprovalsController> self(this);
    if (!m_biometric)
        m_biometric = std::make_shared<VaultBiometricGate>();
    if (!m_totp)
        m_totp = std::make_shared<ZarnTotpAuthenticatorEngine>();
    // Local references keep the gate and the engine alive across the waits below.
    const std::shared_ptr<VaultBiometricGate> gate = m_biometric;
    const std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = m_totp;

    auto availableTask = gate->isBiometricAvailable();
    const bool biometric = co_await std::move(availableTask);
    if (!self)
        co_return;
    if (biometric) {
        auto promptTask = gate->authenticate(VaultBiometricPurpose::securityAction, zarnTr(kBiometricReason));
        const VaultBiometricResult check = co_await std::move(promptTask);
        if (!self || !m_open)
            co_return; // closed during the prompt: nothing is sent
        // A failed prompt ends the approval; it does not fall back to an authenticator code.
        if (!check.verified) {
            finishWithError(kBiometricFailedMessage);
            co_return;
        }
        co_await send(id, true, true);
        co_return;
    }
    bool enrolled = false;
    try {
        auto enrolledTask = totp->isEnrolledAndConfirmed(m_accountId);
        enrolled = co_await std::move(enrolledTask);
    } catch (...) {
        // An engine that throws counts as not enrolled, so the approval is refused rather than
        // sent without a second factor.
        enrolled = false;
    }
    if (!self)
        co_return;
    if (!enrolled) {
        finishWithError(kNoSecondFactorMessage);
        co_return;
    }
    // The busy flag stays set while the code is awaited, so no other decision can start.
    // submitCode picks up from this id.
    m_codeRequestId = id;
    Q_EMIT changed();
    Q_EMIT codeRequested(id);
}

QCoro::Task<void> ZarnTrustApprovalsController::submitCode(QString code)
{
    // Ignores a code nobody asked for, and a second one while the first is still being checked.
    if (!m_codeRequestId || m_verifyingCode)
        co_return;
    QPointer<ZarnTrustApprovalsController> self(this);
    // Already filled in by handleDecision, which sets the engine before it sets the request id.
    const std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = m_totp;
    m_verifyingCode = true;
    ZarnTotpVerifyResult check;
    try {
        auto verifyTask = totp->verifyCode(m_accountId, code);
        check = co_await std::move(verifyTask);
    } catch (...) {
        check.ok = false;
        check.message = kNotDeliveredMessage;
    }
    if (!self)
        co_return;
    m_verifyingCode = false;
    if (!m_codeRequestId)
        co_return; // cancelled meanwhile
    if (!check.ok) {
        finishWithError(check.message);
        co_return;
    }
    // Copied out first, because the reset destroys the stored id.
    const QString id = *m_codeRequestId;
    m_codeRequestId.reset();
    co_await send(id, true, true);
}

void ZarnTrustApprovalsController::cancelCode()
{
    if (!m_codeRequestId)
        return;
    m_codeRequestId.reset();
    if (!m_verifyingCode)
        m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnTrustApprovalsController::send(QString id, bool approve, bool verified)
{
    QPointer<ZarnTrustApprovalsController> self(this);
    client();
    const std::shared_ptr<ZarnCrossDeviceAccountClient> relay = m_client;
    // Stays empty when the relay call throws, which is later reported as not delivered.
    std::optional<Json> answer;
    try {
        auto respond = relay->respondToVaultUnlockRequest(m_accountId, approve, id, verified);
        answer = co_await std::move(respond);
    } catch (...) {
        answer.reset();
    }
    if (!self || !self->m_open)
        co_return;
    // Moves the mark past polls begun while the answer was on its way. With a mark of 7 and polls
    // 8 and 9 sent meanwhile, it becomes 9, and the refresh at the end runs as 10 and is accepted.
    m_decisionMark = m_fetchSeq;
    m_busy = false;
    // Only a JSON true counts as success; 1 or "true" does not.
    const bool ok = answer && answer->is_object() && answer->contains("ok") && (*answer)["ok"] == true;
    if (ok) {
        m_resultMessage = approve ? kApprovedMessage : kRejectedMessage;
        m_resultIsError = false;
    } else {
        // Expiry has its own message; other refusals share the not-delivered one.
        const bool expired = answer && answer->is_object() && answer->contains("error_code")
                             && (*answer)["error_code"] == "VAULT_UNLOCK_REQUEST_EXPIRED";
        m_resultMessage = expired ? kExpiredMessage : kNotDeliveredMessage;
        m_resultIsError = true;
    }
    Q_EMIT changed();
    // Silent, so the loading flag stays untouched while the lists catch up with the decision. No
    // member is used after this wait.
    co_await refresh(true);
}

QString ZarnTrustApprovalsController::requestId(const Json &request)
{
    if (!request.is_object())
        return {};
    const auto it = request.find("requestId");
    if (it == request.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Numbers and booleans become their JSON text, so 42 gives "42". Other types give an empty id,
    // which handleDecision refuses.
    if (it->is_number() || it->is_boolean())
        return QString::fromStdString(it->dump());
    return {};
}

QString ZarnTrustApprovalsController::scope(const Json &request)
{
    return textField(request, "scope", QStringLiteral("SECURE_VAULT_UNLOCK"));
}

QString ZarnTrustApprovalsController::status(const Json &request) { return textField(request, "status", QString()); }

QString ZarnTrustApprovalsController::origin(const Json &request)
{
    return textField(request, "origin", QString::fromUtf8(build::kTrustDefaultOrigin));
}

QString ZarnTrustApprovalsController::deviceLabel(const Json &request)
{
    return textField(request, "deviceLabel", QStringLiteral("ZARN Web"));
}

QString ZarnTrustApprovalsController::operationSummary(const Json &request)
{
    return textField(request, "operationSummary", QString()).trimmed();
}

qint64 ZarnTrustApprovalsController::remainingSeconds(const Json &request)
{
    if (!request.is_object())
        return 0;
    const auto it = request.find("remainingSeconds");
    if (it == request.end() || !it->is_number())
        return 0;
    // An unsigned value above the qint64 maximum is capped there, since converting it directly
    // could turn it negative.
    if (it->is_number_integer())
        return it->is_number_unsigned() ? qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<qint64>::max()))
                                        : it->get<qint64>();
    // Fractions are cut toward zero: 12.9 gives 12, and -0.5 gives 0.
    const double v = std::trunc(it->get<double>());
    if (!std::isfinite(v))
        return 0;
    // Just below 2^63, about 9.22e18, so the cast stays in range: 1e300 becomes 9.0e18 instead of
    // undefined behaviour.
    constexpr double kLimit = 9.0e18;
    return qint64(std::clamp(v, -kLimit, kLimit));
}

QString ZarnTrustApprovalsController::statusLabel(const QString &status)
{
    if (status == QLatin1String("PENDING_MOBILE_APPROVAL"))
        return QStringLiteral("Bekliyor");
    if (status == QLatin1String("APPROVED"))
        return QString::fromUtf8("Onaylandı");
    if (status == QLatin1String("REJECTED"))
        return QStringLiteral("Reddedildi");
    if (status == QLatin1String("EXPIRED"))
        return QString::fromUtf8("Süresi Doldu");
    // An unknown status is shown as received. The comparison is case-sensitive, unlike the one for
    // scopes.
    return status;
}

QString ZarnTrustApprovalsController::scopeLabel(const QString &scope)
{
    const QString s = scope.toUpper();
    if (s == QLatin1String("WEB_LOGIN"))
        return QString::fromUtf8("Web Giriş İsteği");
    if (s == QLatin1String("COIN_TRANSFER"))
        return QString::fromUtf8("Coin Transfer Onayı");
    if (s == QLatin1String("FINANCIAL_TX"))
        return QString::fromUtf8("Finansal İşlem Onayı");
    // The default for any other scope, which matches the vault scope that scope() assumes when the
    // field is missing.
    return QString::fromUtf8("Güvenli Kasa Açma İsteği");
}

QString ZarnTrustApprovalsController::scopeIcon(const QString &scope)
{
    // Uses the same upper-casing and the same cases as scopeLabel; a new scope needs an entry in
    // both, or its label and icon will disagree.
    const QString s = scope.toUpper();
    if (s == QLatin1String("WEB_LOGIN"))
        return QStringLiteral("laptop");
    if (s == QLatin1String("COIN_TRANSFER"))
        return QStringLiteral("send");
    if (s == QLatin1String("FINANCIAL_TX"))
        return QStringLiteral("swap_horiz");
    return QStringLiteral("lock_open");
}

} // namespace zarn
