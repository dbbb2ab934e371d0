#pragma once

#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "security/runtime/canonical_precision_accounting_bridge.h"
#include "platform/http_transport.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/secret_bytes.h"
#include "wallet/keys/secret_hygiene.h"
#include "wallet/keys/zeroizable_secret.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <span>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// The answer to a transfer or swap that is about to be signed. A refusal is not an
// error: the caller shows the message and stops.
struct ZarnV24PricedAndAuthorizedTx {
    bool authorized = false;
    QString message;   // Turkish source text
    QString errorCode; // set on a refusal by pricing ("UNKNOWN_ASSET_PRECISION:DOGE", ...)
    std::optional<ZarnAtomicAmount> atomicAmount;
    ZarnAtomicAmount commissionAtomic = 0;
};

// One authorised transaction; kept for diagnostics only.
struct ZarnTxHistoryEntry {
    QString amountText;
    QString symbol;
    double valueUsd = 0;
    ZarnAtomicAmount atomicAmount = 0;
    ZarnAtomicAmount commissionAtomic = 0;
    bool exchangeCommission = false;
    QDateTime authorizedAtUtc;
};

// The one place the other subsystems reach the small security guards through:
// the outbound endpoint gate of the test-node client, stale-balance state,
// redaction, secret wiping and masking, the sensitive-screen registry, the idle and
// background lock, the random-source health check and transfer pricing. Every
// operation counts itself under the name of the guard it exercises.
class ZarnV24LiveSecurityRuntime : public QObject {
    Q_OBJECT

public:
    static constexpr int kIdleLimitSeconds = 300;

    explicit ZarnV24LiveSecurityRuntime(QObject *parent = nullptr);
    ZarnV24LiveSecurityRuntime(ZarnTlsCertificatePinningPolicy policy, QObject *parent = nullptr);

    static ZarnV24LiveSecurityRuntime &shared();

    void initializeAtStartup();
    bool initialized() const { return m_initialized; }

    // Lock state.
    bool checkIdleLock();
    void onAppBackgrounded();
    bool locked() const { return m_locked; }
    std::optional<QDateTime> lastActivityUtc() const { return m_lastActivityUtc; }

    // The gate every uncached JSON-RPC call asks before a connection is opened; a
    // result that is not allowed is a refusal. For a pinned https host the
    // connection must also carry endpointCertificateCheck() into the handshake.
    ZarnTlsPinVerificationResult validateOutboundRpcEndpoint(const QString &uri);
    ZarnTlsCertificatePinningPolicy::CertificateCheck endpointCertificateCheck(const QString &uri) const;
    // Both in one step for a request about to be sent: the verdict on its URL, and
    // when allowed over https the handshake check installed on the request. Counts
    // as one endpoint check.
    ZarnTlsPinVerificationResult gateOutboundRpcRequest(HttpRequest &request);
    const ZarnTlsCertificatePinningPolicy &pinningPolicy() const { return m_policy; }
    void setPinningPolicy(ZarnTlsCertificatePinningPolicy policy) { m_policy = std::move(policy); }

    // Stale balances.
    void markBalanceStale(const QString &reason);
    void markBalanceFresh();
    bool balanceStale() const { return m_balanceStale; }
    std::optional<QString> staleReason() const { return m_staleReason; }

    QString redactErrorLog(const QString &text);

    // Secure random source: the last verdict, and the check a key or phrase
    // generator runs first (throws KeyStateError "SECURE_RANDOM_HEALTH_CHECK_FAILED",
    // as the phrase generator itself does).
    bool verifySecureRandomHealth();
    bool secureRandomHealthy() const { return m_randomHealthy; }
    void requireHealthySecureRandom();

    // Hands the action (callable with std::span<const std::uint8_t>, returning a
    // value or a QCoro::Task) a private copy of the secret, which is zeroed once the
    // action has finished — after its task completes, not at its first wait — and
    // also when it fails. The caller's bytes are left as they are.
    template<typename Action>
    auto withZeroizableSecret(std::span<const std::uint8_t> secret, Action action)
    {
        count("ZarnZeroizableSecret.useAndWipe");
        return useSecretOnce(SecretBytes(secret), std::move(action));
    }
    template<typename Action>
    auto withZeroizableSecret(const QByteArray &secret, Action action)
    {
        count("ZarnZeroizableSecret.useAndWipe");
        return useSecretOnce(SecretBytes::fromByteArray(secret), std::move(action));
    }

    QString maskRecoveryPhrase(const QString &phrase);

    // The platform's key protection; the result replaces the held assessment.
    ZarnHardwareKeystoreAssessment evaluateHardwareKeystore(bool hardwareKeystoreAvailable = false,
                                                            bool strongBoxAvailable = false,
                                                            bool userAuthenticationRequired = false);
    std::optional<ZarnHardwareKeystoreAssessment> keystoreAssessment() const { return m_keystoreAssessment; }

    // Sensitive screens.
    static bool isSensitiveScreenId(const QString &screenId);
    QCoro::Task<bool> enterSensitiveScreen(QString screenId);
    QCoro::Task<bool> leaveSensitiveScreen(QString screenId);
    QSet<QString> openSensitiveScreens() const { return m_openSensitiveScreens; }
    bool captureProtectionEnabled() const { return true; }

    // Pricing and authorising of a transfer or swap (see ZarnV24PricedAndAuthorizedTx).
    ZarnV24PricedAndAuthorizedTx authorizeAndPriceTransaction(const QString &amountText, const QString &symbol,
                                                              double valueUsd, bool applyExchangeCommission008 = false);
    const std::vector<ZarnTxHistoryEntry> &history() const { return m_history; }

    // Diagnostics.
    int callCount(const QString &guardName) const;
    const std::map<QString, int> &callCounters() const { return m_counters; }

Q_SIGNALS:
    // Initialisation, background lock, stale and fresh marking.
    void changed();

private:
    void count(const char *guardName);

    // Owns the secret for as long as the action runs.
    template<typename Action>
    static auto useSecretOnce(SecretBytes secret, Action action)
        -> QCoro::Task<typename detail::TaskValue<std::invoke_result_t<Action &, std::span<const std::uint8_t>>>::type>;

    ZarnTlsCertificatePinningPolicy m_policy;
    bool m_initialized = false;
    bool m_balanceStale = false;
    std::optional<QString> m_staleReason;
    bool m_randomHealthy = false;
    std::optional<ZarnHardwareKeystoreAssessment> m_keystoreAssessment;
    std::optional<QDateTime> m_lastActivityUtc;
    qint64 m_lastActivityMonotonicMs = 0;
    bool m_locked = false;
    QSet<QString> m_openSensitiveScreens;
    std::vector<ZarnTxHistoryEntry> m_history;
    std::map<QString, int> m_counters;
};

template<typename Action>
auto ZarnV24LiveSecurityRuntime::useSecretOnce(SecretBytes secret, Action action)
    -> QCoro::Task<typename detail::TaskValue<std::invoke_result_t<Action &, std::span<const std::uint8_t>>>::type>
{
    using Value = typename detail::TaskValue<std::invoke_result_t<Action &, std::span<const std::uint8_t>>>::type;
    ZarnZeroizableSecret holder(secret.span());
    secret.wipe();
    if constexpr (std::is_void_v<Value>)
        co_await holder.useAndWipe(std::move(action));
    else
        co_return co_await holder.useAndWipe(std::move(action));
}

} // namespace zarn
