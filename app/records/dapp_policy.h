#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

struct DemoDappDecision {
    QStringList reasons; // refusal texts in the order of the checks
    bool allowed() const { return reasons.isEmpty(); }
};

// A local rehearsal of a dApp connection: two texts in memory, connected only when
// both are present.
struct DemoDappSession {
    std::optional<QString> origin;
    std::optional<QString> network;

    bool connected() const { return origin && network; }
    void connect(const QString &o, const QString &n)
    {
        origin = o;
        network = n;
    }
    void disconnect()
    {
        origin.reset();
        network.reset();
    }
};

// Origin, network and signing-request rules of the dApp sandbox and the permission
// centre. Stateless.
class DemoDappPolicy {
public:
    static const QStringList &allowedNetworks(); // "ZARN", "BTC", "ETH", "BNB", "SOL"
    static const QStringList &lookalikeNames();
    static constexpr int kMaxMessageLength = 2000; // UTF-16 units

    // "https://" and the lower-case host, or nothing when any rule fails.
    static std::optional<QString> canonicalOrigin(const QString &text);
    static bool suspiciousOrigin(const QString &origin);
    static DemoDappDecision connect(const QString &network, const QString &origin, bool explicitApproval,
                                    bool vaultUnlocked);
    static DemoDappDecision messagePreview(const QString &sessionNetwork, const QString &sessionOrigin, bool connected,
                                           const QString &message, const QString &selectedNetwork,
                                           const QString &originField, bool vaultUnlocked);
};

} // namespace zarn
