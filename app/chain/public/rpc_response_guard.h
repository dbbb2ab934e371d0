#pragma once

#include "chain/public/public_chain_errors.h"
#include "platform/http_transport.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace zarn {

inline constexpr qint64 kRpcResponseLimitBytes = 1'048'576;
inline constexpr int kRpcJsonMaxDepth = 64;
inline constexpr qint64 kRpcJsonMaxValues = 100'000;

// {"jsonrpc":"2.0","id":1,"method":...,"params":...} with the members in that order.
QByteArray publicJsonRpcBody(const std::string &method, const nlohmann::json &params);

// A GET (no body) or a JSON POST to a public-chain service, bounded like every reply.
HttpRequest publicChainRequest(const QUrl &url, const std::optional<QByteArray> &jsonBody, HttpTimeouts timeouts);

// The request a public-chain call should be sent with so the transport enforces the
// same body bound while streaming (it stops at the first chunk past the limit).
void applyRpcResponseBound(HttpRequest &request);

// Status 200, declared length within the bound, then the bounded body.
QString readValidatedRpcHttpResponse(const HttpResponse &response);
// The body within the bound, decoded as strict UTF-8.
QString readBoundedRpcResponse(const HttpResponse &response);

// Shape of a JSON-RPC 2.0 answer with id 1; returns "result".
nlohmann::json validateJsonRpcResponse(const nlohmann::json &value);
// Depth, value-count and size walk (throws JsonRpcResponseException).
void checkRpcJsonStructure(const nlohmann::json &value);
// Length of a text as compact JSON, quotes included.
qint64 encodedJsonTextLength(const std::string &utf8);

} // namespace zarn
