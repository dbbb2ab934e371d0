#pragma once

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "platform/bounded_json.h"

namespace zarn::kw6 {

using Json = ZarnKw6BlockchainRpcClient::Json;

// A 200-answer body as a JSON object; anything else is a decoding error for the caller.
inline Json decodeObject(const QByteArray &body)
{
    Json doc = parseBoundedJson<Json>(body);
    if (doc.is_discarded() || !doc.is_object())
        throw Kw6DecodingException("authoritative chain answer is not a JSON object");
    return doc;
}

inline Json valueOrNull(const Json &doc, const char *key)
{
    const auto it = doc.find(key);
    return it == doc.end() ? Json() : *it;
}

} // namespace zarn::kw6
