#pragma once

#include "devnet/services/fake_http_server.h"

#include <optional>

namespace zarn::devnet {

// What every request to a devnet port passes before a service sees it.
//
// A web page in the user's browser can reach 127.0.0.1 as well: a form or fetch()
// POST of text/plain needs no preflight, and a rebinding DNS name points a page's own
// origin at this machine. The app's clients send none of what such requests carry,
// so a devnet port refuses a Host other than 127.0.0.1:<port> or localhost:<port>, any
// request with an Origin header, any that states two Content-Types, and any request but
// a bare GET or HEAD (no body, no type) whose body is not application/json.
std::optional<zarn::test::FakeResponse> refuseBrowserRequest(const zarn::test::RecordedRequest &request, quint16 port);

// How every devnet port reads requests: bodies up to the door's size, heads of 16 KiB,
// ten seconds for each and for an answer to be taken, a backlog of 1024.
zarn::test::FakeHttpServer::Limits devnetHttpLimits();

// {"ok": false, "error": code, "error_code": code}: the app reads "error", tools the other.
zarn::test::FakeResponse devnetRefusal(int status, const char *code);

} // namespace zarn::devnet
