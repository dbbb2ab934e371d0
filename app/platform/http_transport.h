#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpTimeouts {
    std::chrono::milliseconds connect{10000}; // until the request has been sent
    std::chrono::milliseconds head{10000};    // from sent until the status line and headers
    std::chrono::milliseconds body{15000};    // from the headers until the last body byte
    // When set, the whole exchange ends with the time-out of the step it is in once
    // this much time has passed since the call.
    std::optional<std::chrono::milliseconds> total;

    static HttpTimeouts whole(std::chrono::milliseconds limit) { return {limit, limit, limit, limit}; }
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    HttpTimeouts timeouts;
    // A declared or streamed body above this is refused; -1 means no cap.
    qint64 maxBodyBytes = 1024 * 1024;
    // Called during the TLS handshake with the presented chain, leaf first, each
    // certificate in DER; returning false aborts the connection before any request
    // body is sent.
    std::function<bool(const QList<QByteArray> &derChain)> certificateCheck;
};

enum class HttpError {
    None,
    InvalidRequest,
    ConnectTimeout,
    HeadTimeout,
    BodyTimeout,
    BodyTooLarge,
    ConnectionDropped,
    RedirectRefused,
    TlsFailure,
    CertificateRejected,
    NetworkError,
    ProtocolError, // the reply breaks HTTP/1.1 message framing
};

QString httpErrorName(HttpError error);

struct HttpResponse {
    HttpError error = HttpError::None;
    int status = 0;
    HttpHeaders headers;
    std::optional<qint64> declaredLength;
    QByteArray body;
    QString errorText;

    bool transportOk() const { return error == HttpError::None; }
    // Case-insensitive; the empty array when absent.
    QByteArray header(const QByteArray &name) const;
};

// One client per call, closed on every path. Redirects are never followed: a 3xx
// answer comes back as RedirectRefused with its status and headers.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

} // namespace zarn
