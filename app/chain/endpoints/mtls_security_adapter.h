#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

namespace zarn {

class HttpTransport;

enum class ZarnMtlsTransportMode { transitionSafe };

// The gate's verdict on one URL. Immutable; the message is a Turkish source text.
class ZarnMtlsValidationResult {
public:
    ZarnMtlsValidationResult(bool allowed, QString code, QString message)
        : m_allowed(allowed), m_code(std::move(code)), m_message(std::move(message)) {}

    bool allowed() const { return m_allowed; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

    static const ZarnMtlsValidationResult &httpsAuthorized();
    static const ZarnMtlsValidationResult &transitionSafeHttp();
    static const ZarnMtlsValidationResult &httpDowngradeForbidden();
    static const ZarnMtlsValidationResult &unsupportedScheme();

private:
    bool m_allowed;
    QString m_code;
    QString m_message;
};

// The one gate every request to the authoritative chain, the relay and the session
// endpoints passes right before it is sent. It remembers every host:port reached over
// HTTPS and refuses cleartext to it afterwards.
class ZarnMtlsSecurityAdapter {
public:
    static ZarnMtlsSecurityAdapter &shared();

    ZarnMtlsValidationResult authorizeEndpoint(const QUrl &uri);
    // One client per attempt, with the platform's default settings.
    std::shared_ptr<HttpTransport> createEffectiveHttpClient() const;

    static bool _isLoopbackHost(const QString &host);
    static QString endpointKey(const QUrl &uri);

    ZarnMtlsTransportMode mode() const { return m_mode; }
    const QSet<QString> &authorizedEndpointKeys() const { return m_authorized; }
    // Tests start from a fresh gate.
    void resetForTesting() { m_authorized.clear(); }

private:
    ZarnMtlsTransportMode m_mode = ZarnMtlsTransportMode::transitionSafe;
    QSet<QString> m_authorized;
};

} // namespace zarn
