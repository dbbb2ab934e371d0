#pragma once

#include <QString>
#include <QStringList>

namespace zarn {

// The class of one endpoint URL.
enum class ZarnEndpointClassification {
    pcLocalhostOnly,               // 127.0.0.1, localhost or ::1, any scheme
    androidEmulatorBridgeOnly,     // 10.0.2.2, any scheme
    authorizedTlsTestnet,          // any other host over https
    forbiddenCleartextNonLoopback, // any other host, any other scheme
    invalidUri,                    // no URI, no scheme or an empty host
};

QString endpointClassificationName(ZarnEndpointClassification classification);

// How the client reaches the node. Local profiles other than windowsDesktop resolve
// exactly like it.
enum class ZarnRpcConnectionProfile {
    windowsDesktop,
    authorizedTlsTestnet,
};

// The build-time endpoint settings; tests install their own.
struct ZarnEndpointSettings {
    QString configuredTlsRpcUrl; // a full endpoint URL, empty when none is configured
    QString builtInHttpsBaseUrl; // scheme https and a host, no path; may be empty

    static ZarnEndpointSettings builtIn();
};

// The one place every subsystem takes the address of the own test node from.
// Stateless apart from the settings, which are fixed in the product.
class ZarnTestnetEndpointResolver {
public:
    static constexpr const char kLoopbackEndpoint[] = "http://127.0.0.1:8549/rpc";

    static ZarnEndpointClassification classify(const QString &url);
    static QString effectiveConfiguredTlsRpcUrl();
    static ZarnRpcConnectionProfile activeProfile();
    static QString endpointForProfile(ZarnRpcConnectionProfile profile);
    static QStringList candidateEndpoints();
    static QString preferredEndpoint();

    static ZarnEndpointSettings settings();
    static void setSettings(ZarnEndpointSettings settings);
    static void resetSettings();
};

} // namespace zarn
