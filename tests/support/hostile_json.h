#pragma once

#include <QByteArray>

#include <string>

namespace zarn::test {

// `levels` nested arrays: parsing, copying or dumping such a tree without a depth
// limit recurses once per level and overflows the stack.
inline std::string nestedArrays(int levels)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

// A JSON-RPC reply whose result is 100,000 levels deep (200 KB, under every body cap).
inline QByteArray deepJsonRpcReply(int id = 1, int levels = 100000)
{
    return QByteArray::fromStdString("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"result\":"
                                     + nestedArrays(levels) + "}");
}

// An object whose member `name` holds `levels` nested arrays.
inline QByteArray deepJsonMember(const std::string &name, int levels = 100000)
{
    return QByteArray::fromStdString("{\"" + name + "\":" + nestedArrays(levels) + "}");
}

} // namespace zarn::test
