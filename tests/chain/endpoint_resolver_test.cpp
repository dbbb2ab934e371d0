/*
 * Checks how the resolver sorts a URL into a class and how it picks the one endpoint the client
 * talks to. The settings are process-wide state held by the resolver: setSettings replaces them
 * and resetSettings puts the build's defaults back, so the test that changes them does it through
 * a scoped guard. Classification feeds the choice, since a setting is used only when it names a
 * TLS endpoint that is not local.
 */
#include <gtest/gtest.h>

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "endpoints_config.h"

using namespace zarn;

namespace {

// Restores the settings when the scope ends, also after a failed assertion, so one case cannot
// leak into the next.
class ScopedEndpointSettings {
public:
    explicit ScopedEndpointSettings(ZarnEndpointSettings s) { ZarnTestnetEndpointResolver::setSettings(std::move(s)); }
    ~ScopedEndpointSettings() { ZarnTestnetEndpointResolver::resetSettings(); }
};

} // namespace

TEST(EndpointResolver, ClassifiesByHostBeforeScheme)
{
    using C = ZarnEndpointClassification;
    struct Case {
        const char *url;
        C expected;
    };
    // The host decides first: localhost is local under https and ws alike, and the emulator bridge
    // stays a bridge even under https. Other hosts need https. Loopback means the exact hosts
    // listed, so another address of the 127 block is forbidden, and a text without a scheme or
    // host is invalid rather than forbidden.
    const Case cases[] = {
        {"http://127.0.0.1:8549/rpc", C::pcLocalhostOnly},
        {"https://LOCALHOST/rpc", C::pcLocalhostOnly},
        {"ws://localhost", C::pcLocalhostOnly},
        {"http://[::1]:8549/rpc", C::pcLocalhostOnly},
        {"  http://10.0.2.2:8549/rpc  ", C::androidEmulatorBridgeOnly},
        {"https://10.0.2.2/rpc", C::androidEmulatorBridgeOnly},
        {"https://node.example.org/rpc", C::authorizedTlsTestnet},
        {"http://node.example.org/rpc", C::forbiddenCleartextNonLoopback},
        {"ftp://node.example.org", C::forbiddenCleartextNonLoopback},
        {"http://127.0.0.2/rpc", C::forbiddenCleartextNonLoopback},
        {"https://", C::invalidUri},
        {"https:///rpc", C::invalidUri},
        {"node.example.org/rpc", C::invalidUri},
        {"", C::invalidUri},
        {"   ", C::invalidUri},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // Compares names instead of enum values, so a failure prints readable text.
        EXPECT_EQ(endpointClassificationName(ZarnTestnetEndpointResolver::classify(QString::fromUtf8(c.url))),
                  endpointClassificationName(c.expected));
    }
}

TEST(EndpointResolver, ResolvesOneEndpointFromTheSettings)
{
    struct Case {
        const char *name;
        const char *configured;
        const char *base;
        const char *preferred;
        ZarnRpcConnectionProfile profile;
    };
    using P = ZarnRpcConnectionProfile;
    // The first usable value wins: the configured URL, taken as a full address after trimming,
    // then the base with its trailing slashes cut and /rpc added, then the loopback node. The
    // three slashes in the second row therefore shrink to the single one before rpc.
    const Case cases[] = {
        {"nothing configured", "", "", "http://127.0.0.1:8549/rpc", P::windowsDesktop},
        {"base with blanks and slashes", "", "  https://node.example.org///  ", "https://node.example.org/rpc",
         P::authorizedTlsTestnet},
        {"configured url taken unchanged", " https://rpc.example.org/v2/rpc ", "https://node.example.org",
         "https://rpc.example.org/v2/rpc", P::authorizedTlsTestnet},
        {"cleartext configured url ignored", "http://rpc.example.org/rpc", "https://node.example.org",
         "https://node.example.org/rpc", P::authorizedTlsTestnet},
        {"loopback configured url is not a tls endpoint", "https://localhost/rpc", "",
         "http://127.0.0.1:8549/rpc", P::windowsDesktop},
        {"cleartext base ignored", "", "http://node.example.org", "http://127.0.0.1:8549/rpc", P::windowsDesktop},
        {"invalid base ignored", "", "https://", "http://127.0.0.1:8549/rpc", P::windowsDesktop},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEndpointSettings settings({QString::fromUtf8(c.configured), QString::fromUtf8(c.base)});
        EXPECT_EQ(ZarnTestnetEndpointResolver::preferredEndpoint(), QString::fromUtf8(c.preferred));
        EXPECT_EQ(ZarnTestnetEndpointResolver::activeProfile(), c.profile);
        EXPECT_EQ(ZarnTestnetEndpointResolver::candidateEndpoints(), QStringList{QString::fromUtf8(c.preferred)});
        // Every local profile resolves to loopback whatever is configured.
        EXPECT_EQ(ZarnTestnetEndpointResolver::endpointForProfile(P::windowsDesktop),
                  QStringLiteral("http://127.0.0.1:8549/rpc"));
    }
}

TEST(EndpointResolver, DefaultBuildTalksToTheLoopbackNode)
{
    // The expectation holds only for a build whose two TLS constants are empty, since a configured
    // TLS endpoint would be preferred over loopback.
    if (build::kNodeTlsRpcUrl[0] != '\0' || build::kNodeTlsBaseUrl[0] != '\0')
        GTEST_SKIP() << "this build configures a TLS node endpoint";
    ZarnTestnetEndpointResolver::resetSettings();
    EXPECT_EQ(ZarnTestnetEndpointResolver::preferredEndpoint(), QStringLiteral("http://127.0.0.1:8549/rpc"));
    // And the shipped pin table is empty, so the loopback node is the only one the
    // gate lets through.
    EXPECT_TRUE(ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback)
                    .pins()
                    .empty());
}
