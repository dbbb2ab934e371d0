/*
 * Decides from the text of a URL whether a public-chain request may use it. validateRpcEndpoint()
 * applies the general rules, and validateAllowedRpcHost() runs it first and then requires the host
 * to be on the caller's list. Both return the parsed URL or throw, and neither resolves the name.
 */
#include "chain/public/rpc_endpoint_guard.h"
#include "platform/whole_match.h"

#include <QRegularExpression>

namespace zarn {

QUrl validateRpcEndpoint(const QString &endpoint)
{
    if (endpoint.isEmpty() || endpoint != endpoint.trimmed())
        throw RpcEndpointException(QStringLiteral("Empty or padded endpoint"));
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid())
        throw RpcEndpointException(QStringLiteral("Malformed endpoint"));
    if (url.scheme().toLower() != QLatin1String("https"))
        throw RpcEndpointException(QStringLiteral("HTTPS required"));
    const QString host = url.host().toLower();
    if (host.isEmpty())
        throw RpcEndpointException(QStringLiteral("Missing hostname"));
    if (!url.userInfo().isEmpty())
        throw RpcEndpointException(QStringLiteral("Credentials prohibited"));
    if (url.hasFragment())
        throw RpcEndpointException(QStringLiteral("Fragments prohibited"));
    // port() is -1 when the URL names none, so a plain https URL and an explicit :443 both pass
    // while :8443 does not.
    if (url.port() != -1 && url.port() != 443)
        throw RpcEndpointException(QStringLiteral("Unexpected port"));
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) || host == QLatin1String("127.0.0.1")
        || host == QLatin1String("::1"))
        throw RpcEndpointException(QStringLiteral("Loopback prohibited"));
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    if (host.contains(QLatin1Char(':')) || wholeMatch(digitsAndDots, host))
        throw RpcEndpointException(QStringLiteral("IP literals prohibited"));
    return url;
}

QUrl validateAllowedRpcHost(const QString &endpoint, const QSet<QString> &allowedHosts)
{
    const QUrl url = validateRpcEndpoint(endpoint);
    if (allowedHosts.isEmpty())
        throw RpcHostAllowlistException(QStringLiteral("Empty allowlist"));
    // At least two labels are needed: "rpc.example.org" fits, "example" does not.
    static const QRegularExpression entryShape(QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)+$"));
    // The whole list is checked before the lookup, so one malformed entry rejects the call even if
    // the host is listed correctly.
    for (const QString &entry : allowedHosts) {
        const bool wellFormed = !entry.isEmpty() && entry == entry.trimmed() && entry == entry.toLower()
            && !entry.startsWith(QLatin1Char('.')) && !entry.endsWith(QLatin1Char('.')) && !entry.contains(QLatin1Char('*'))
            && wholeMatch(entryShape, entry);
        if (!wellFormed)
            throw RpcHostAllowlistException(QStringLiteral("Invalid allowlist configuration"));
    }
    // The match is exact: an entry "example.org" does not admit "rpc.example.org". Entries must be
    // lower case because the host is lowered here.
    if (!allowedHosts.contains(url.host().toLower()))
        throw RpcHostAllowlistException(QStringLiteral("Hostname not permitted"));
    return url;
}

} // namespace zarn
