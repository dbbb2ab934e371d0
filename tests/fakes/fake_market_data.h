#pragma once

#include "devnet/services/fake_http_server.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

#include <nlohmann/json.hpp>

namespace zarn {
class RoutingHttpTransport;
}

namespace zarn::test {

// The public market-data service: "/api/v3/coins/markets" (pages of `perPage` from
// `coins`) and "/api/v3/search" (coins whose symbol, name or id holds the query), PNG
// logos under "/logos/<name>.png". Counts requests per URL and keeps each raw query.
// Scripted answers: a status per path, a body per path (wrong shapes, exact lengths).
class FakeMarketData : public FakeHttpServer {
public:
    using Json = nlohmann::ordered_json;

    std::vector<Json> coins;                  // market list, in rank order
    std::map<QString, int> statusByPath;      // e.g. 429 for "/api/v3/coins/markets"
    std::map<QString, QByteArray> bodyByPath; // raw 200 body for a path
    std::map<QString, QByteArray> logos;      // "/logos/btc.png" -> PNG bytes

    // A coin with an https logo on this fake's public name.
    static Json coin(const QString &id, const QString &symbol, const QString &name, std::optional<int> rank = {});

    // Routes https://markets.test to this fake (loopback stays direct) and installs it.
    std::shared_ptr<RoutingHttpTransport> installRoutes();

    int countOf(const QString &pathAndQuery) const;
    // Raw query strings of the requests to a path, in order.
    std::vector<QString> rawQueries(const QString &path) const;

    FakeResponse handle(const RecordedRequest &request) override;
};

} // namespace zarn::test
