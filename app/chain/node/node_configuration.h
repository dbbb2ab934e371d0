#pragma once

#include <QString>

namespace zarn {

// Build-time constants of the own test node, held in one object so tests can run
// against a fake node with its own genesis hash and validator key.
struct NodeConfiguration {
    QString pinnedGenesisHash;     // 64 lower-case hex digits
    QString validatorPublicKeyHex; // 64 hex digits
    QByteArray voteTag;            // 12 ASCII bytes
    QString demoRecoveryPhrase;    // 12-word BIP-39 phrase

    static NodeConfiguration builtIn();
    static const NodeConfiguration &current();
    static void set(NodeConfiguration configuration);
    static void reset();
};

} // namespace zarn
