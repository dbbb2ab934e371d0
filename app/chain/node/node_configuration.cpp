/*
 * Keeps one process-wide node configuration, filled from the build constants on first read and
 * open to being replaced or cleared.
 */
#include "chain/node/node_configuration.h"

#include "node_config.h"

#include <optional>

namespace zarn {
namespace {

std::optional<NodeConfiguration> &slot()
{
    static std::optional<NodeConfiguration> s;
    return s;
}

} // namespace

NodeConfiguration NodeConfiguration::builtIn()
{
    NodeConfiguration c;
    c.pinnedGenesisHash = QString::fromLatin1(build::kNodePinnedGenesisHash);
    c.validatorPublicKeyHex = QString::fromLatin1(build::kNodeValidatorPublicKey);
    c.voteTag = QByteArray(build::kNodeVoteTag);
    c.demoRecoveryPhrase = QString::fromUtf8(build::kNodeDemoRecoveryPhrase);
    return c;
}

// The reference points into the shared slot: a later set() shows through it, and after reset() it
// must no longer be used.
const NodeConfiguration &NodeConfiguration::current()
{
    auto &s = slot();
    if (!s)
        s = builtIn();
    return *s;
}

void NodeConfiguration::set(NodeConfiguration configuration) { slot() = std::move(configuration); }

void NodeConfiguration::reset() { slot().reset(); }

} // namespace zarn
