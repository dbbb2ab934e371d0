/*
 * Answers the three calls of an e-mail registration: start, request again and confirm. A start or
 * a repeated request stores a fresh challenge and code for the address, and a confirm compares
 * what the caller sends with that entry and uses the code up. The entries sit in
 * emailRegistrations under the address exactly as sent, so a request needs an earlier start for
 * its session token. The reply style changes only the shape of the answers, not what is stored.
 */
#include "devnet/services/fake_own_node.h"

namespace zarn::test {
namespace {

using Json = FakeOwnNode::Json;

QString textMember(const Json &params, const char *name)
{
    if (!params.is_object())
        return {};
    const auto it = params.find(name);
    return it != params.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The bare style returns an empty object although a code was issued, and dispatchedWords leaves
// the resend delay out.
Json dispatchReply(FakeOwnNode::EmailReplyStyle style, const FakeOwnNode::EmailRegistration &r, int resendAfter)
{
    using Style = FakeOwnNode::EmailReplyStyle;
    Json j = Json::object();
    switch (style) {
    case Style::snakeCase:
        j["ok"] = true;
        j["session_token"] = r.sessionToken.toStdString();
        j["challenge_id"] = r.challengeId.toStdString();
        j["resend_after_seconds"] = resendAfter;
        break;
    case Style::camelCase:
        j["ok"] = true;
        j["sessionToken"] = r.sessionToken.toStdString();
        j["challengeId"] = r.challengeId.toStdString();
        j["resendAfterSeconds"] = resendAfter;
        break;
    case Style::dispatchedWords:
        j["dispatched"] = true;
        j["session_token"] = r.sessionToken.toStdString();
        j["challenge_id"] = r.challengeId.toStdString();
        break;
    case Style::bare: break;
    }
    return j;
}

} // namespace

std::optional<Json> FakeOwnNode::dispatchEmailRegistration(const QString &method, const Json &params, Json &error)
{
    const bool start = method == QLatin1String("zarn_startEmailRegistration");
    const bool request = method == QLatin1String("zarn_requestEmailVerification");
    const bool confirm = method == QLatin1String("zarn_confirmEmailVerification");
    // No value means the method belongs to another family; a JSON null with error filled in means
    // the call was recognised and refused.
    if (!start && !request && !confirm)
        return std::nullopt;

    const QString email = textMember(params, "email");
    // A missing or non-text address reads as empty and fails here too, since only the '@' is
    // looked for.
    if (!email.contains(QLatin1Char('@'))) {
        error = Json{{"code", "EMAIL_INVALID"}, {"message", "Geçersiz e-posta adresi."}};
        return Json(nullptr);
    }
    if (start || request) {
        auto it = emailRegistrations.find(email);
        if (request) {
            const QString token = textMember(params, "session_token");
            // The stored token must arrive under both spellings. This runs before the entry is
            // created below, so a refused request leaves no registration behind.
            if (it == emailRegistrations.end() || token.isEmpty() || token != it->second.sessionToken
                || token != textMember(params, "sessionToken")) {
                error = Json{{"code", "SESSION_TOKEN_INVALID"}, {"message", "Oturum anahtarı geçersiz."}};
                return Json(nullptr);
            }
        }
        useEmail(email);
        EmailRegistration &r = emailRegistrations[email];
        // One counter numbers both ids. From 0, a start gives p5-session-1 and p5-challenge-1; a
        // request after it gives p5-challenge-2 and keeps p5-session-1.
        ++m_emailCounter;
        if (start)
            r.sessionToken = QStringLiteral("p5-session-%1").arg(m_emailCounter);
        r.challengeId = QStringLiteral("p5-challenge-%1").arg(m_emailCounter);
        r.code = issueEmailCode ? issueEmailCode(email) : nextEmailCode;
        r.verified = false;
        ++r.dispatches;
        return dispatchReply(emailReplyStyle, r, emailResendAfterSeconds);
    }

    auto it = emailRegistrations.find(email);
    // The code is compulsory, while token and challenge are compared only when sent. An empty
    // stored code matches nothing, so a used code cannot be confirmed again by sending none.
    const bool matches = it != emailRegistrations.end() && !it->second.code.isEmpty()
        && textMember(params, "code") == it->second.code
        && (textMember(params, "session_token").isEmpty() || textMember(params, "session_token") == it->second.sessionToken)
        && (textMember(params, "challenge_id").isEmpty() || textMember(params, "challenge_id") == it->second.challengeId);
    Json j = Json::object();
    if (matches) {
        it->second.verified = true;
        it->second.code.clear(); // one use
        if (emailReplyStyle == EmailReplyStyle::dispatchedWords)
            j["verified"] = true;
        else if (emailReplyStyle != EmailReplyStyle::bare)
            j["ok"] = true;
        return j;
    }
    // Bare answers look the same for a right and a wrong code; only the stored verified flag tells
    // them apart.
    if (emailReplyStyle == EmailReplyStyle::bare)
        return j;
    // A wrong code is an ordinary result with ok false, not an RPC error, and dispatchedWords uses
    // ok here as well.
    j["ok"] = false;
    if (emailReplyStyle == EmailReplyStyle::camelCase) {
        j["status_code"] = "EMAIL_CODE_INVALID";
        j["message"] = "Doğrulama kodu hatalı.";
    } else {
        j["error_code"] = "EMAIL_CODE_INVALID";
        j["user_message_tr"] = "Doğrulama kodu hatalı.";
    }
    return j;
}

} // namespace zarn::test
