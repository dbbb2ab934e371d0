#include "devnet/devnet_door.h"

#include "devnet/services/devnet_limits.h"

namespace zarn::devnet {

using zarn::test::FakeResponse;
using zarn::test::RecordedRequest;

namespace {

bool hostIsThisPort(const QByteArray &host, quint16 port)
{
    const QByteArray suffix = ':' + QByteArray::number(port);
    const QByteArray h = host.trimmed().toLower();
    return h == "127.0.0.1" + suffix || h == "localhost" + suffix;
}

} // namespace

zarn::test::FakeHttpServer::Limits devnetHttpLimits()
{
    zarn::test::FakeHttpServer::Limits limits;
    limits.maxBodyBytes = devnet_limits::kMaxRequestBytes;
    return limits;
}

FakeResponse devnetRefusal(int status, const char *code)
{
    return FakeResponse::orderedJson(nlohmann::ordered_json{{"ok", false}, {"error", code}, {"error_code", code}}, status);
}

std::optional<FakeResponse> refuseBrowserRequest(const RecordedRequest &request, quint16 port)
{
    int hosts = 0;
    int types = 0;
    bool hostOk = false;
    bool origin = false;
    QByteArray type;
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Host", Qt::CaseInsensitive) == 0) {
            ++hosts;
            hostOk = hostIsThisPort(value, port);
        } else if (name.compare("Origin", Qt::CaseInsensitive) == 0) {
            origin = true;
        } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            ++types;
            type = value;
        }
    }
    if (hosts != 1 || !hostOk)
        return devnetRefusal(403, "FOREIGN_HOST_REFUSED");
    if (origin)
        return devnetRefusal(403, "BROWSER_ORIGIN_REFUSED");
    // Two types leave open which one the body is: whatever reads it next could take the other.
    if (types > 1)
        return devnetRefusal(415, "JSON_BODY_REQUIRED");
    // Any method that may carry a body (and a GET or HEAD that does carry one or names a
    // type) is read as JSON or not at all: a PUT of text/plain is a POST's twin.
    const bool bare = (request.method == "GET" || request.method == "HEAD") && request.body.isEmpty() && types == 0;
    if (!bare) {
        const qsizetype semicolon = type.indexOf(';');
        if (types != 1 || (semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower() != "application/json")
            return devnetRefusal(415, "JSON_BODY_REQUIRED");
    }
    return std::nullopt;
}

} // namespace zarn::devnet
