/*
 * Decides from the scheme and the remembered endpoints whether a URL may be requested. Approving
 * an https URL records its host and port, and a later http URL with the same host and port is then
 * refused. The memory lives in the instance, so callers have to share one gate for it to work.
 */
#include "chain/endpoints/mtls_security_adapter.h"

#include "platform/platform.h"

namespace zarn {

const ZarnMtlsValidationResult &ZarnMtlsValidationResult::httpsAuthorized()
{
    static const ZarnMtlsValidationResult r(true, QStringLiteral("HTTPS_MTLS_AUTHORIZED"),
                                            QStringLiteral("Güvenli TLS/mTLS bağlantısı doğrulandı."));
    return r;
}

const ZarnMtlsValidationResult &ZarnMtlsValidationResult::transitionSafeHttp()
{
    static const ZarnMtlsValidationResult r(true, QStringLiteral("TESTNET_TRANSITION_SAFE_HTTP"),
                                            QStringLiteral("Mevcut Testnet geçiş bağlantısı korundu."));
    return r;
}

const ZarnMtlsValidationResult &ZarnMtlsValidationResult::httpDowngradeForbidden()
{
    static const ZarnMtlsValidationResult r(
        false, QStringLiteral("HTTP_DOWNGRADE_FORBIDDEN"),
        QStringLiteral("Güvensiz HTTP bağlantısına otomatik geri dönüş güvenlik politikası gereği engellendi."));
    return r;
}

const ZarnMtlsValidationResult &ZarnMtlsValidationResult::unsupportedScheme()
{
    static const ZarnMtlsValidationResult r(false, QStringLiteral("UNSUPPORTED_TRANSPORT_SCHEME"),
                                            QStringLiteral("Desteklenmeyen bağlantı protokolü."));
    return r;
}

ZarnMtlsSecurityAdapter &ZarnMtlsSecurityAdapter::shared()
{
    static ZarnMtlsSecurityAdapter gate;
    return gate;
}

// Host and port without the scheme, so that https and http URLs for the same port meet in one
// entry. Without an explicit port, https gives 443 and everything else 80.
QString ZarnMtlsSecurityAdapter::endpointKey(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    // QUrl::host() already drops the brackets of an IPv6 literal.
    return uri.host().toLower() + QLatin1Char(':') + QString::number(uri.port(defaultPort));
}

ZarnMtlsValidationResult ZarnMtlsSecurityAdapter::authorizeEndpoint(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    const QString key = endpointKey(uri);
    if (scheme == QLatin1String("https")) {
        m_authorized.insert(key);
        return ZarnMtlsValidationResult::httpsAuthorized();
    }
    // Any other scheme, an empty one included, is refused without being recorded.
    if (scheme != QLatin1String("http"))
        return ZarnMtlsValidationResult::unsupportedScheme();
    // After host a was approved over https on port 8443, http to a:8443 ends here.
    if (m_authorized.contains(key))
        return ZarnMtlsValidationResult::httpDowngradeForbidden();
    return ZarnMtlsValidationResult::transitionSafeHttp();
}

std::shared_ptr<HttpTransport> ZarnMtlsSecurityAdapter::createEffectiveHttpClient() const { return Platform::httpPtr(); }

// Compares exact names only. The bracketed form is listed because the argument is plain text, not
// necessarily the output of QUrl::host().
bool ZarnMtlsSecurityAdapter::_isLoopbackHost(const QString &host)
{
    const QString h = host.trimmed().toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost") || h == QLatin1String("::1")
        || h == QLatin1String("[::1]");
}

} // namespace zarn
