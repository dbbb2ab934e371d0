/*
 * Chooses the single node endpoint from the settings: a usable https address if there is one,
 * otherwise the fixed loopback address. classify() judges a URL by its text alone,
 * effectiveConfiguredTlsRpcUrl() applies it to the settings, and the profile and endpoint methods
 * build on that result. No connection is tried, so an unreachable TLS node does not lead to the
 * loopback endpoint. An override installed through setSettings() holds until it is replaced or
 * reset.
 */
#include "chain/endpoints/testnet_endpoint_resolver.h"

#include "endpoints_config.h"

#include <QUrl>

#include <optional>

namespace zarn {
namespace {

// An empty optional means the built-in settings apply, which differs from an override whose
// strings are empty.
std::optional<ZarnEndpointSettings> &overrideSettings()
{
    static std::optional<ZarnEndpointSettings> settings;
    return settings;
}

} // namespace

QString endpointClassificationName(ZarnEndpointClassification classification)
{
    switch (classification) {
    case ZarnEndpointClassification::pcLocalhostOnly: return QStringLiteral("pcLocalhostOnly");
    case ZarnEndpointClassification::androidEmulatorBridgeOnly: return QStringLiteral("androidEmulatorBridgeOnly");
    case ZarnEndpointClassification::authorizedTlsTestnet: return QStringLiteral("authorizedTlsTestnet");
    case ZarnEndpointClassification::forbiddenCleartextNonLoopback: return QStringLiteral("forbiddenCleartextNonLoopback");
    case ZarnEndpointClassification::invalidUri: return QStringLiteral("invalidUri");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("invalidUri");
}

ZarnEndpointSettings ZarnEndpointSettings::builtIn()
{
    return {QString::fromUtf8(build::kNodeTlsRpcUrl), QString::fromUtf8(build::kNodeTlsBaseUrl)};
}

ZarnEndpointClassification ZarnTestnetEndpointResolver::classify(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return ZarnEndpointClassification::invalidUri;
    const QString host = parsed.host().toLower();
    // Host before scheme: https://localhost is still a loopback endpoint.
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return ZarnEndpointClassification::pcLocalhostOnly;
    if (host == QLatin1String("10.0.2.2"))
        return ZarnEndpointClassification::androidEmulatorBridgeOnly;
    if (parsed.scheme() == QLatin1String("https"))
        return ZarnEndpointClassification::authorizedTlsTestnet;
    return ZarnEndpointClassification::forbiddenCleartextNonLoopback;
}

// The configured URL is used as it stands, path included, while the base URL gets /rpc appended.
// Both must classify as authorizedTlsTestnet, so an https loopback URL is passed over. An empty
// result selects the local profile.
QString ZarnTestnetEndpointResolver::effectiveConfiguredTlsRpcUrl()
{
    const ZarnEndpointSettings s = settings();
    const QString configured = s.configuredTlsRpcUrl.trimmed();
    if (!configured.isEmpty() && classify(configured) == ZarnEndpointClassification::authorizedTlsTestnet)
        return configured;
    QString base = s.builtInHttpsBaseUrl.trimmed();
    if (!base.isEmpty() && classify(base) == ZarnEndpointClassification::authorizedTlsTestnet) {
        // Avoids a double slash: a base ending in // still yields a single /rpc.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base + QStringLiteral("/rpc");
    }
    return {};
}

ZarnRpcConnectionProfile ZarnTestnetEndpointResolver::activeProfile()
{
    return effectiveConfiguredTlsRpcUrl().isEmpty() ? ZarnRpcConnectionProfile::windowsDesktop
                                                    : ZarnRpcConnectionProfile::authorizedTlsTestnet;
}

// Asking for authorizedTlsTestnet directly returns an empty string when no TLS endpoint is usable;
// activeProfile() does not pick it in that case.
QString ZarnTestnetEndpointResolver::endpointForProfile(ZarnRpcConnectionProfile profile)
{
    if (profile == ZarnRpcConnectionProfile::authorizedTlsTestnet)
        return effectiveConfiguredTlsRpcUrl();
    return QString::fromLatin1(kLoopbackEndpoint);
}

QStringList ZarnTestnetEndpointResolver::candidateEndpoints() { return {endpointForProfile(activeProfile())}; }

QString ZarnTestnetEndpointResolver::preferredEndpoint() { return candidateEndpoints().constFirst(); }

ZarnEndpointSettings ZarnTestnetEndpointResolver::settings()
{
    const auto &o = overrideSettings();
    // An override replaces the settings as a whole; its empty fields are not filled from the
    // built-in ones.
    return o ? *o : ZarnEndpointSettings::builtIn();
}

void ZarnTestnetEndpointResolver::setSettings(ZarnEndpointSettings settings) { overrideSettings() = std::move(settings); }

void ZarnTestnetEndpointResolver::resetSettings() { overrideSettings().reset(); }

} // namespace zarn
