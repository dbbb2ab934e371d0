#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace zarn {

// What the lab knows of one test chain: its id, native symbol and address form.
struct ZarnChainAdapterDescriptor {
    QString chainId;
    QString nativeSymbol;
    QRegularExpression addressPattern; // case-sensitive
    bool isCanonicalNative = false;    // only the own test network

    // The trimmed address matches the pattern from its first to its last character.
    bool matchesAddress(const QString &address) const;
};

// The supported test chains by id, open for more. Never fails: an unknown id gives nothing.
class ZarnExtensibleChainAdapterRegistry {
public:
    ZarnExtensibleChainAdapterRegistry();

    // Replaces a descriptor under the same key in place, so the order stays.
    void registerAdapter(ZarnChainAdapterDescriptor descriptor);
    std::optional<ZarnChainAdapterDescriptor> getAdapter(const QString &chainId) const;
    const std::vector<ZarnChainAdapterDescriptor> &allAdapters() const { return m_adapters; }

    // The chain id trimmed and lower-cased.
    static QString registryKey(const QString &chainId);

private:
    std::vector<ZarnChainAdapterDescriptor> m_adapters;
};

} // namespace zarn
