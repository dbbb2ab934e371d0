/*
 * Fills one static table with the transport factory and the three address checks, and exports a
 * single C function that returns its address.
 */
#include "plugins/network/host_literals.h"
#include "plugins/network/network_abi.h"
#include "plugins/network/qt_http_transport.h"

namespace {

zarn::HttpTransport *createTransport() { return new zarn::QtHttpTransport(); }

// Entries are positional and follow the field order of ZarnNetworkFunctions. The three checks
// share one signature, so swapping them would still compile.
const ZarnNetworkFunctions kFunctions = {
    kZarnNetworkAbiVersion, &createTransport, &zarn::net::isLoopbackAddress, &zarn::net::isLanPairingAddress,
    &zarn::net::isPrivateLiteral,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZarnNetworkFunctions *zarn_network_functions() { return &kFunctions; }
