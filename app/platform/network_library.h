#pragma once

#include "platform/http_transport.h"

#include <QString>

#include <memory>
#include <mutex>

struct ZarnNetworkFunctions;

namespace zarn {

// The network library (data/zarn_network.so beside the module): Qt Network and what it
// loads come into the process on the first request or address check instead of with the
// module. Loaded once; a library that is missing, broken or from another build is
// reported, never half used.
class ZarnNetworkLibrary {
public:
    explicit ZarnNetworkLibrary(QString path);
    ZarnNetworkLibrary(const ZarnNetworkLibrary &) = delete;
    ZarnNetworkLibrary &operator=(const ZarnNetworkLibrary &) = delete;

    // The process's library, found beside the code of this file (the module, or in a
    // build tree libzarn_app.so, which has a link to it).
    static ZarnNetworkLibrary &process();

    // Null when the library cannot be used; error() then says why.
    const ZarnNetworkFunctions *functions();
    QString error();

private:
    void load();

    QString m_path;
    std::once_flag m_once;
    const ZarnNetworkFunctions *m_functions = nullptr;
    QString m_error;
};

// A transport that takes the library's on its first request. When the library cannot
// be loaded every request ends as a NetworkError that names the reason.
class ZarnDeferredHttpTransport final : public HttpTransport {
public:
    explicit ZarnDeferredHttpTransport(ZarnNetworkLibrary &library);
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    ZarnNetworkLibrary &m_library;
    std::shared_ptr<HttpTransport> m_inner;
};

// Checks of a literal address, done by Qt Network in the library. Without the library
// each gives the cautious answer: not loopback, not on the pairing network, private.
bool zarnIsLoopbackAddress(const QString &host, ZarnNetworkLibrary &library = ZarnNetworkLibrary::process());
bool zarnIsLanPairingAddress(const QString &host, ZarnNetworkLibrary &library = ZarnNetworkLibrary::process());
bool zarnIsPrivateAddressLiteral(const QString &host, ZarnNetworkLibrary &library = ZarnNetworkLibrary::process());

} // namespace zarn
