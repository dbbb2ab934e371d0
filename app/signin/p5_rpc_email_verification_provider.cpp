/*
 * Sends the e-mail code requests to the node over JSON-RPC and turns the replies into result
 * structs with a status code and a Turkish message. A dispatch comes first: its reply may bring a
 * session token and a challenge id, which are kept and added to later requests, and it decides
 * whether a code counts as sent. The reply helpers accept two spellings or names for most members
 * and fall back to built-in texts where the node gives none. A missing reply becomes a result with
 * the status P5_EMAIL_RPC_UNREACHABLE.
 */
#include "signin/p5_rpc_email_verification_provider.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/rpc_service.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {
namespace {

using Json = ZarnP5RpcEmailVerificationProvider::Json;

QString startMethod() { return QStringLiteral("zarn_startEmailRegistration"); }
QString requestMethod() { return QStringLiteral("zarn_requestEmailVerification"); }
QString confirmMethod() { return QStringLiteral("zarn_confirmEmailVerification"); }

// The text form of a present, non-null member.
std::optional<QString> textOf(const Json &reply, const char *key)
{
    // A member that is not a string is returned as its JSON text, so a numeric error_code of 42
    // becomes "42" instead of being lost. An absent or null member gives no value.
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Presence decides, not content: an empty string under a is returned and b is not looked at.
std::optional<QString> firstText(const Json &reply, const char *a, const char *b)
{
    if (auto v = textOf(reply, a))
        return v;
    return textOf(reply, b);
}

bool isTrue(const Json &reply, const char *key)
{
    // Only the JSON boolean true counts; the string "true" and the number 1 are read as no.
    const auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// The first of the two members present decides, true or not: {"ok":false,"verified":true}
// is a refusal.
bool firstPresentIsTrue(const Json &reply, const char *a, const char *b)
{
    // A null first member counts as absent, so {"ok":null,"verified":true} is a yes. A first
    // member of another type still decides: {"ok":"yes","verified":true} is a no.
    const auto it = reply.find(a);
    return it != reply.end() && !it->is_null() ? isTrue(reply, a) : isTrue(reply, b);
}

std::optional<int> integerOf(const Json &reply, const char *key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_number_integer())
        return std::nullopt;
    // Accepts 0 up to one day in seconds. A value such as -1 or 90000 is treated as absent, so the
    // caller falls back to its next source rather than showing an absurd wait.
    const auto v = it->get<long long>();
    if (v < 0 || v > 86400)
        return std::nullopt;
    return int(v);
}

// Keeps a blank token or id in a reply from replacing a usable one.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &v)
{
    if (!v)
        return std::nullopt;
    const QString t = v->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Cleared on every way out of a dispatch, an exception included.
struct InProgressGuard {
    bool &flag;
    explicit InProgressGuard(bool &f) : flag(f) { flag = true; }
    ~InProgressGuard() { flag = false; }
};

} // namespace

// The address is trimmed and lower-cased the same way as in confirmParams, so both requests name
// one address in one form. The token goes out under both spellings, and is left out altogether
// while none is known.
Json ZarnP5RpcEmailVerificationProvider::dispatchParams(const QString &email, const std::optional<QString> &sessionToken)
{
    Json params = Json::object();
    params["email"] = email.trimmed().toLower().toStdString();
    if (sessionToken) {
        params["session_token"] = sessionToken->toStdString();
        params["sessionToken"] = sessionToken->toStdString();
    }
    return params;
}

Json ZarnP5RpcEmailVerificationProvider::confirmParams(const QString &email, const QString &code,
                                                       const std::optional<QString> &sessionToken,
                                                       const std::optional<QString> &challengeId)
{
    Json params = Json::object();
    params["email"] = email.trimmed().toLower().toStdString();
    params["code"] = code.trimmed().toStdString();
    if (sessionToken) {
        params["session_token"] = sessionToken->toStdString();
        params["sessionToken"] = sessionToken->toStdString();
    }
    // The challenge id is independent of the token: either can be present without the other, and
    // each is sent only when the node has handed it out.
    if (challengeId) {
        params["challenge_id"] = challengeId->toStdString();
        params["challengeId"] = challengeId->toStdString();
    }
    return params;
}

QCoro::Task<ZarnProviderDispatchResult> ZarnP5RpcEmailVerificationProvider::sendVerificationCode(QString email,
                                                                                                 std::chrono::seconds)
{
    ZarnProviderDispatchResult result;
    // A second call while the first still waits for its reply ends here without a request. success
    // stays false, so the onboarding controller does not restart its cooldown for it.
    if (m_dispatchInProgress) {
        result.serviceReached = true;
        result.statusCode = QStringLiteral("DISPATCH_ALREADY_IN_PROGRESS");
        result.message = QStringLiteral(
            "Doğrulama kodu gönderim isteği zaten işleniyor. Mükerrer e-posta gönderimi engellendi.");
        co_return result;
    }
    // The guard lives in the coroutine's frame, so the flag stays set across the wait for the
    // reply. It must come after the check above, or the refused call would clear the flag of the
    // running one.
    InProgressGuard guard(m_dispatchInProgress);
    const QString endpoint = ZarnTestnetEndpointResolver::preferredEndpoint();
    // The first dispatch has no token and starts a registration; once a reply has brought a token,
    // later dispatches ask for another code within that session.
    const bool withToken = m_sessionToken.has_value();
    const QString method = withToken ? requestMethod() : startMethod();
    Json params = dispatchParams(email, m_sessionToken);
    auto call = ZarnRpcService::callEmailAuthRpc(endpoint, method, std::move(params));
    const std::optional<Json> reply = co_await std::move(call);
    if (!reply) {
        // With the flag cleared, the onboarding controller refuses codes until a later dispatch is
        // accepted. The token and the challenge id stay for the next try.
        m_dispatchAccepted = false;
        result.statusCode = QStringLiteral("P5_EMAIL_RPC_UNREACHABLE");
        result.message = QStringLiteral("P5 e-posta doğrulama sunucusuna ulaşılamadı (") + endpoint
            + QStringLiteral("). Bağlantınızı kontrol edip tekrar deneyin; kod gönderilmedi.");
        co_return result;
    }
    const bool accepted = firstPresentIsTrue(*reply, "ok", "dispatched");
    m_dispatchAccepted = accepted;
    // The token and the challenge id are taken over even from a refusal, and a reply without them
    // keeps the earlier ones.
    if (auto token = nonEmptyTrimmed(firstText(*reply, "session_token", "sessionToken")))
        m_sessionToken = token;
    if (auto challenge = nonEmptyTrimmed(firstText(*reply, "challenge_id", "challengeId")))
        m_challengeId = challenge;
    std::optional<int> wait = integerOf(*reply, "resend_after_seconds");
    if (!wait)
        wait = integerOf(*reply, "resendAfterSeconds");
    result.resendWaitSeconds = wait.value_or(kDefaultResendSeconds);
    // The node's own code and text win when present, whether it accepted or refused; the built-in
    // ones fill the gap.
    result.statusCode = firstText(*reply, "error_code", "status_code")
                            .value_or(accepted ? QStringLiteral("EMAIL_DISPATCH_ACCEPTED_BY_P5")
                                               : QStringLiteral("EMAIL_DISPATCH_REJECTED"));
    result.message = firstText(*reply, "user_message_tr", "message")
                         .value_or(accepted ? QStringLiteral("Doğrulama kodu gönderim isteği P5 sunucusu tarafından kabul "
                                                             "edildi. Gelen kutunuzu ve spam klasörünü kontrol edin.")
                                            : QStringLiteral("Sunucu e-posta gönderimini kabul etmedi; kod gönderilmedi."));
    // The expiry is counted from the arrival of the reply with the fixed lifetime; a refused
    // dispatch leaves it empty.
    if (accepted)
        result.codeExpiry = Platform::clock().nowUtc().toLocalTime().addSecs(kCodeLifetimeSeconds);
    result.success = accepted;
    result.serviceReached = accepted;
    co_return result;
}

QCoro::Task<ZarnProviderVerifyResult> ZarnP5RpcEmailVerificationProvider::verifyCode(QString code, QString email)
{
    ZarnProviderVerifyResult result;
    Json params = confirmParams(email, code, m_sessionToken, m_challengeId);
    auto call = ZarnRpcService::callEmailAuthRpc(std::nullopt, confirmMethod(), std::move(params));
    const std::optional<Json> reply = co_await std::move(call);
    // Nothing stored changes here, so the same code can be sent again with the same token and
    // challenge id.
    if (!reply) {
        result.statusCode = QStringLiteral("P5_EMAIL_RPC_UNREACHABLE");
        result.message = QStringLiteral("P5 doğrulama sunucusuna ulaşılamadı. E-posta doğrulanmadı.");
        co_return result;
    }
    const bool verified = firstPresentIsTrue(*reply, "ok", "verified");
    result.verified = verified;
    // Any reply sets this, a refusal included, which lets the caller tell a wrong code from a node
    // that did not answer.
    result.serviceReached = true;
    result.statusCode = firstText(*reply, "error_code", "status_code")
                            .value_or(verified ? QStringLiteral("EMAIL_VERIFIED_VIA_P5") : QStringLiteral("EMAIL_CODE_REJECTED"));
    result.message = firstText(*reply, "user_message_tr", "message")
                         .value_or(verified ? QStringLiteral("E-posta adresiniz P5 sunucusu tarafından doğrulandı.")
                                            : QStringLiteral("Doğrulama kodu geçersiz veya süresi dolmuş."));
    co_return result;
}

} // namespace zarn
