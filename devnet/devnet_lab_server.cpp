/*
 * Puts an in-memory fixture behind HTTP: a request passes the browser check first, then GET is
 * answered from its path and POST from its JSON body, and the fixture's body and status code go
 * back as they are.
 */
#include "devnet/devnet_lab_server.h"

#include "devnet/devnet_door.h"
#include "platform/bounded_json.h"

namespace zarn::devnet {

using zarn::test::FakeResponse;
using zarn::test::RecordedRequest;
using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype kMaxBody = 64 * 1024;

FakeResponse error(const char *code, int status) { return FakeResponse::orderedJson(Json{{"error", code}}, status); }

} // namespace

DevnetLabServer::DevnetLabServer(quint16 port) : FakeHttpServer(Options{false, port, true, false, devnetHttpLimits()}) {}

FakeResponse DevnetLabServer::handle(const RecordedRequest &request)
{
    if (auto refused = refuseBrowserRequest(request, port()))
        return *refused;
    // The fixture matches paths as the client wrote them: an escaped "/" inside a hash
    // stays part of its one segment.
    const QString path = request.rawPath.isEmpty() ? request.path : request.rawPath;
    if (request.method == "GET") {
        const ZarnC49ServerAnswer answer = m_fixture.answerGet(path);
        return FakeResponse::orderedJson(answer.body, answer.statusCode);
    }
    if (request.method == "POST") {
        // A body of exactly 65536 bytes passes; one byte more is refused before any parsing.
        if (request.body.size() > kMaxBody)
            return error("BODY_TOO_LARGE", 413);
        // Valid JSON that is an array, string or number is refused too, so answerPost only gets an
        // object.
        const Json body = parseBoundedJson<Json>(request.body, std::size_t(kMaxBody));
        if (!body.is_object())
            return error("INVALID_JSON_BODY", 400);
        const ZarnC49ServerAnswer answer = m_fixture.answerPost(body);
        return FakeResponse::orderedJson(answer.body, answer.statusCode);
    }
    FakeResponse refused = error("METHOD_NOT_ALLOWED", 405);
    // HTTP wants a 405 to name the methods that do work.
    refused.headers.push_back({"Allow", "GET, POST"});
    return refused;
}

} // namespace zarn::devnet
