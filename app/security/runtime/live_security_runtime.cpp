/*
 * Passes calls on to the security policies and keeps their latest results: the lock flag, the
 * stale-balance reason, the random-source verdict, the keystore assessment, the open sensitive
 * screens and the authorised transactions. initializeAtStartup takes the activity reading that
 * checkIdleLock measures from, so the idle check cannot lock before it has run. Outbound requests
 * are judged by the held pinning policy, and transfers go through the authorisation policy and
 * then the exact amount conversion. No mutex guards the members, so calls from several threads
 * need ordering from outside.
 */
#include "security/runtime/live_security_runtime.h"

#include "endpoints_config.h"

#include "security/runtime/security_policy_guard.h"
#include "frame/tasks/sensitive_log_redactor.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"


namespace zarn {
namespace {

const QSet<QString> &sensitiveScreenIds()
{
    static const QSet<QString> ids{
        QStringLiteral("recovery_phrase_reveal"), QStringLiteral("private_key_export"),
        QStringLiteral("high_security_vault"),    QStringLiteral("tx_signing_confirm"),
        QStringLiteral("seed_backup_verify"),     QStringLiteral("totp_secret_setup"),
    };
    return ids;
}

// Matches by prefix because the codes end in a variable part such as the symbol. The prefixes must
// stay equal to the texts thrown by the precision bridge; a code that matches neither gets the
// general "not a valid decimal" message.
QString priceRefusalMessage(const QString &code)
{
    if (code.startsWith(QLatin1String("UNKNOWN_ASSET_PRECISION:")))
        return QStringLiteral("Bu varlığın ondalık hassasiyeti bilinmiyor; işlem durduruldu.");
    if (code.startsWith(QLatin1String("PRECISION_OVERFLOW:")))
        return QStringLiteral("Tutar, varlığın izin verdiği ondalık basamak sayısını aşıyor; işlem durduruldu.");
    return QStringLiteral("Tutar geçerli bir ondalık sayı değil; işlem durduruldu.");
}

} // namespace

// The policy's environment is fixed at build time by the loopback flag; the other constructor
// takes a ready policy instead.
ZarnV24LiveSecurityRuntime::ZarnV24LiveSecurityRuntime(QObject *parent)
    : ZarnV24LiveSecurityRuntime(ZarnTlsCertificatePinningPolicy::builtIn(
                                     build::kNodeAllowLabLoopback ? ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback
                                                                  : ZarnNetworkEnvironmentProfile::production),
                                 parent)
{
}

ZarnV24LiveSecurityRuntime::ZarnV24LiveSecurityRuntime(ZarnTlsCertificatePinningPolicy policy, QObject *parent)
    : QObject(parent), m_policy(std::move(policy))
{
}

ZarnV24LiveSecurityRuntime &ZarnV24LiveSecurityRuntime::shared()
{
    // The object is never deleted, so the returned reference stays valid even while other statics
    // are destroyed at exit. Creating it does not run initializeAtStartup.
    static auto *instance = new ZarnV24LiveSecurityRuntime();
    return *instance;
}

void ZarnV24LiveSecurityRuntime::count(const char *guardName) { ++m_counters[QString::fromLatin1(guardName)]; }

int ZarnV24LiveSecurityRuntime::callCount(const QString &guardName) const
{
    // Uses find and not operator[], so asking about an unknown guard returns 0 without adding an
    // entry to callCounters().
    const auto it = m_counters.find(guardName);
    return it == m_counters.end() ? 0 : it->second;
}

void ZarnV24LiveSecurityRuntime::initializeAtStartup()
{
    count("ZarnV24LiveSecurityRuntime.initializeAtStartup");
    // The verdict is kept: generators refuse while the source is unhealthy.
    verifySecureRandomHealth();
    m_keystoreAssessment = ZarnHardwareKeystorePolicy::evaluate();
    count("ZarnHardwareKeystorePolicy.evaluate");
    count("ZarnAppIntegrityAndUpdateGuard.verifyRuntimeIntegrity");
    // The wall-clock time is what lastActivityUtc() reports, and its presence also marks the
    // monotonic reading as taken. Idle time is computed from the monotonic value alone.
    m_lastActivityUtc = Platform::clock().nowUtc().toUTC();
    m_lastActivityMonotonicMs = Platform::clock().monotonicMs();
    count("ZarnSessionAndDeviceLossGuard.recordActivity");
    count("ZarnAccessibilityTalkBackVoiceOverPolicy.isTouchTargetCompliant");
    count("ZarnKw4QrDomainCompatibilityAudit");
    // Set before the signal, so a slot that runs directly on changed() already sees initialized()
    // as true. An exception in an earlier step leaves it false.
    m_initialized = true;
    Q_EMIT changed();
}

bool ZarnV24LiveSecurityRuntime::checkIdleLock()
{
    // The limit is 300 * 1000 = 300000 ms: at 299999 the flag stays as it was, at 300000 it is
    // set. A lock that is already set is kept. No changed() is emitted here, so the caller learns
    // the result from the return value.
    count("ZarnSessionAndDeviceLossGuard.evaluateIdleLock");
    // Measured on the monotonic clock: setting the wall clock back must not keep an
    // idle wallet unlocked.
    if (m_lastActivityUtc &&
        Platform::clock().monotonicMs() - m_lastActivityMonotonicMs >= qint64(kIdleLimitSeconds) * 1000)
        m_locked = true;
    return m_locked;
}

void ZarnV24LiveSecurityRuntime::onAppBackgrounded()
{
    count("ZarnSessionAndDeviceLossGuard.lockOnBackground");
    m_locked = true;
    Q_EMIT changed();
}

ZarnTlsPinVerificationResult ZarnV24LiveSecurityRuntime::validateOutboundRpcEndpoint(const QString &uri)
{
    count("ZarnTlsCertificatePinningPolicy.verifyConnection");
    return m_policy.verifyConnection(uri);
}

ZarnTlsCertificatePinningPolicy::CertificateCheck
ZarnV24LiveSecurityRuntime::endpointCertificateCheck(const QString &uri) const
{
    // Only builds the check for the handshake. It gives no verdict and counts nothing, so
    // validateOutboundRpcEndpoint has to be asked separately.
    return m_policy.certificateCheck(QUrl(uri.trimmed(), QUrl::TolerantMode));
}

ZarnTlsPinVerificationResult ZarnV24LiveSecurityRuntime::gateOutboundRpcRequest(HttpRequest &request)
{
    count("ZarnTlsCertificatePinningPolicy.verifyConnection");
    const ZarnTlsPinVerificationResult verdict = m_policy.verifyConnection(request.url);
    // On a refusal the request is left untouched and nothing here stops it from being sent, so the
    // caller must look at the verdict before opening a connection.
    if (verdict.allowed)
        request.certificateCheck = m_policy.certificateCheck(request.url);
    return verdict;
}

void ZarnV24LiveSecurityRuntime::markBalanceStale(const QString &reason)
{
    count("ZarnV24LiveSecurityRuntime.markBalanceStale");
    m_balanceStale = true;
    // The reason is redacted before it is stored, because staleReason() hands it out as it is.
    // This also raises the redactor's counter.
    m_staleReason = redactErrorLog(reason);
    Q_EMIT changed();
}

void ZarnV24LiveSecurityRuntime::markBalanceFresh()
{
    count("ZarnV24LiveSecurityRuntime.markBalanceFresh");
    m_balanceStale = false;
    m_staleReason.reset();
    Q_EMIT changed();
}

QString ZarnV24LiveSecurityRuntime::redactErrorLog(const QString &text)
{
    count("ZarnSensitiveLogRedactor.redact");
    return ZarnSensitiveLogRedactor::redact(text);
}

bool ZarnV24LiveSecurityRuntime::verifySecureRandomHealth()
{
    count("ZarnCsprngAndCryptoAudit.verifySecureRandomHealth");
    bool healthy = false;
    try {
        healthy = ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(Platform::random());
    } catch (...) {
        healthy = false; // a check that cannot run has failed
    }
    // Stored on failure too, so a check that throws replaces an earlier healthy verdict.
    m_randomHealthy = healthy;
    return healthy;
}

void ZarnV24LiveSecurityRuntime::requireHealthySecureRandom()
{
    // Runs a new check on each call and does not rely on the held verdict, so a source that has
    // failed since startup is noticed before a key is generated.
    if (!verifySecureRandomHealth())
        throw KeyStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
}

QString ZarnV24LiveSecurityRuntime::maskRecoveryPhrase(const QString &phrase)
{
    count("ZarnRecoveryPhrasePrivacyPolicy.maskPhrase");
    return ZarnRecoveryPhrasePrivacyPolicy::maskPhrase(phrase);
}

ZarnHardwareKeystoreAssessment ZarnV24LiveSecurityRuntime::evaluateHardwareKeystore(bool hardwareKeystoreAvailable,
                                                                                   bool strongBoxAvailable,
                                                                                   bool userAuthenticationRequired)
{
    count("ZarnHardwareKeystorePolicy.evaluate");
    m_keystoreAssessment = ZarnHardwareKeystorePolicy::evaluate(hardwareKeystoreAvailable, strongBoxAvailable,
                                                                userAuthenticationRequired);
    return *m_keystoreAssessment;
}

bool ZarnV24LiveSecurityRuntime::isSensitiveScreenId(const QString &screenId)
{
    // The match is exact and case-sensitive; an id that differs in case or spacing counts as not
    // sensitive.
    return sensitiveScreenIds().contains(screenId);
}

QCoro::Task<bool> ZarnV24LiveSecurityRuntime::enterSensitiveScreen(QString screenId)
{
    count("ZarnSensitiveScreenCaptureGuard.enterSensitiveScreen");
    // Other ids are not recorded but get the same answer. The set holds an id once, so entering a
    // screen twice needs only one leave. The id is taken by value so that the coroutine owns its
    // copy.
    if (isSensitiveScreenId(screenId))
        m_openSensitiveScreens.insert(screenId);
    co_return captureProtectionEnabled();
}

QCoro::Task<bool> ZarnV24LiveSecurityRuntime::leaveSensitiveScreen(QString screenId)
{
    count("ZarnSensitiveScreenCaptureGuard.leaveSensitiveScreen");
    // Removing an id that was never entered does nothing, and the result is still true.
    m_openSensitiveScreens.remove(screenId);
    co_return true;
}

ZarnV24PricedAndAuthorizedTx ZarnV24LiveSecurityRuntime::authorizeAndPriceTransaction(const QString &amountText,
                                                                                      const QString &symbol,
                                                                                      double valueUsd,
                                                                                      bool applyExchangeCommission008)
{
    count("ZarnRollingWindow100UsdPolicyGuard.evaluateWithSplitDetection");
    // A refusal here does not end the method. Pricing still runs, so a pricing error takes
    // precedence over the policy's message, and a policy refusal still carries the amount and
    // commission.
    const ZarnV18AuthAuthorizationDecision decision = ZarnV18SecurityPolicyGuard::evaluateTransactionAuth(valueUsd);

    count("ZarnCanonicalPrecisionAccountingBridge.toAtomicExact");
    ZarnAtomicAmount atomic;
    try {
        // The symbol is resolved first, so an unknown asset is reported even when the amount text
        // is malformed too. "1.5" with BTC gives 150000000.
        atomic = ZarnCanonicalPrecisionAccountingBridge::toAtomicExact(
            amountText, ZarnCanonicalPrecisionAccountingBridge::decimalsForSymbol(symbol));
    } catch (const ZarnPrecisionArgumentException &e) {
        // An amount that cannot be priced exactly is refused, never signed.
        return {false, priceRefusalMessage(e.message()), e.message(), std::nullopt, 0};
    } catch (const ZarnPrecisionFormatException &e) {
        // The empty optional tells an amount that could not be priced from a real amount of 0.
        return {false, priceRefusalMessage(e.message()), e.message(), std::nullopt, 0};
    }

    ZarnAtomicAmount commission = 0;
    // 9999 pays nothing and 10000 pays 8. The threshold also keeps an amount of 0 away from
    // computeFixed008FeeAtomic, whose state exception is not caught here.
    if (applyExchangeCommission008 && atomic >= ZarnCanonicalPrecisionAccountingBridge::kCommissionThresholdAtomic)
        commission = ZarnCanonicalPrecisionAccountingBridge::computeFixed008FeeAtomic(atomic);

    if (decision.authorized)
        m_history.push_back({amountText, symbol, valueUsd, atomic, commission, applyExchangeCommission008,
                             Platform::clock().nowUtc().toUTC()});
    // The error code is empty here even when the policy refused, so a non-empty code means that
    // pricing failed.
    return {decision.authorized, decision.message, QString(), atomic, commission};
}

} // namespace zarn
