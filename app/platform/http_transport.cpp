/*
 * Gives transport errors a fixed upper-case name and looks up headers in a finished response.
 */
#include "platform/http_transport.h"

namespace zarn {

QString httpErrorName(HttpError error)
{
    switch (error) {
    case HttpError::None: return QStringLiteral("NONE");
    case HttpError::InvalidRequest: return QStringLiteral("INVALID_REQUEST");
    case HttpError::ConnectTimeout: return QStringLiteral("CONNECT_TIMEOUT");
    case HttpError::HeadTimeout: return QStringLiteral("HEAD_TIMEOUT");
    case HttpError::BodyTimeout: return QStringLiteral("BODY_TIMEOUT");
    case HttpError::BodyTooLarge: return QStringLiteral("BODY_TOO_LARGE");
    case HttpError::ConnectionDropped: return QStringLiteral("CONNECTION_DROPPED");
    case HttpError::RedirectRefused: return QStringLiteral("REDIRECT_REFUSED");
    case HttpError::TlsFailure: return QStringLiteral("TLS_FAILURE");
    case HttpError::CertificateRejected: return QStringLiteral("CERTIFICATE_REJECTED");
    case HttpError::NetworkError: return QStringLiteral("NETWORK_ERROR");
    case HttpError::ProtocolError: return QStringLiteral("PROTOCOL_ERROR");
    }
    // Reached by a value outside the enumerators, such as a cast integer. With no default label
    // above, the compiler can warn about an enumerator without a case.
    return QStringLiteral("UNKNOWN");
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match in list order wins; later ones are reached through `headers`. An absent
    // header and one with an empty value look the same here.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

} // namespace zarn
