#pragma once

// Helpers the sync relay's files share: reading members of outside JSON loosely, as the
// relay always has, and its two reply shapes.
#include "devnet/services/fake_http_server.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace zarn::test::relay {

using Json = nlohmann::ordered_json;

inline constexpr char kOwnershipOnly[] = "ED25519_OWNERSHIP_ONLY";

inline std::string ss(const QString &s) { return s.toStdString(); }
inline QString qs(const std::string &s) { return QString::fromStdString(s); }

// A member as text: strings as they are, other values as their JSON text.
inline QString text(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    return it->is_string() ? qs(it->get<std::string>()) : qs(it->dump());
}

inline bool truth(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

inline double number(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

inline FakeResponse reply(const Json &body, int status = 200) { return FakeResponse::orderedJson(body, status); }

// A refusal names its code under "error" (what the app reads) and "error_code".
inline FakeResponse error(int status, const char *code)
{
    Json body = Json::object();
    body["ok"] = false;
    body["error"] = code;
    body["error_code"] = code;
    return reply(body, status);
}

inline QString query(const RecordedRequest &r, const char *key) { return r.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); }

} // namespace zarn::test::relay
