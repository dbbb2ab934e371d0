#pragma once

#include "platform/http_transport.h"

#include <memory>
#include <vector>

namespace zarn {

// Sends requests for named origins (scheme + host, optionally port) to other base
// addresses, so code that insists on real host names (public-chain guards refuse
// loopback and IP literals) can be pointed at local fakes. The Host header keeps the
// name the caller asked for. Requests to an origin without a route are refused
// unless they already go to loopback, so nothing routed this way reaches the outside.
class RoutingHttpTransport final : public HttpTransport {
public:
    explicit RoutingHttpTransport(std::shared_ptr<HttpTransport> inner);

    // from: "https://eth.test" or "https://eth.test:8545"; a route without a port
    // matches the scheme's default port only. to: "http://127.0.0.1:40123" with an
    // optional path prefix.
    void addRoute(const QUrl &from, const QUrl &to);
    void clearRoutes();
    // Let unrouted, non-loopback requests through (off by default).
    void setPassThrough(bool on) { m_passThrough = on; }

    // The address a request would go to, or an empty URL when it would be refused.
    QUrl resolve(const QUrl &url) const;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    struct Route {
        QString scheme;
        QString host;
        int port;
        QUrl target;
    };
    std::shared_ptr<HttpTransport> m_inner;
    std::vector<Route> m_routes;
    bool m_passThrough = false;
};

} // namespace zarn
