/*
 * Keeps this device's relay session and asks the relay whether it still holds before an action
 * goes ahead. The session coroutines first restore the stored state, then post through
 * _postToRelay. A refused result leaves the session in place; a revocation drops its tokens and
 * blocks biometric unlock for the account until establishAfterPasswordAndTotp succeeds. State can
 * change at any co_await, so the session id is copied before a request and compared afterwards.
 * Changes made before the restore succeeded are flagged, so that older stored values do not
 * overwrite them.
 */
#include "accounts/session/single_device_session_guard.h"

#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "accounts/relay/relay_json.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "frame/seams/server_reachability.h"
#include "frame/tasks/async_errors.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "platform/bounded_json.h"

#include <QUrl>

#include <algorithm>

namespace zarn {

using Json = ZarnSingleDeviceSessionGuard::Json;
using Result = ZarnSingleDeviceSessionCheckResult;

namespace {

using relay_json::isTrue;
using relay_json::qs;
using relay_json::ss;
using relay_json::textArray;
using relay_json::textOf;

// These limits apply to one address at a time, since _postToRelay sets them anew for each request.
// Three silent addresses can hold up an establish call for about 24 s.
constexpr std::chrono::milliseconds kEstablishLimit(8000);
constexpr std::chrono::milliseconds kValidateLimit(4000);
constexpr std::chrono::milliseconds kRefreshLimit(4000);

// Accepts JSON numbers only, so the text "7" gives nullopt. Fractions are cut off: 3.9 becomes 3.
std::optional<qint64> integerOf(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number())
        return std::nullopt;
    return it->is_number_float() ? qint64(it->get<double>()) : it->get<qint64>();
}

// These statuses speak of the server's condition, not of the session. Callers refuse the action
// but keep the session; otherwise a relay outage would sign the user out.
bool isTransient(int status) { return status >= 500 || status == 429 || status == 408; }

// An unset field is stored as JSON null. The restore takes strings only, so null comes back as
// unset.
Json nullable(const std::optional<QString> &v) { return v ? Json(ss(*v)) : Json(nullptr); }

// Blank credentials are left out instead of being sent empty. The verifier is trimmed only for the
// blank test and sent unchanged, while the TOTP code is sent trimmed.
Json establishBody(const QString &key, const QString &deviceId, const QString &label, const QString &platform,
                   const std::optional<QString> &verifier, const std::optional<QString> &totp)
{
    Json body = Json::object();
    body["accountId"] = ss(key);
    body["deviceId"] = ss(deviceId);
    body["deviceLabel"] = ss(label);
    body["platform"] = ss(platform);
    if (verifier && !verifier->trimmed().isEmpty())
        body["passwordVerifierB64"] = ss(*verifier);
    if (totp && !totp->trimmed().isEmpty())
        body["totpCode"] = ss(totp->trimmed());
    return body;
}

// The token is a parameter because validateOnce calls this twice, the second time with the token
// obtained by a refresh.
Json validateBody(const QString &key, const QString &sessionId, const QString &token, const QString &deviceId, ZarnSingleDeviceAction action)
{
    Json body = Json::object();
    body["accountId"] = ss(key);
    body["sessionId"] = ss(sessionId);
    body["accessToken"] = ss(token);
    body["deviceId"] = ss(deviceId);
    body["action"] = ss(singleDeviceActionWireName(action));
    return body;
}

Json refreshBody(const QString &key, const QString &sessionId, const QString &refreshToken, const QString &deviceId)
{
    Json body = Json::object();
    body["accountId"] = ss(key);
    body["sessionId"] = ss(sessionId);
    body["refreshToken"] = ss(refreshToken);
    body["deviceId"] = ss(deviceId);
    return body;
}

// Parsed reply body: nullopt when it is not JSON at all.
std::optional<Json> parseBody(const QByteArray &body)
{
    Json doc = parseBoundedJson<Json>(body);
    // Any valid JSON passes, even an array or a number. Callers test is_object() themselves, which
    // lets validation and refresh report an invalid response separately from unreadable text.
    if (doc.is_discarded())
        return std::nullopt;
    return doc;
}

} // namespace

// These strings are part of the relay's protocol and must not follow a renaming of the
// enumerators. The switch has no default, so a compiler can warn about an enumerator without a
// name.
QString singleDeviceActionWireName(ZarnSingleDeviceAction action)
{
    switch (action) {
    case ZarnSingleDeviceAction::heartbeat: return QStringLiteral("HEARTBEAT");
    case ZarnSingleDeviceAction::sendFunds: return QStringLiteral("SEND_FUNDS");
    case ZarnSingleDeviceAction::dexTrade: return QStringLiteral("DEX_TRADE");
    case ZarnSingleDeviceAction::accountManagement: return QStringLiteral("ACCOUNT_MANAGEMENT");
    case ZarnSingleDeviceAction::biometricUnlock: return QStringLiteral("BIOMETRIC_UNLOCK");
    }
    return QStringLiteral("HEARTBEAT");
}

// Created on first use; callers of shared() work on the same session, device id and restore state.
ZarnSingleDeviceSessionGuard &ZarnSingleDeviceSessionGuard::shared()
{
    static ZarnSingleDeviceSessionGuard guard;
    return guard;
}

ZarnSingleDeviceSessionGuard::ZarnSingleDeviceSessionGuard(SecureKeyValueStore store, ZarnMtlsSecurityAdapter *gate,
                                                           ZarnCrossDeviceAccountClient *client)
    : m_store(std::move(store)), m_gate(gate), m_client(client)
{
    // Twelve bytes give 24 hex digits after the platform word. The id is provisional: the restore
    // replaces it with a stored one, unless a session was opened under it first.
    const QByteArray random = Platform::random().bytes(12);
    m_deviceId = QStringLiteral("dev_") + platformWord() + QLatin1Char('_') + QString::fromLatin1(random.toHex());
}

// A null pointer given to the constructor selects the shared adapter, looked up at the time of
// use. client() works the same way.
ZarnMtlsSecurityAdapter &ZarnSingleDeviceSessionGuard::gate() const { return m_gate ? *m_gate : ZarnMtlsSecurityAdapter::shared(); }

ZarnCrossDeviceAccountClient &ZarnSingleDeviceSessionGuard::client() const
{
    return m_client ? *m_client : ZarnCrossDeviceAccountClient::shared();
}

QString ZarnSingleDeviceSessionGuard::platformWord() const { return RelayConfiguration::current().platformWord; }

QString ZarnSingleDeviceSessionGuard::deviceLabel() const { return QStringLiteral("ZARN-") + platformWord().toUpper(); }

// validateOnce dereferences these three fields without testing them, so its callers must check
// this first. The refresh token is not required: without one a session can be validated but not
// refreshed.
bool ZarnSingleDeviceSessionGuard::hasStoredSession() const
{
    return m_accountId && !m_accountId->isEmpty() && m_sessionId && !m_sessionId->isEmpty() && m_accessToken && !m_accessToken->isEmpty();
}

// Lists the addresses in the order they are tried: the one that last answered, the client's
// candidates, then the loopback relay. Entries are trimmed and lose one closing slash before
// comparison, so the same base with and without it is tried once. An empty last address drops out
// here.
QStringList ZarnSingleDeviceSessionGuard::_candidateBaseUrls() const
{
    QStringList raw{m_lastAnsweredBase};
    raw << client().candidateBaseUrls();
    raw << RelayConfiguration::current().loopbackRelayUrl;
    QStringList out;
    for (const QString &entry : raw) {
        QString t = entry.trimmed();
        if (t.endsWith(QLatin1Char('/')))
            t.chop(1);
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// Posts to one address after another and returns the first HTTP answer, whatever its status;
// judging the status is left to the caller. On nullopt, a filled m_lastRefusalCode says that an
// address was refused locally, and an empty one that no address was refused that way.
QCoro::Task<std::optional<ZarnSingleDeviceSessionGuard::RelayAnswer>> ZarnSingleDeviceSessionGuard::_postToRelay(QString path, Json body,
                                                                                                                  std::chrono::milliseconds limit)
{
    // Cleared at the start so that a caller cannot mistake the refusal of an earlier request for
    // its own.
    m_lastRefusalCode.clear();
    m_lastRefusalMessage.clear();
    const QByteArray text = QByteArray::fromStdString(body.dump());
    bool attempted = false;
    for (const QString &base : _candidateBaseUrls()) {
        const QUrl url(base + path);
        if (!url.isValid())
            continue;
        // Asked before a transport is created, so nothing is sent to a refused address. The loop
        // then goes on to the next one, keeping the latest refusal for the caller.
        const auto verdict = gate().authorizeEndpoint(url);
        if (!verdict.allowed()) {
            m_lastRefusalCode = verdict.code();
            m_lastRefusalMessage = verdict.message();
            continue;
        }
        // Tokens, verifiers and TOTP codes go only over TLS or to this machine.
        if (ZarnCrossDeviceAccountClient::isCleartextToRemote(url)) {
            m_lastRefusalCode = relayTokenTransmissionForbidden().code();
            m_lastRefusalMessage = relayTokenTransmissionForbidden().message();
            continue;
        }
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
        request.body = text;
        request.timeouts = HttpTimeouts::whole(limit);
        auto transport = gate().createEffectiveHttpClient();
        // Set only when a request is really sent. If every address is refused locally, the server
        // is not reported as unreachable.
        attempted = true;
        HttpResponse response = co_await transport->send(std::move(request));
        if (!response.transportOk())
            continue;
        // Puts this address first for the next request. Refusals noted for earlier addresses no
        // longer matter once one has answered, so they are wiped.
        m_lastAnsweredBase = base;
        m_lastRefusalCode.clear();
        m_lastRefusalMessage.clear();
        ZarnServerReachability::instance().report(true);
        co_return RelayAnswer{response.status, std::move(response.body)};
    }
    if (attempted)
        ZarnServerReachability::instance().report(false);
    co_return std::nullopt;
}

Json ZarnSingleDeviceSessionGuard::stateJson() const
{
    // A QSet has no fixed order; sorting gives the same text for the same set of accounts.
    QStringList blocked(m_biometricBlocked.begin(), m_biometricBlocked.end());
    std::sort(blocked.begin(), blocked.end());
    Json o = Json::object();
    o["deviceId"] = ss(m_deviceId);
    o["accountId"] = nullable(m_accountId);
    o["sessionId"] = nullable(m_sessionId);
    o["accessToken"] = nullable(m_accessToken);
    o["refreshToken"] = nullable(m_refreshToken);
    o["sessionEpoch"] = m_sessionEpoch;
    o["lastRevocationNotice"] = nullable(m_lastRevocationNotice);
    o["biometricBlocked"] = textArray(blocked);
    return o;
}

// Loads the stored state once. After a success, or while another call is still loading, it returns
// at once; after a failure the next call tries again. A call that arrives during loading does not
// wait, so a session may be opened before the stored one is read. The flags set by
// noteBeforeRestore keep such newer values.
QCoro::Task<void> ZarnSingleDeviceSessionGuard::restorePersistedState()
{
    if (m_restore == Restore::Succeeded || m_restore == Restore::Running)
        co_return;
    m_restore = Restore::Running;
    try {
        QString persistedId = (co_await m_store.read(QString::fromLatin1(kDeviceIdKey))).value_or(QString()).trimmed();
        // A session opened meanwhile is bound to the id it was opened with.
        if (!persistedId.isEmpty() && !m_sessionSetBeforeRestore)
            m_deviceId = persistedId;
        const auto stateText = co_await m_store.read(QString::fromLatin1(kSessionStateKey));
        if (stateText && !stateText->trimmed().isEmpty()) {
            const Json doc = parseBoundedJson<Json>(stateText->toStdString());
            // Text that is no JSON stays unreadable whatever we retry; it is replaced by the next persist.
            if (doc.is_object()) {
                const QString storedDevice = textOf(doc, "deviceId").trimmed();
                // The separate id record takes precedence, and the id inside the session record
                // serves only when that one is empty. The is_string() test is needed because
                // textOf would turn a number such as 42 into the text "42".
                if (!storedDevice.isEmpty() && doc.at("deviceId").is_string() && persistedId.isEmpty() && !m_sessionSetBeforeRestore) {
                    m_deviceId = storedDevice;
                    // Copies the recovered id to its own key. Updating persistedId as well keeps
                    // the later check for an empty id from writing it a second time.
                    co_await m_store.write(QString::fromLatin1(kDeviceIdKey), m_deviceId);
                    persistedId = m_deviceId;
                }
                if (!m_sessionSetBeforeRestore) {
                    // Fills only fields that are still unset, and only from JSON strings, so a
                    // null or a number leaves the field unset.
                    auto take = [&](const char *key, std::optional<QString> &field) {
                        const auto it = doc.find(key);
                        if (!field && it != doc.end() && it->is_string())
                            field = qs(it->get<std::string>()).trimmed();
                    };
                    take("accountId", m_accountId);
                    take("sessionId", m_sessionId);
                    take("accessToken", m_accessToken);
                    take("refreshToken", m_refreshToken);
                    if (const auto epoch = integerOf(doc, "sessionEpoch"); epoch && !m_epochSetBeforeRestore)
                        m_sessionEpoch = *epoch;
                }
                if (const auto it = doc.find("lastRevocationNotice"); it != doc.end() && it->is_string() && !m_noticeSetBeforeRestore)
                    m_lastRevocationNotice = qs(it->get<std::string>());
                if (const auto it = doc.find("biometricBlocked"); it != doc.end() && it->is_array()) {
                    for (const auto &item : *it) {
                        // Stored names are normalised again, so they match the keys that later
                        // lookups use. They are merged into the set, except for accounts touched
                        // since the start: one just unblocked by a new sign-in must not be blocked
                        // again by the older record.
                        const QString key = ZarnCrossDeviceAccountClient::normalizeUsername(item.is_string() ? qs(item.get<std::string>()) : qs(item.dump()));
                        if (!key.isEmpty() && !m_blockTouchedBeforeRestore.contains(key))
                            m_biometricBlocked.insert(key);
                    }
                }
            }
        }
        // Nothing was stored, so the generated id becomes the lasting one. A failed write here
        // counts as a failed restore, and the next call repeats it.
        if (persistedId.isEmpty())
            co_await m_store.write(QString::fromLatin1(kDeviceIdKey), m_deviceId);
        m_restore = Restore::Succeeded;
    } catch (...) {
        // A transient store failure: the next call tries again, and nothing is
        // written over the stored id and session before a read succeeded.
        m_restore = Restore::Failed;
        co_return;
    }
    // A save asked for during loading was put off by _persistState; it runs now, with stored and
    // newer values merged.
    if (m_persistPending) {
        m_persistPending = false;
        co_await _persistState();
    }
}

QCoro::Task<void> ZarnSingleDeviceSessionGuard::_persistState()
{
    // Until the stored state has been read, a save is only noted. Writing now would replace the
    // stored id and session with the provisional ones.
    if (m_restore != Restore::Succeeded) {
        m_persistPending = true;
        co_return;
    }
    try {
        // Both texts are made before the first co_await, so the two records describe the same
        // moment even if the state changes during a write.
        const QString id = m_deviceId;
        const QString state = qs(stateJson().dump());
        co_await m_store.write(QString::fromLatin1(kDeviceIdKey), id);
        co_await m_store.write(QString::fromLatin1(kSessionStateKey), state);
    } catch (...) {
        // Store errors never surface from the guard.
    }
}

// Records which parts were changed before the restore succeeded. Flags are only ever raised, so
// several calls add up, and after a success the call does nothing. Code that changes one of these
// fields has to call it before it next suspends, or a running restore could overwrite the change.
void ZarnSingleDeviceSessionGuard::noteBeforeRestore(bool session, bool epoch, bool notice, const QString &blockKey)
{
    if (m_restore == Restore::Succeeded)
        return;
    m_sessionSetBeforeRestore = m_sessionSetBeforeRestore || session;
    m_epochSetBeforeRestore = m_epochSetBeforeRestore || epoch;
    m_noticeSetBeforeRestore = m_noticeSetBeforeRestore || notice;
    if (!blockKey.isEmpty())
        m_blockTouchedBeforeRestore.insert(blockKey);
}

// Ends the session in memory at once; the write to the store runs detached, so the caller need not
// await it. m_accountId stays, but without the session id and access token hasStoredSession() is
// false. The biometric block covers this account only.
void ZarnSingleDeviceSessionGuard::_revokeLocalSessionOnly(const QString &accountKey, const QString &notice)
{
    m_sessionId.reset();
    m_accessToken.reset();
    m_refreshToken.reset();
    m_lastRevocationNotice = notice;
    const QString key = ZarnCrossDeviceAccountClient::normalizeUsername(accountKey);
    if (!key.isEmpty())
        m_biometricBlocked.insert(key);
    noteBeforeRestore(true, false, true, key);
    zarnStartDetached(_persistState(), QStringLiteral("session guard persist"));
}

QCoro::Task<Result> ZarnSingleDeviceSessionGuard::establishAfterPasswordAndTotp(QString accountKey, std::optional<QString> passwordVerifierB64,
                                                                                std::optional<QString> totpCode)
{
    co_await restorePersistedState();
    const QString key = ZarnCrossDeviceAccountClient::normalizeUsername(accountKey);
    if (key.isEmpty())
        co_return Result::refused(QStringLiteral("ACCOUNT_ID_REQUIRED"));
    const auto answer = co_await _postToRelay(QStringLiteral("/api/v1/session/establish"),
                                              establishBody(key, m_deviceId, deviceLabel(), platformWord(), passwordVerifierB64, totpCode),
                                              kEstablishLimit);
    // A refusal made on this device is passed on with its own code and message, so it is not taken
    // for a relay that failed to answer.
    if (!answer)
        co_return m_lastRefusalCode.isEmpty() ? Result::refused(QStringLiteral("SESSION_SERVER_UNREACHABLE"))
                                              : Result::refused(m_lastRefusalCode, m_lastRefusalMessage);
    const auto doc = parseBody(answer->body);
    if (!doc || !doc->is_object())
        co_return Result::refused(QStringLiteral("SESSION_SERVER_UNREACHABLE"));
    // Both the status and a real "ok": true are needed. Any other object leaves the present
    // session untouched and passes on the relay's error code, if it gave one.
    if (answer->status == 200 && isTrue(*doc, "ok")) {
        // Nothing suspends from here to noteBeforeRestore, so another coroutine on this thread
        // cannot see half of the new session, and a running restore finds the flags already set.
        m_accountId = key;
        m_sessionId = textOf(*doc, "sessionId");
        m_accessToken = textOf(*doc, "accessToken");
        m_refreshToken = textOf(*doc, "refreshToken");
        m_sessionEpoch = integerOf(*doc, "sessionEpoch").value_or(1);
        m_lastRevocationNotice.reset();
        // A successful sign-in is what lifts the biometric block. The key also goes to
        // noteBeforeRestore, so that the stored list does not bring the block back.
        m_biometricBlocked.remove(key);
        noteBeforeRestore(true, true, true, key);
        co_await _persistState();
        co_return Result::confirmed(QStringLiteral("SINGLE_DEVICE_SESSION_ESTABLISHED"), m_sessionEpoch);
    }
    const QString code = textOf(*doc, "errorCode");
    co_return Result::refused(code.isEmpty() ? QStringLiteral("SESSION_ESTABLISH_REJECTED") : code, textOf(*doc, "message"));
}

// The account is optional here: without one, the stored session is checked whoever is acting. A
// given account must normalise to the stored one, or the call is refused without asking the relay.
QCoro::Task<Result> ZarnSingleDeviceSessionGuard::validateAction(ZarnSingleDeviceAction action, std::optional<QString> actingAccountKey)
{
    co_await restorePersistedState();
    if (!hasStoredSession())
        co_return Result::refused(QStringLiteral("NO_ACTIVE_SESSION"));
    if (actingAccountKey && ZarnCrossDeviceAccountClient::normalizeUsername(*actingAccountKey) != *m_accountId)
        co_return Result::refused(QStringLiteral("NO_ACTIVE_SESSION"));
    co_return co_await validateOnce(action);
}

// Asks the relay about the stored session; hasStoredSession() must be true on entry. Exceptions
// are turned into a refusal, so callers only have to look at the result.
QCoro::Task<Result> ZarnSingleDeviceSessionGuard::validateOnce(ZarnSingleDeviceAction action)
{
    try {
        // Copies, because the members may change while the request is under way. They name the
        // session that the answer belongs to.
        const QString key = *m_accountId;
        const QString sessionId = *m_sessionId;
        const auto answer = co_await _postToRelay(QStringLiteral("/api/v1/session/validate"),
                                                  validateBody(key, sessionId, *m_accessToken, m_deviceId, action), kValidateLimit);
        if (!answer)
            co_return m_lastRefusalCode.isEmpty() ? Result::refused(QStringLiteral("SESSION_VALIDATION_NETWORK_ERROR"))
                                                  : Result::refused(m_lastRefusalCode, m_lastRefusalMessage);
        const int status = answer->status;
        // Tested before the body is parsed, so a 503 with an HTML page is reported as
        // SESSION_VALIDATION_TRANSIENT_HTTP_503 and not as a network error.
        if (isTransient(status))
            co_return Result::refused(QStringLiteral("SESSION_VALIDATION_TRANSIENT_HTTP_") + QString::number(status));
        const auto doc = parseBody(answer->body);
        if (!doc)
            co_return Result::refused(QStringLiteral("SESSION_VALIDATION_NETWORK_ERROR"));
        if (!doc->is_object())
            co_return Result::refused(QStringLiteral("SESSION_VALIDATION_INVALID_RESPONSE"));
        if (status == 200 && isTrue(*doc, "active"))
            co_return Result::confirmed(QStringLiteral("SESSION_ACTIVE"), integerOf(*doc, "sessionEpoch").value_or(m_sessionEpoch));
        if (status == 401 || status == 403) {
            const QString code = textOf(*doc, "code");
            // A 401 or 403 may only mean that the access token has run out, so one refresh is
            // tried. When the reply itself says that the session was revoked, a refresh is
            // pointless and is skipped.
            if (!isTrue(*doc, "revoked") && code != QLatin1String("SESSION_REVOKED_BY_NEW_DEVICE") && m_refreshToken && !m_refreshToken->isEmpty()) {
                const Result refreshed = co_await refreshAccessToken();
                // The refresh suspends too, so another sign-in may have replaced the session;
                // repeating the check would then mix two sessions. hasStoredSession() also catches
                // a refresh reply without an access token, which is stored as empty text.
                if (refreshed.mayProceed() && hasStoredSession() && *m_sessionId == sessionId) {
                    const auto again = co_await _postToRelay(QStringLiteral("/api/v1/session/validate"),
                                                             validateBody(key, sessionId, *m_accessToken, m_deviceId, action), kValidateLimit);
                    if (again && again->status == 200) {
                        const auto second = parseBody(again->body);
                        if (second && second->is_object() && isTrue(*second, "active"))
                            co_return Result::confirmed(QStringLiteral("SESSION_ACTIVE"),
                                                        integerOf(*second, "sessionEpoch").value_or(m_sessionEpoch));
                    }
                }
            }
            QString notice = textOf(*doc, "securityNotice");
            if (notice.isEmpty())
                notice = QStringLiteral("Hesabınıza başka bir cihazdan giriş yapıldığı için bu cihazdaki oturumunuz güvenlik nedeniyle sonlandırıldı.");
            // A session opened while this check ran is not the one the relay refused.
            if (!m_sessionId || *m_sessionId == sessionId)
                _revokeLocalSessionOnly(key, notice);
            co_return Result::revokedResult(code.isEmpty() ? QStringLiteral("SESSION_REVOKED_BY_NEW_DEVICE") : code, notice);
        }
        // Reached for other statuses and for a 200 without "active": true, which gives
        // SESSION_VALIDATION_HTTP_200 when the reply has no code. The session is kept.
        const QString code = textOf(*doc, "code");
        co_return Result::refused(code.isEmpty() ? QStringLiteral("SESSION_VALIDATION_HTTP_") + QString::number(status) : code);
    } catch (...) {
    }
    co_return Result::refused(QStringLiteral("SESSION_VALIDATION_NETWORK_ERROR"));
}

// Stricter entry than validateAction: the acting account must be given and must match, and the
// refusal carries a message for the user. The check itself is the same validateOnce.
QCoro::Task<Result> ZarnSingleDeviceSessionGuard::requireActiveSessionFailClosed(ZarnSingleDeviceAction action, QString actingAccountKey)
{
    co_await restorePersistedState();
    if (!hasStoredSession() || ZarnCrossDeviceAccountClient::normalizeUsername(actingAccountKey) != *m_accountId)
        co_return Result::refused(QStringLiteral("NO_ACTIVE_SESSION_FAIL_CLOSED"),
                                  QStringLiteral("Sunucu doğrulamalı aktif oturum bulunamadı; finansal işlem güvenlik nedeniyle engellendi "
                                                 "(Fail-Closed). Lütfen şifre ve TOTP ile yeniden giriş yapın."));
    co_return co_await validateOnce(action);
}

QCoro::Task<Result> ZarnSingleDeviceSessionGuard::refreshAccessToken()
{
    co_await restorePersistedState();
    // The access token is not required, so a session that lost only that one can still obtain
    // another.
    if (!m_accountId || m_accountId->isEmpty() || !m_sessionId || m_sessionId->isEmpty() || !m_refreshToken || m_refreshToken->isEmpty())
        co_return Result::refused(QStringLiteral("NO_ACTIVE_SESSION"));
    try {
        const QString key = *m_accountId;
        const QString sessionId = *m_sessionId;
        const auto answer = co_await _postToRelay(QStringLiteral("/api/v1/session/refresh"),
                                                  refreshBody(key, sessionId, *m_refreshToken, m_deviceId), kRefreshLimit);
        if (!answer)
            co_return Result::refused(QStringLiteral("SESSION_REFRESH_NETWORK_ERROR"));
        const int status = answer->status;
        if (isTransient(status))
            co_return Result::refused(QStringLiteral("SESSION_REFRESH_TRANSIENT_HTTP_") + QString::number(status));
        const auto doc = parseBody(answer->body);
        if (!doc)
            co_return Result::refused(QStringLiteral("SESSION_REFRESH_NETWORK_ERROR"));
        if (!doc->is_object())
            co_return Result::refused(QStringLiteral("SESSION_REFRESH_INVALID_RESPONSE"));
        if (status == 200 && isTrue(*doc, "ok")) {
            // The answer belongs to the session that asked. If another has taken its place
            // meanwhile, its token must stay, yet the result is still confirmed; validateOnce
            // therefore compares the session id again after the call.
            if (m_sessionId && *m_sessionId == sessionId) {
                m_accessToken = textOf(*doc, "accessToken");
                noteBeforeRestore(true, false, false, {});
                co_await _persistState();
            }
            co_return Result::confirmed(QStringLiteral("ACCESS_TOKEN_ROTATED"), m_sessionEpoch);
        }
        if (status == 401 || status == 403) {
            QString notice = textOf(*doc, "securityNotice");
            if (notice.isEmpty())
                notice = QStringLiteral("Yenileme tokeni iptal edildi; lütfen şifre ve TOTP ile yeniden giriş yapın.");
            // A refusal for a replaced session must not end the newer one. With no session left,
            // the call still records the notice and the block.
            if (!m_sessionId || *m_sessionId == sessionId)
                _revokeLocalSessionOnly(key, notice);
            const QString code = textOf(*doc, "code");
            co_return Result::revokedResult(code.isEmpty() ? QStringLiteral("REFRESH_TOKEN_REVOKED") : code, notice);
        }
        const QString code = textOf(*doc, "code");
        co_return Result::refused(code.isEmpty() ? QStringLiteral("SESSION_REFRESH_HTTP_") + QString::number(status) : code);
    } catch (...) {
    }
    co_return Result::refused(QStringLiteral("SESSION_REFRESH_NETWORK_ERROR"));
}

// Looks at memory only and starts no restore, so blocks from the store are included only after
// restorePersistedState() has succeeded.
bool ZarnSingleDeviceSessionGuard::isBiometricBlockedForAccount(const QString &accountKey) const
{
    const QString key = ZarnCrossDeviceAccountClient::normalizeUsername(accountKey);
    return !key.isEmpty() && m_biometricBlocked.contains(key);
}

QCoro::Task<Result> ZarnSingleDeviceSessionGuard::validateBiometricUnlockForAccount(QString accountKey)
{
    co_await restorePersistedState();
    const QString key = ZarnCrossDeviceAccountClient::normalizeUsername(accountKey);
    if (key.isEmpty())
        co_return Result::refused(QStringLiteral("BIOMETRIC_ACCOUNT_KEY_REQUIRED"),
                                  QStringLiteral("Biyometrik doğrulama için geçerli hesap kimliği gereklidir."));
    // Tested before the session, so a blocked account gets the revocation notice without a request
    // to the relay.
    if (m_biometricBlocked.contains(key))
        co_return Result::revokedResult(QStringLiteral("BIOMETRIC_BLOCKED_AFTER_REVOCATION"),
                                        m_lastRevocationNotice.value_or(QStringLiteral(
                                            "Hesabınıza başka bir cihazdan giriş yapıldığı için biyometrik giriş engellendi. "
                                            "Lütfen şifre ve TOTP ile yeniden giriş yapın.")));
    // A biometric unlock needs a live relay session of the same account. With none, or with
    // another account's, it is refused below and the user is sent to password and TOTP.
    if (hasStoredSession() && *m_accountId == key)
        co_return co_await validateOnce(ZarnSingleDeviceAction::biometricUnlock);
    co_return Result::refused(QStringLiteral("BIOMETRIC_SERVER_SESSION_REQUIRED"),
                              QStringLiteral("Sunucu doğrulamalı aktif cihaz oturumu bulunamadı; biyometrik giriş güvenlik nedeniyle "
                                             "engellendi. Lütfen şifre ve TOTP ile giriş yapın."));
}

} // namespace zarn
