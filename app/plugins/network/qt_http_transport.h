#pragma once

#include "platform/http_transport.h"

#include <QList>
#include <QSslCertificate>

namespace zarn {

struct QtHttpTransportOptions {
    // Trusted in addition to the system's roots (tests trust their own fake's certificate).
    QList<QSslCertificate> extraCaCertificates;
};

// HTTP/1.1 over a Qt socket of its own per call (QTcpSocket, QSslSocket for https),
// deleted when the call ends on any path, so no connection, cookie or cache outlives
// the call. Each step has its own timer: connect (until the request has been written,
// including the TLS handshake), head (until the status line and headers) and body
// (until the last byte). A request is written exactly once: a connection that closes
// before the answer is reported, never silently re-sent (which would repeat a POST).
class QtHttpTransport final : public HttpTransport {
public:
    explicit QtHttpTransport(QtHttpTransportOptions options = {});
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    QtHttpTransportOptions m_options;
};

} // namespace zarn
