#pragma once

#include <QString>

namespace zarn {

// Build-time settings of the sync relay, held in one object so tests can point the
// clients at a fake relay. The labels are shared with the relay and every device.
struct RelayConfiguration {
    QString relayBaseUrl;   // HTTPS; when set, the only relay address
    QString extraRelayUrl;  // tried after the loopback relay
    QString loopbackRelayUrl;
    QString networkId;      // the relay ledger's network, sent with transfers
    QString genesisHash;    // sent with transfers; must equal the own node's pinned genesis
    QString verifierLabel;
    QString totpKeyLabel;
    QString totpAadLabel;
    QString legacyOwnershipLabel;
    QString platformWord;   // "windows" or "linux"

    static RelayConfiguration builtIn();
    static const RelayConfiguration &current();
    static void set(RelayConfiguration configuration);
    static void reset();
};

// Salt head of the authenticator key derivation; every device of an account uses it.
inline constexpr char kRelayTotpKeySaltPrefix[] = "MOSA-BRIM-LUX-W9|";
inline constexpr char kRelayLabNetworkId[] = "zarn-testnet-lab-1";

} // namespace zarn
