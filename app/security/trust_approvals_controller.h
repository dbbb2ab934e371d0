#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class VaultBiometricGate;
class ZarnCrossDeviceAccountClient;
class ZarnTotpAuthenticatorEngine;

// State and actions of the trust approvals page: the account's vault-unlock requests
// from the relay (polled every 2 s on the clock seam while open) and the user's
// decisions. Rejecting is one tap. Approving opens a web site's vault, so it is sent
// only after this device's user passed a check for it: the biometric prompt when the
// device has biometrics, else a six-digit authenticator code; with neither it is
// refused and nothing is sent.
//
// Fetches are numbered: an answer is applied only when nothing newer was applied and
// no decision was answered after the fetch was sent, so a late poll cannot show a
// decided request as pending again. After close() every late answer is dropped.
// changed() is emitted only when something shown changed: an answer with the same
// lists as before says nothing.
class ZarnTrustApprovalsController : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    static constexpr int kPollMs = 2000;

    // No client: one of its own, made on first use.
    ZarnTrustApprovalsController(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient = nullptr,
                                 QObject *parent = nullptr);
    ~ZarnTrustApprovalsController() override;

    void setTotpEngine(std::shared_ptr<ZarnTotpAuthenticatorEngine> engine);
    void setBiometricGate(std::shared_ptr<VaultBiometricGate> gate);

    // The first load, then the poll; close() stops both and drops late answers.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    QCoro::Task<void> refresh(bool silent = false);
    // Ignored while busy and for a request without an id.
    QCoro::Task<void> handleDecision(Json request, bool approve);
    // The request whose approval waits for an authenticator code, if any.
    std::optional<QString> codeRequestId() const { return m_codeRequestId; }
    QCoro::Task<void> submitCode(QString code);
    void cancelCode();

    QString accountId() const { return m_accountId; }
    QString username() const { return m_username; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    // Turkish source text; shown translated.
    std::optional<QString> resultMessage() const { return m_resultMessage; }
    bool resultIsError() const { return m_resultIsError; }
    const std::vector<Json> &pending() const { return m_pending; }
    const std::vector<Json> &history() const { return m_history; }
    ZarnCrossDeviceAccountClient &client();

    // Fields of a request record, with their defaults.
    static QString requestId(const Json &request);
    static QString scope(const Json &request);
    static QString status(const Json &request);
    static QString origin(const Json &request);
    static QString deviceLabel(const Json &request);
    static QString operationSummary(const Json &request); // trimmed
    static qint64 remainingSeconds(const Json &request);   // whole seconds, toward zero
    static QString statusLabel(const QString &status);
    static QString scopeLabel(const QString &scope);
    static QString scopeIcon(const QString &scope);

    // Turkish source texts of the banner.
    static const QString kApprovedMessage;
    static const QString kRejectedMessage;
    static const QString kExpiredMessage;
    static const QString kNotDeliveredMessage;
    static const QString kNoSecondFactorMessage;
    static const QString kBiometricFailedMessage;
    static const QString kBiometricReason;

Q_SIGNALS:
    void changed();
    // The page asks the user for a six-digit code and calls submitCode or cancelCode.
    void codeRequested(const QString &requestId);

private:
    QCoro::Task<void> send(QString requestId, bool approve, bool verified);
    void finishWithError(const QString &message);
    static QCoro::Task<void> pollLoop(QPointer<ZarnTrustApprovalsController> self, quint64 generation);

    QString m_accountId;
    QString m_username;
    std::shared_ptr<ZarnCrossDeviceAccountClient> m_client;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> m_totp;
    std::shared_ptr<VaultBiometricGate> m_biometric;
    bool m_open = false;
    quint64 m_pollGeneration = 0;
    bool m_loading = true;
    bool m_busy = false;
    bool m_verifyingCode = false;
    std::optional<QString> m_resultMessage;
    bool m_resultIsError = false;
    std::vector<Json> m_pending;
    std::vector<Json> m_history;
    std::optional<QString> m_codeRequestId;
    quint64 m_fetchSeq = 0;     // fetches sent
    quint64 m_appliedSeq = 0;   // the newest fetch applied
    quint64 m_decisionMark = 0; // fetches sent up to the last decision's start or answer
};

} // namespace zarn
