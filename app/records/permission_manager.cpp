/*
 * Decides which demo permissions exist, whether one covers a requested simulation, and what the
 * outcome would be, without sending anything. approve creates a grant, simulate checks it through
 * authorized and computes the balance, and the revoking methods take grants out of the shared
 * list. That list is the source of truth: a grant pointer still held elsewhere stops counting once
 * its entry is removed. Outcomes pass through record, which keeps the bounded event log and
 * notifies the listener.
 */
#include "records/permission_manager.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QUrl>

#include <cmath>

namespace zarn {

QString scopeLabel(DemoPermissionScope scope)
{
    switch (scope) {
    case DemoPermissionScope::viewAddress: return QStringLiteral("Adres görüntüleme (demo)");
    case DemoPermissionScope::previewMessage: return QStringLiteral("Mesaj önizleme (imzasız)");
    case DemoPermissionScope::simulateTransaction: return QStringLiteral("İşlem simülasyonu (gönderimsiz)");
    }
    return {};
}

QString scopeMemberName(DemoPermissionScope scope)
{
    switch (scope) {
    case DemoPermissionScope::viewAddress: return QStringLiteral("viewAddress");
    case DemoPermissionScope::previewMessage: return QStringLiteral("previewMessage");
    case DemoPermissionScope::simulateTransaction: return QStringLiteral("simulateTransaction");
    }
    return {};
}

QString durationLabel(DemoPermissionDuration duration)
{
    switch (duration) {
    case DemoPermissionDuration::once: return QStringLiteral("Tek kullanımlık");
    case DemoPermissionDuration::session: return QStringLiteral("Oturum boyunca");
    case DemoPermissionDuration::timed: return QStringLiteral("15 dakika");
    }
    return {};
}

QString durationMemberName(DemoPermissionDuration duration)
{
    switch (duration) {
    case DemoPermissionDuration::once: return QStringLiteral("once");
    case DemoPermissionDuration::session: return QStringLiteral("session");
    case DemoPermissionDuration::timed: return QStringLiteral("timed");
    }
    return {};
}

const QStringList &DemoPermissionManager::assets()
{
    static const QStringList list{QStringLiteral("ZARN"), QStringLiteral("BTC"), QStringLiteral("ETH"),
                                  QStringLiteral("BNB"), QStringLiteral("SOL")};
    return list;
}

DemoPermissionManager::DemoPermissionManager(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

DemoTime DemoPermissionManager::now() const
{
    return DemoTime::fromUs((m_clock ? *m_clock : Platform::clock()).nowUtcUs(), false);
}

// The optional time lets approve stamp its event with the same instant it derives the expiry from.
// Events arrive one at a time, so removing one entry is enough to hold the bound: the 101st pushes
// out the oldest. The listener runs after trimming.
void DemoPermissionManager::record(const QString &action, const QString &detail, std::optional<DemoTime> time)
{
    m_events.push_back({time ? *time : now(), action, detail});
    if (m_events.size() > kMaxEvents)
        m_events.removeFirst();
    if (onEventsChanged)
        onEventsChanged(m_events);
}

void DemoPermissionManager::restoreEvents(const QList<DemoSecurityEvent> &events)
{
    // Replaces the current events and keeps the newest: of 130 restored, the first 30 are skipped.
    // The listener is not called, so restoring does not report itself as a change.
    m_events = events.size() > kMaxEvents ? events.mid(events.size() - kMaxEvents) : events;
}

DemoPermissionManager::GrantPtr DemoPermissionManager::approve(bool explicitApproval, DemoPermissionDuration duration,
                                                               const QString &asset, const QString &origin,
                                                               const QSet<DemoPermissionScope> &scopes, double limit,
                                                               bool vaultUnlocked)
{
    const DemoTime stamp = now();
    const QUrl url(origin, QUrl::StrictMode);
    // All conditions must hold together. A limit of zero is accepted, while NaN, infinity and
    // negative limits are refused. The strict parse only validates the origin; the grant stores
    // the text as given, and authorized later compares that exact text.
    const bool ok = explicitApproval && vaultUnlocked && url.isValid() && url.scheme() == QLatin1String("https")
        && !url.host().isEmpty() && !scopes.isEmpty() && assets().contains(asset) && std::isfinite(limit) && limit >= 0;
    // A refusal is logged but uses up no number, so ids count approved grants only.
    if (!ok) {
        record(QStringLiteral("RET"), QStringLiteral("İzin koşulları sağlanmadı"), stamp);
        return nullptr;
    }
    ++m_counter;
    auto grant = std::make_shared<DemoPermissionGrant>();
    grant->id = QStringLiteral("DEMO-%1").arg(m_counter);
    grant->origin = origin;
    grant->asset = asset;
    // A QSet has no defined order, so the scopes are picked in declaration order to give every
    // grant the same sequence.
    for (auto s : {DemoPermissionScope::viewAddress, DemoPermissionScope::previewMessage,
                   DemoPermissionScope::simulateTransaction})
        if (scopes.contains(s))
            grant->scopes.push_back(s);
    grant->duration = duration;
    // 900 seconds become 900,000,000 microseconds after the stamp. The other durations get no
    // expiry and last until they are revoked.
    if (duration == DemoPermissionDuration::timed)
        grant->expiresAt = DemoTime::fromUs(stamp.usSinceEpoch + kTimedSeconds * 1000000, false);
    grant->limit = limit;
    m_grants.push_back(grant);
    record(QStringLiteral("ONAY"),
           asset + QStringLiteral(" · ") + durationMemberName(duration) + QStringLiteral(" · ")
               + QString::number(grant->scopes.size()) + QStringLiteral(" izin"),
           stamp);
    return grant;
}

bool DemoPermissionManager::authorized(const GrantPtr &grant, const QString &asset, const QString &origin,
                                       bool vaultUnlocked) const
{
    // contains compares shared pointers, not contents, so a copy of a grant with equal fields is
    // refused, as is one already revoked.
    if (!vaultUnlocked || !grant || !m_grants.contains(grant))
        return false;
    if (grant->origin != origin || grant->asset != asset)
        return false;
    if (!grant->scopes.contains(DemoPermissionScope::simulateTransaction))
        return false;
    // The bound is exclusive: a timed grant is already refused at the exact microsecond of its
    // expiry.
    return !grant->expiresAt || now().usSinceEpoch < grant->expiresAt->usSinceEpoch;
}

DemoSimulation DemoPermissionManager::simulate(const GrantPtr &grant, const QString &asset, const QString &origin,
                                               bool suspiciousContract, bool unlimitedAllowance, double amount,
                                               double balance, bool vaultUnlocked)
{
    // The checks don't stop at the first failure, so the result lists each reason that applies.
    // Both balances start equal, and a refused simulation therefore shows no change.
    DemoSimulation s;
    s.balanceBefore = balance;
    s.balanceAfter = balance;
    if (!authorized(grant, asset, origin, vaultUnlocked))
        s.reasons << QStringLiteral("İşlem simülasyonu izni yok veya süresi dolmuş");
    // NaN fails these comparisons and lands in the else branch; without the test it would pass
    // both limits below unnoticed.
    if (std::isfinite(amount) && amount > 0 && std::isfinite(balance) && balance >= 0) {
        if (amount > balance)
            s.reasons << QStringLiteral("Yetersiz demo bakiye");
        // An amount equal to the limit passes. With balance 50 and limit 20, 30 is refused for the
        // limit alone and leaves 50, while 20 is allowed and leaves 30. A null grant already has
        // its reason from authorized.
        if (grant && amount > grant->limit)
            s.reasons << QStringLiteral("Demo harcama limiti aşıldı");
    } else {
        s.reasons << QStringLiteral("Geçersiz tutar veya bakiye");
    }
    if (suspiciousContract)
        s.reasons << QStringLiteral("Şüpheli sözleşme engeli");
    if (unlimitedAllowance)
        s.reasons << QStringLiteral("Sınırsız harcama yetkisi engeli");
    s.allowed = s.reasons.isEmpty();
    if (s.allowed) {
        s.balanceAfter = balance - amount;
        record(QStringLiteral("SİMÜLASYON"), QStringLiteral("Yerel hesaplama; işlem gönderilmedi"));
    } else {
        record(QStringLiteral("RİSK/RET"), s.reasons.join(QStringLiteral(" · ")));
    }
    return s;
}

// simulate does not use up a single-use grant. It stays authorized until the caller calls this;
// other durations are left alone.
void DemoPermissionManager::consumeOnce(const GrantPtr &grant)
{
    if (grant && grant->duration == DemoPermissionDuration::once)
        revoke(grant->id);
}

bool DemoPermissionManager::revoke(const QString &id)
{
    const qsizetype before = m_grants.size();
    m_grants.removeIf([&](const GrantPtr &g) { return g->id == id; });
    // An unchanged size means the id was unknown; nothing is logged then, so repeating a
    // revocation adds no second event.
    if (m_grants.size() == before)
        return false;
    record(QStringLiteral("İPTAL"), QStringLiteral("Tek izin kaldırıldı"));
    return true;
}

void DemoPermissionManager::revokeAll()
{
    // The counter is not reset, so ids are not reused by later grants of this manager. The event
    // is logged even when there was no grant to remove.
    m_grants.clear();
    record(QStringLiteral("ACİL İPTAL"), QStringLiteral("Tüm demo izinleri kaldırıldı"));
}

void DemoPermissionManager::onVaultLocked()
{
    // Grants go first, then the lock is logged, so a lock leaves two events in this order and
    // calls the listener twice.
    revokeAll();
    record(QStringLiteral("KASA KİLİDİ"), QStringLiteral("Oturum izinleri temizlendi"));
}

} // namespace zarn
