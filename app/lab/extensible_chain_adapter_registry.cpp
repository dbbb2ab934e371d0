/*
 * Holds descriptors of test chains in a list and finds them by normalized chain id. The
 * constructor fills the list through registerAdapter, the same way later additions take, so one
 * replacement rule covers both.
 */
#include "lab/extensible_chain_adapter_registry.h"

#include "platform/whole_match.h"

namespace zarn {

bool ZarnChainAdapterDescriptor::matchesAddress(const QString &address) const
{
    return wholeMatch(addressPattern, address.trimmed());
}

ZarnExtensibleChainAdapterRegistry::ZarnExtensibleChainAdapterRegistry()
{
    const auto add = [this](const char *id, const char *symbol, const char *pattern, bool own) {
        registerAdapter({QString::fromLatin1(id), QString::fromLatin1(symbol), QRegularExpression(QString::fromLatin1(pattern)), own});
    };
    // The bounds count what follows the prefix: "zarn1t" plus 16 to 58 characters makes 22 to 64
    // in all.
    add("zarn-testnet-lab-1", "tZARN", "^zarn1t[a-z0-9]{16,58}$", true);
    add("bitcoin-testnet4", "tBTC", "^(tb1[qp][ac-hj-np-z02-9]{38,58}|[mn2][1-9A-HJ-NP-Za-km-z]{25,34})$", false);
    // Sepolia and the BSC testnet share one pattern, so a matching address alone does not tell
    // which of the two chains is meant.
    add("ethereum-sepolia", "SepoliaETH", "^0x[0-9a-fA-F]{40}$", false);
    add("bsc-testnet", "tBNB", "^0x[0-9a-fA-F]{40}$", false);
    add("solana-testnet", "tSOL", "^[1-9A-HJ-NP-Za-km-z]{32,44}$", false);
    add("tron-nile-testnet", "tTRX", "^T[1-9A-HJ-NP-Za-km-z]{33}$", false);
}

QString ZarnExtensibleChainAdapterRegistry::registryKey(const QString &chainId) { return chainId.trimmed().toLower(); }

void ZarnExtensibleChainAdapterRegistry::registerAdapter(ZarnChainAdapterDescriptor descriptor)
{
    const QString key = registryKey(descriptor.chainId);
    for (auto &existing : m_adapters) {
        if (registryKey(existing.chainId) == key) {
            existing = std::move(descriptor);
            return;
        }
    }
    m_adapters.push_back(std::move(descriptor));
}

std::optional<ZarnChainAdapterDescriptor> ZarnExtensibleChainAdapterRegistry::getAdapter(const QString &chainId) const
{
    const QString key = registryKey(chainId);
    // Both sides are normalized, so " Solana-Testnet " finds "solana-testnet". The caller gets a
    // copy, which later registrations do not change.
    for (const auto &adapter : m_adapters)
        if (registryKey(adapter.chainId) == key)
            return adapter;
    return std::nullopt;
}

} // namespace zarn
