#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// The one JSON-RPC call the market services make to the own test node: envelope with
// id 1 to the preferred endpoint, through the outbound gate, 2 s to connect and to
// the response head, 15 s and 1 MiB for the body, no cache. The decoded reply object
// when the status is 200 and the body is a UTF-8 JSON object; nothing otherwise.
class ZarnNodeMarketCall {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kConnectMs = 2000;
    static constexpr int kHeadMs = 2000;
    static constexpr int kBodyMs = 15000;
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    static QCoro::Task<std::optional<Json>> callNodeRpc(QString method, Json params);

    // The same exchange, for callers that tell failures apart: answered is false when
    // no reply came (refused, no connection, time-out, body past the cap); body is the
    // decoded JSON, discarded when it is not UTF-8 JSON.
    struct Exchange {
        bool answered = false;
        int status = 0;
        Json body = Json(Json::value_t::discarded);
    };
    static QCoro::Task<Exchange> exchange(QString method, Json params);
};

// A JSON number truncated towards zero, when it fits a signed 64-bit integer; nothing
// for other kinds, for NaN and infinity, and for values beyond the range.
std::optional<std::int64_t> jsonTruncatedInt64(const nlohmann::ordered_json &value);

} // namespace zarn
