/*
 * Answers market list, search and logo requests from the lists and maps a test fills in.
 * installRoutes() sends the public test host to this server, and handle() takes requests in a
 * fixed order: registered routes, scripted status, scripted body, and only then the built-in
 * endpoints. countOf() and rawQueries() read the recorded requests afterwards, with queries in
 * their encoded form.
 */
#include "fakes/fake_market_data.h"

#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/routing_http_transport.h"

namespace zarn::test {

FakeMarketData::Json FakeMarketData::coin(const QString &id, const QString &symbol, const QString &name,
                                          std::optional<int> rank)
{
    Json c = Json::object();
    c["id"] = id.toStdString();
    c["symbol"] = symbol.toStdString();
    c["name"] = name.toStdString();
    c["image"] = ("https://markets.test/logos/" + id + ".png").toStdString();
    // Without a rank the key stays in the object and holds null.
    c["market_cap_rank"] = rank ? Json(*rank) : Json();
    return c;
}

std::shared_ptr<RoutingHttpTransport> FakeMarketData::installRoutes()
{
    auto routing = std::make_shared<RoutingHttpTransport>(std::make_shared<QtHttpTransport>());
    routing->addRoute(QUrl(QStringLiteral("https://markets.test")), baseUrl());
    Platform::setHttp(routing);
    return routing;
}

int FakeMarketData::countOf(const QString &pathAndQuery) const
{
    int n = 0;
    for (const RecordedRequest &r : requests()) {
        const QString raw = r.query.toString(QUrl::FullyEncoded);
        // The "?" is added only when there is a query; pathAndQuery must match order and escapes
        // exactly, as in "/api/v3/search?query=btc".
        if ((raw.isEmpty() ? r.path : r.path + QLatin1Char('?') + raw) == pathAndQuery)
            ++n;
    }
    return n;
}

std::vector<QString> FakeMarketData::rawQueries(const QString &path) const
{
    std::vector<QString> out;
    for (const RecordedRequest &r : requests())
        if (r.path == path)
            out.push_back(r.query.toString(QUrl::FullyEncoded));
    return out;
}

FakeResponse FakeMarketData::handle(const RecordedRequest &request)
{
    if (hasRoute(request.method, request.path))
        return FakeHttpServer::handle(request);
    // Scripted answers come before the method check, so they apply to any method; a status wins
    // over a body for the same path.
    if (auto s = statusByPath.find(request.path); s != statusByPath.end())
        return FakeResponse::text("{\"status\":{\"error_code\":" + QByteArray::number(s->second) + "}}", s->second,
                                  "application/json");
    if (auto b = bodyByPath.find(request.path); b != bodyByPath.end())
        return FakeResponse::text(b->second, 200, "application/json");
    if (request.method != "GET")
        return FakeResponse::text("method not allowed", 405);
    if (request.path == QLatin1String("/api/v3/coins/markets")) {
        // A missing or non-numeric value reads as 0 and is raised to 1; 500 is cut to 250.
        const int perPage = std::clamp(request.query.queryItemValue(QStringLiteral("per_page")).toInt(), 1, 250);
        const int page = std::max(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
        Json list = Json::array();
        // Page 2 with per_page 100 starts at index 100 and stops after 100 coins; a page past the
        // end gives an empty array.
        for (std::size_t i = std::size_t(page - 1) * std::size_t(perPage); i < coins.size() && int(list.size()) < perPage; ++i)
            list.push_back(coins[i]);
        return FakeResponse::orderedJson(list);
    }
    if (request.path == QLatin1String("/api/v3/search")) {
        const QString q = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).toLower();
        Json found = Json::array();
        for (const Json &c : coins) {
            const auto text = [&](const char *k) { return QString::fromStdString(c.value(k, std::string())).toLower(); };
            // Any text contains the empty string, so an empty query is ruled out first and finds
            // nothing.
            if (!q.isEmpty() && (text("symbol").contains(q) || text("name").contains(q) || text("id").contains(q))) {
                // Search results carry the logo under "large" instead of "image"; working on a
                // copy leaves the market list as it was.
                Json s = c;
                s["large"] = c.value("image", Json());
                s.erase("image");
                found.push_back(s);
            }
        }
        Json doc = Json::object();
        doc["coins"] = found;
        return FakeResponse::orderedJson(doc);
    }
    if (auto logo = logos.find(request.path); logo != logos.end())
        return FakeResponse::text(logo->second, 200, "image/png");
    return FakeResponse::text("not found", 404);
}

} // namespace zarn::test
