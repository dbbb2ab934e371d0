#pragma once

#include <QString>

namespace zarn {
class HttpTransport;
}

// What the network library (data/zarn_network.so) hands the module: Qt Network and the
// libraries it brings in (Kerberos, proxy discovery) load with it, on the first request
// or address check, never at start. Built from the same tree as the module, so C++ types
// cross; the version refuses a library left from another build.
extern "C" {
struct ZarnNetworkFunctions {
    int abiVersion;
    // A new transport (one socket per call); the caller owns it.
    zarn::HttpTransport *(*createTransport)();
    // Literal addresses, read by QHostAddress.
    bool (*isLoopbackAddress)(const QString &host);
    bool (*isLanPairingAddress)(const QString &host);
    bool (*isPrivateLiteral)(const QString &host);
};
typedef const ZarnNetworkFunctions *(*zarn_network_functions_fn)();
}

inline constexpr int kZarnNetworkAbiVersion = 1;
inline constexpr const char kZarnNetworkFunctionsSymbol[] = "zarn_network_functions";
