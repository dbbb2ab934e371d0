#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

struct ZarnProviderDispatchResult {
    bool success = false;
    bool serviceReached = false;
    QString statusCode;
    QString message; // Turkish source text
    std::optional<QDateTime> codeExpiry; // local time
    int resendWaitSeconds = 0;
};

struct ZarnProviderVerifyResult {
    bool verified = false;
    bool serviceReached = false;
    QString statusCode;
    QString message; // Turkish source text
};

// Asks the own test node to mail a six-digit code and to confirm one. It keeps the
// session token and challenge id the node hands out, and whether the last dispatch
// was accepted (the onboarding controller checks no code before one was).
class ZarnP5RpcEmailVerificationProvider {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kDefaultResendSeconds = 30;
    static constexpr int kCodeLifetimeSeconds = 300;

    // The two flags exist for callers that restore a provider; the gate passes false.
    explicit ZarnP5RpcEmailVerificationProvider(bool dispatchAccepted = false, bool dispatchInProgress = false)
        : m_dispatchAccepted(dispatchAccepted), m_dispatchInProgress(dispatchInProgress)
    {
    }

    // The lifetime is not sent: the node's codes live 300 s.
    QCoro::Task<ZarnProviderDispatchResult> sendVerificationCode(QString email,
                                                                 std::chrono::seconds lifetime = std::chrono::seconds(300));
    QCoro::Task<ZarnProviderVerifyResult> verifyCode(QString code, QString email);

    bool dispatchAccepted() const { return m_dispatchAccepted; }
    bool dispatchInProgress() const { return m_dispatchInProgress; }
    std::optional<QString> sessionToken() const { return m_sessionToken; }
    std::optional<QString> challengeId() const { return m_challengeId; }

    // Wire parameters, members in the order the node expects.
    static Json dispatchParams(const QString &email, const std::optional<QString> &sessionToken);
    static Json confirmParams(const QString &email, const QString &code, const std::optional<QString> &sessionToken,
                              const std::optional<QString> &challengeId);

private:
    std::optional<QString> m_sessionToken;
    std::optional<QString> m_challengeId;
    bool m_dispatchAccepted = false;
    bool m_dispatchInProgress = false;
};

} // namespace zarn
