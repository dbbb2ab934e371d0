#pragma once

// Small text helpers for the relay's JSON bodies, shared by the relay client's parts
// and the session guard.
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>

namespace zarn::relay_json {

using Json = nlohmann::ordered_json;

inline std::string ss(const QString &s) { return s.toStdString(); }
inline QString qs(const std::string &s) { return QString::fromStdString(s); }

// A member "converted to text": texts as they are, other values in their JSON form;
// absent and null give "".
inline QString textOf(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    return it->is_string() ? qs(it->get<std::string>()) : qs(it->dump());
}

// Only a real JSON true counts.
inline bool isTrue(const Json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

inline Json textObject(const QMap<QString, QString> &map)
{
    Json out = Json::object();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out[ss(it.key())] = ss(it.value());
    return out;
}

inline Json textArray(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(ss(s));
    return out;
}

} // namespace zarn::relay_json
