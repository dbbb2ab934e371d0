#pragma once

#include "chain/tls_certificate_pinning_policy.h"
#include "frame/canonical_precision_accounting_bridge.h"
#include "platform/http_transport.h"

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
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <qcoro/qcorotask.h>

namespace zarn {

// Thrown to every caller that is about to make a key or a recovery phrase while
// the secure random source fails its health check.
class ZarnSecureRandomUnhealthyException : public std::runtime_error {
public:
    ZarnSecureRandomUnhealthyException() : std::runtime_error("SECURE_RANDOM_HEALTH_CHECK_FAILED") {}
    QString code() const { return QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"); }
};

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

    // Secure random source: the last verdict, and the check every key and phrase
    // generator runs first (throws ZarnSecureRandomUnhealthyException on failure).
    bool verifySecureRandomHealth();
    bool secureRandomHealthy() const { return m_randomHealthy; }
    void requireHealthySecureRandom();

    // Hands the action a private copy of the secret and wipes that copy as soon as
    // the action has returned its pending result (and when it throws), so the action
    // must copy what it needs before its first wait.
    template<typename Action>
    auto withZeroizableSecret(const QByteArray &secret, Action &&action) -> decltype(action(std::declval<const QByteArray &>()));
    // The same for byte spans (seeds, keys): the action sees a span over the copy.
    template<typename Action>
    auto withZeroizableSecret(std::span<const std::uint8_t> secret, Action &&action)
        -> decltype(action(std::declval<std::span<const std::uint8_t>>()));

    QString maskRecoveryPhrase(const QString &phrase);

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
    void wipe(QByteArray &buffer);

    ZarnTlsCertificatePinningPolicy m_policy;
    bool m_initialized = false;
    bool m_balanceStale = false;
    std::optional<QString> m_staleReason;
    bool m_randomHealthy = false;
    bool m_keystoreAssessed = false;
    std::optional<QDateTime> m_lastActivityUtc;
    qint64 m_lastActivityMonotonicMs = 0;
    bool m_locked = false;
    QSet<QString> m_openSensitiveScreens;
    std::vector<ZarnTxHistoryEntry> m_history;
    std::map<QString, int> m_counters;
};

template<typename Action>
auto ZarnV24LiveSecurityRuntime::withZeroizableSecret(const QByteArray &secret, Action &&action)
    -> decltype(action(std::declval<const QByteArray &>()))
{
    count("ZarnZeroizableSecret.useAndWipe");
    // A deep copy: the caller's array may share its bytes with others.
    QByteArray copy(secret.constData(), secret.size());
    try {
        auto pending = action(std::as_const(copy));
        wipe(copy);
        return pending;
    } catch (...) {
        wipe(copy);
        throw;
    }
}

template<typename Action>
auto ZarnV24LiveSecurityRuntime::withZeroizableSecret(std::span<const std::uint8_t> secret, Action &&action)
    -> decltype(action(std::declval<std::span<const std::uint8_t>>()))
{
    count("ZarnZeroizableSecret.useAndWipe");
    std::vector<std::uint8_t> copy(secret.begin(), secret.end());
    const auto wipeCopy = [&copy] {
        if (!copy.empty())
            OPENSSL_cleanse(copy.data(), copy.size());
    };
    try {
        auto pending = action(std::span<const std::uint8_t>(copy.data(), copy.size()));
        wipeCopy();
        return pending;
    } catch (...) {
        wipeCopy();
        throw;
    }
}

} // namespace zarn
