/*
 * Builds requests for public-chain services and checks the replies in stages. publicChainRequest()
 * sets the size bound, the two read functions turn a response into text, and
 * validateJsonRpcResponse() takes the parsed tree and returns its result member. The size limit is
 * applied again to the tree, whose encoded length is computed without writing it out. A failed
 * check throws a type derived from PublicChainGuardException.
 */
#include "chain/public/rpc_response_guard.h"

#include <QStringDecoder>

#include <cmath>
#include <vector>

namespace zarn {

QByteArray publicJsonRpcBody(const std::string &method, const nlohmann::json &params)
{
    // ordered_json keeps insertion order, so the members are sent as written here; plain json
    // would sort them.
    nlohmann::ordered_json body;
    body["jsonrpc"] = "2.0";
    // validateJsonRpcResponse() expects this same id back, so the two must change together.
    body["id"] = 1;
    body["method"] = method;
    body["params"] = params;
    return QByteArray::fromStdString(body.dump());
}

HttpRequest publicChainRequest(const QUrl &url, const std::optional<QByteArray> &jsonBody, HttpTimeouts timeouts)
{
    HttpRequest request;
    // The presence of a body chooses the method; an empty but present body is still a POST.
    request.method = jsonBody ? "POST" : "GET";
    request.url = url;
    if (jsonBody) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        request.body = *jsonBody;
    }
    request.timeouts = timeouts;
    applyRpcResponseBound(request);
    return request;
}

void applyRpcResponseBound(HttpRequest &request) { request.maxBodyBytes = kRpcResponseLimitBytes; }

QString readValidatedRpcHttpResponse(const HttpResponse &response)
{
    // Tested before the status, so an oversized reply is reported as too large whatever its
    // status.
    if (response.error == HttpError::BodyTooLarge)
        throw RpcResponseTooLargeException();
    if (response.status != 200)
        throw RpcHttpStatusException(QStringLiteral("RPC HTTP status rejected: ") + QString::number(response.status));
    // The declared length is optional. Without it, the size of the received body is checked in
    // readBoundedRpcResponse().
    if (response.declaredLength && *response.declaredLength > kRpcResponseLimitBytes)
        throw RpcResponseTooLargeException();
    return readBoundedRpcResponse(response);
}

QString readBoundedRpcResponse(const HttpResponse &response)
{
    if (response.error == HttpError::BodyTooLarge || response.body.size() > kRpcResponseLimitBytes)
        throw RpcResponseTooLargeException();
    if (!response.transportOk())
        throw RpcHttpStatusException(QStringLiteral("RPC transport failed: ") + httpErrorName(response.error));
    // Stateless makes a sequence cut off at the end of the body an error; otherwise the decoder
    // would wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(response.body);
    if (decoder.hasError())
        throw RpcHttpStatusException(QStringLiteral("RPC response is not valid UTF-8"));
    return text;
}

// Counts the UTF-8 bytes the string would take as JSON text, escapes included, and refuses invalid
// UTF-8 on the way. For "é" followed by a line feed the sum is 2 quotes + 2 + 2 = 6.
qint64 encodedJsonTextLength(const std::string &utf8)
{
    qint64 length = 2;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        std::uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // Reached by a continuation byte with no lead byte before it, and by 0xF8 and above.
            throw JsonRpcResponseException(QStringLiteral("Invalid Unicode scalar"));
        }
        for (int k = 1; k <= extra; ++k) {
            // The bound is tested first, so a sequence cut short at the end is refused without
            // reading past the data.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                throw JsonRpcResponseException(QStringLiteral("Invalid Unicode scalar"));
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) |
            // 0x29 = 0xE9.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // A code point must use its shortest form: C0 80 decodes to 0 with one extra byte and is
        // refused.
        const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw JsonRpcResponseException(QStringLiteral("Invalid Unicode scalar"));
        i += extra + 1;

        if (cp <= 0x07 || cp == 0x0B || (cp >= 0x0E && cp <= 0x1F))
            length += 6;
        else if (cp == 0x08 || cp == 0x09 || cp == 0x0A || cp == 0x0C || cp == 0x0D || cp == '"' || cp == '\\')
            length += 2;
        else if (cp <= 0x7F)
            length += 1;
        else if (cp <= 0x7FF)
            length += 2;
        else if (cp <= 0xFFFF)
            length += 3;
        else
            length += 4;
        // Tested inside the loop, so a very long string stops the count early.
        if (length > kRpcResponseLimitBytes)
            throw JsonRpcResponseException(QStringLiteral("RPC JSON payload exceeds size limit"));
    }
    return length;
}

namespace {

// Running totals for one tree. They are shared by all levels of the recursion, so the limits hold
// for the whole document and not per branch.
struct Walk {
    qint64 values = 0;
    qint64 bytes = 0;

    void add(qint64 n)
    {
        bytes += n;
        if (bytes > kRpcResponseLimitBytes)
            throw JsonRpcResponseException(QStringLiteral("RPC JSON payload exceeds size limit"));
    }

    void visit(const nlohmann::json &v, int depth)
    {
        // Counts the value itself before the test; object keys add bytes but no values.
        ++values;
        if (depth > kRpcJsonMaxDepth || values > kRpcJsonMaxValues)
            throw JsonRpcResponseException(QStringLiteral("RPC JSON complexity limit exceeded"));
        using T = nlohmann::json::value_t;
        switch (v.type()) {
        case T::string:
            add(encodedJsonTextLength(v.get_ref<const std::string &>()));
            return;
        case T::number_float:
            // dump() writes a non-finite number as null, which would hide it from the size count.
            if (!std::isfinite(v.get<double>()))
                throw JsonRpcResponseException(QStringLiteral("Non-finite JSON number"));
            add(qint64(v.dump().size()));
            return;
        case T::number_integer:
        case T::number_unsigned:
            add(qint64(v.dump().size()));
            return;
        case T::null:
            add(4);
            return;
        case T::boolean:
            add(v.get<bool>() ? 4 : 5);
            return;
        case T::object:
        case T::array: {
            // A parsed tree cannot contain itself, so no cycle check is needed here.
            const qint64 n = qint64(v.size());
            // Each child will use up at least one value, so a container that is too wide fails
            // here before its children are visited.
            if (n > kRpcJsonMaxValues - values)
                throw JsonRpcResponseException(QStringLiteral("RPC JSON complexity limit exceeded"));
            // Two brackets and n - 1 commas make n + 1 bytes; an empty container is just its two
            // brackets.
            add(n == 0 ? 2 : n + 1);
            if (v.is_object()) {
                for (auto it = v.begin(); it != v.end(); ++it) {
                    // The extra byte is the colon. {"a":1} adds 2 for the braces, 3 + 1 for the
                    // key and 1 for the number: 7 bytes.
                    add(encodedJsonTextLength(it.key()) + 1);
                    visit(it.value(), depth + 1);
                }
            } else {
                for (const auto &e : v)
                    visit(e, depth + 1);
            }
            return;
        }
        default:
            throw JsonRpcResponseException(QStringLiteral("Unsupported JSON value type"));
        }
    }
};

} // namespace

void checkRpcJsonStructure(const nlohmann::json &value)
{
    // A fresh Walk per call, so nothing carries over from an earlier document.
    Walk walk;
    walk.visit(value, 0);
}

nlohmann::json validateJsonRpcResponse(const nlohmann::json &value)
{
    if (!value.is_object())
        throw JsonRpcResponseException(QStringLiteral("Invalid top-level object"));
    // The depth and size limits come before the members are read, so a tree that breaks them is
    // refused whatever it contains.
    checkRpcJsonStructure(value);
    const auto version = value.find("jsonrpc");
    if (version == value.end() || !version->is_string() || version->get<std::string>() != "2.0")
        throw JsonRpcResponseException(QStringLiteral("Invalid protocol version"));
    const auto id = value.find("id");
    // The id must be the number 1; the string "1" is refused.
    if (id == value.end() || !(id->is_number_integer() || id->is_number_unsigned()) || id->get<long long>() != 1)
        throw JsonRpcResponseException(QStringLiteral("Unexpected response id"));
    if (value.contains("error"))
        throw JsonRpcResponseException(QStringLiteral("RPC error response"));
    const auto result = value.find("result");
    if (result == value.end())
        throw JsonRpcResponseException(QStringLiteral("Missing result"));
    // A null result counts as no answer, so callers do not get null from here.
    if (result->is_null())
        throw JsonRpcResponseException(QStringLiteral("Null result"));
    // Returned as a copy, so it stays valid after the parsed reply is gone.
    return *result;
}

} // namespace zarn
