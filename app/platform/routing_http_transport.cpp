/*
 * Rewrites request addresses by a table of routes keyed on scheme, host and port, then hands the
 * request to an inner transport. send() asks resolve() for the target, and an empty answer becomes
 * a NetworkError response that never reaches the inner transport. Routes and looked-up URLs are
 * both lower-cased and given an explicit port, so they compare field by field.
 */
#include "platform/routing_http_transport.h"

#include "platform/network_library.h"

namespace zarn {
namespace {

int defaultPort(const QString &scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return zarnIsLoopbackAddress(host);
}

} // namespace

RoutingHttpTransport::RoutingHttpTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}

void RoutingHttpTransport::addRoute(const QUrl &from, const QUrl &to)
{
    const QString scheme = from.scheme().toLower();
    m_routes.push_back(Route{scheme, from.host().toLower(), from.port(defaultPort(scheme)), to});
}

void RoutingHttpTransport::clearRoutes() { m_routes.clear(); }

QUrl RoutingHttpTransport::resolve(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const int port = url.port(defaultPort(scheme));
    // The first match in the order of adding wins.
    for (const auto &r : m_routes) {
        if (r.scheme != scheme || r.host != host || r.port != port)
            continue;
        QUrl out = url;
        out.setScheme(r.target.scheme());
        out.setHost(r.target.host());
        // A target without a port gives -1, which clears the port in the result.
        out.setPort(r.target.port());
        QString prefix = r.target.path();
        // Prefix "/rpc/" and path "/v1" join as "/rpc/v1", without a double slash.
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        out.setPath(prefix + url.path());
        return out;
    }
    if (m_passThrough || isLoopbackHost(host))
        return url;
    return {};
}

QCoro::Task<HttpResponse> RoutingHttpTransport::send(HttpRequest request)
{
    const QUrl original = request.url;
    const QUrl target = resolve(original);
    if (target.isEmpty()) {
        HttpResponse refused;
        refused.error = HttpError::NetworkError;
        refused.errorText = QStringLiteral("no route for ") + original.host();
        co_return refused;
    }
    if (target != original) {
        bool hasHost = false;
        for (const auto &h : request.headers)
            hasHost = hasHost || h.first.compare("Host", Qt::CaseInsensitive) == 0;
        if (!hasHost) {
            QByteArray host = original.host(QUrl::FullyEncoded).toUtf8();
            // Host names the port only when the caller's URL spelled one out.
            if (original.port() != -1)
                host += ':' + QByteArray::number(original.port());
            request.headers.append({QByteArrayLiteral("Host"), host});
        }
        // The fake stands in for the origin's TLS; a pin cannot be checked against it.
        if (original.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            request.certificateCheck = nullptr;
        request.url = target;
    }
    // The local copy keeps the inner transport alive in the coroutine frame while the request is
    // suspended.
    auto inner = m_inner;
    auto task = inner->send(std::move(request));
    co_return co_await std::move(task);
}

} // namespace zarn
