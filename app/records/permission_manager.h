#pragma once

#include "records/demo_security_log_store.h"
#include "records/demo_time.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zarn {

class Clock;

enum class DemoPermissionScope { viewAddress, previewMessage, simulateTransaction };
enum class DemoPermissionDuration { once, session, timed };

QString scopeLabel(DemoPermissionScope scope);          // shown as is
QString scopeMemberName(DemoPermissionScope scope);     // "viewAddress", ...
QString durationLabel(DemoPermissionDuration duration); // translated by the page
QString durationMemberName(DemoPermissionDuration duration);

struct DemoPermissionGrant {
    QString id; // "DEMO-<n>"
    QString origin;
    QString asset;
    QList<DemoPermissionScope> scopes; // never empty, in declaration order
    DemoPermissionDuration duration = DemoPermissionDuration::session;
    std::optional<DemoTime> expiresAt; // timed grants only
    double limit = 0;
};

struct DemoSimulation {
    bool allowed = false;
    QStringList reasons;
    double balanceBefore = 0;
    double balanceAfter = 0;
};

// The permission centre's grants (in memory only, while the page is open), its local
// transaction simulation and its security events (at most 100, oldest first).
class DemoPermissionManager {
public:
    using GrantPtr = std::shared_ptr<const DemoPermissionGrant>;
    static constexpr int kMaxEvents = 100;
    static constexpr qint64 kTimedSeconds = 900;
    static const QStringList &assets(); // "ZARN", "BTC", "ETH", "BNB", "SOL"

    // Local time comes from the clock (the platform's when none is given).
    explicit DemoPermissionManager(std::shared_ptr<Clock> clock = nullptr);

    GrantPtr approve(bool explicitApproval, DemoPermissionDuration duration, const QString &asset, const QString &origin,
                     const QSet<DemoPermissionScope> &scopes, double limit, bool vaultUnlocked);
    bool authorized(const GrantPtr &grant, const QString &asset, const QString &origin, bool vaultUnlocked) const;
    DemoSimulation simulate(const GrantPtr &grant, const QString &asset, const QString &origin, bool suspiciousContract,
                            bool unlimitedAllowance, double amount, double balance, bool vaultUnlocked);
    void consumeOnce(const GrantPtr &grant);
    bool revoke(const QString &id);
    void revokeAll();
    void onVaultLocked();
    void record(const QString &action, const QString &detail, std::optional<DemoTime> time = std::nullopt);
    void restoreEvents(const QList<DemoSecurityEvent> &events);

    QList<GrantPtr> grants() const { return m_grants; }
    QList<DemoSecurityEvent> events() const { return m_events; }

    // Called with a copy of the events after every recorded one; unset until the log loaded.
    std::function<void(QList<DemoSecurityEvent>)> onEventsChanged;

private:
    DemoTime now() const;

    std::shared_ptr<Clock> m_clock;
    QList<GrantPtr> m_grants;
    QList<DemoSecurityEvent> m_events;
    qint64 m_counter = 0;
};

} // namespace zarn
