/*
 * Keeps one process-wide relay configuration, filled from build constants on first read and
 * replaceable at run time.
 */
#include "accounts/relay/relay_configuration.h"

#include "relay_config.h"

#include <optional>

namespace zarn {
namespace {

// A function-local static is constructed on first use, so it does not depend on initialization
// order between source files.
std::optional<RelayConfiguration> &slot()
{
    static std::optional<RelayConfiguration> s;
    return s;
}

} // namespace

RelayConfiguration RelayConfiguration::builtIn()
{
    RelayConfiguration c;
    c.relayBaseUrl = QString::fromUtf8(build::kRelayBaseUrl);
    c.extraRelayUrl = QString::fromUtf8(build::kRelayExtraUrl);
    c.loopbackRelayUrl = QString::fromUtf8(build::kRelayLoopbackUrl);
    c.networkId = QString::fromUtf8(build::kRelayNetworkId);
    c.genesisHash = QString::fromUtf8(build::kRelayGenesisHash);
    c.verifierLabel = QString::fromUtf8(build::kRelayVerifierLabel);
    c.totpKeyLabel = QString::fromUtf8(build::kRelayTotpKeyLabel);
    c.totpAadLabel = QString::fromUtf8(build::kRelayTotpAadLabel);
    c.legacyOwnershipLabel = QString::fromUtf8(build::kRelayLegacyOwnershipLabel);
#ifdef Q_OS_WIN
    c.platformWord = QStringLiteral("windows");
#else
    c.platformWord = QStringLiteral("linux");
#endif
    return c;
}

// The reference points into the shared slot: set changes the object behind it and reset ends its
// lifetime, so copy what is needed later.
const RelayConfiguration &RelayConfiguration::current()
{
    auto &s = slot();
    if (!s)
        s = builtIn();
    return *s;
}

void RelayConfiguration::set(RelayConfiguration configuration) { slot() = std::move(configuration); }

// The next current() call rebuilds the built-in values.
void RelayConfiguration::reset() { slot().reset(); }

} // namespace zarn
