/*
 * Publishes status from two separate coroutines: a read-only guardian query and a healing check on
 * a small built-in store. Both put their outcome in members and emit changed() so that listeners
 * read it again. Either may still be waiting when the controller is destroyed, so each holds a
 * QPointer and tests it before touching a member after the wait.
 */
#include "security/self_healing_status_controller.h"

#include <QPointer>

namespace zarn {
namespace {

ZarnSelfHealingDerivedStore initialStore()
{
    ZarnOrderedTextMap display;
    display.emplace_back(QStringLiteral("ui_consistency"), QStringLiteral("SYNCED"));
    ZarnOrderedTextMap cache;
    cache.emplace_back(QStringLiteral("price_cache"), QStringLiteral("OK"));
    // The display map comes before the cache map; they share a type, so a swap would compile. No
    // endpoint is given, so the store takes the preferred one.
    return ZarnSelfHealingDerivedStore(QStringList{QStringLiteral("TX-DERIVED-001")}, display, cache);
}

// Labels for the domains, not the secrets themselves. Only privateKeys varies, with the account
// id.
std::map<ZarnProtectedDomain, QString> protectedValues(const QString &accountId)
{
    std::map<ZarnProtectedDomain, QString> v;
    v[ZarnProtectedDomain::privateKeys] = QStringLiteral("SEALED:") + accountId;
    v[ZarnProtectedDomain::recoveryPhrase24Words] = QStringLiteral("LOCAL_ONLY_SEALED");
    v[ZarnProtectedDomain::userBalances] = QStringLiteral("LEDGER_AUTHORITATIVE");
    v[ZarnProtectedDomain::transactionAuthorities] = QStringLiteral("CSV_V1_LOCKED");
    v[ZarnProtectedDomain::vaultSecurity] = QStringLiteral("DUAL_APPROVAL_100USD");
    v[ZarnProtectedDomain::biometricSettings] = QStringLiteral("OS_API_LOCKED");
    v[ZarnProtectedDomain::authoritativeBlockchainRecords] = QStringLiteral("IMMUTABLE");
    v[ZarnProtectedDomain::revokedDeviceKeys] = QStringLiteral("MONOTONIC_REVOCATION_SET");
    return v;
}

} // namespace

// A null guardian falls back to systemClient(). The engine is created here, so each controller
// starts with an empty attempt window.
ZarnSelfHealingStatusController::ZarnSelfHealingStatusController(QString accountId, ZarnAiSecurityGuardianClient *guardian,
                                                                 QObject *parent)
    : QObject(parent), m_accountId(std::move(accountId)),
      m_guardian(guardian ? guardian : &ZarnAiSecurityGuardianClient::systemClient()), m_engine(std::make_shared<ZarnWalletSelfHealingEngine>()),
      m_store(std::make_shared<ZarnSelfHealingDerivedStore>(initialStore()))
{
}

QString ZarnSelfHealingStatusController::badgeText() const
{
    if (m_guardianLoading)
        return QStringLiteral("Kontrol…");
    // An absent guardian has checked nothing: no green "Normal" beside the offline box.
    if (guardianOffline())
        return QStringLiteral("Çevrimdışı");
    if (m_guardianResult && !m_guardianResult->advisories.empty())
        return QStringLiteral("Uyarı Var");
    return QStringLiteral("Normal");
}

QCoro::Task<void> ZarnSelfHealingStatusController::refreshGuardianReadOnly()
{
    QPointer<ZarnSelfHealingStatusController> self(this);
    std::optional<ZarnGuardianEvaluationResult> result;
    try {
        auto evaluating = m_guardian->evaluateReadOnly();
        result = co_await evaluating;
    } catch (const std::exception &) {
        // A failed query becomes an ordinary offline result, so the lines below clear the loading
        // flag in this case as well.
        ZarnGuardianEvaluationResult offline;
        offline.guardianOffline = true;
        result = offline;
    }
    if (!self)
        co_return;
    m_guardianResult = result;
    m_guardianLoading = false;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnSelfHealingStatusController::runSafeDerivedHealingCheck()
{
    // A second call during a run returns here instead of starting a parallel repair on the same
    // store.
    if (m_healing)
        co_return;
    QPointer<ZarnSelfHealingStatusController> self(this);
    m_healing = true;
    Q_EMIT changed();
    const QString accountId = m_accountId;
    // Shared copies kept in the coroutine frame: heal() uses its own engine and a raw store
    // pointer, and both must last even if the controller is destroyed meanwhile.
    const auto engine = m_engine;
    const auto store = m_store;
    try {
        // setCacheEntry() replaces by key, so an entry left over from an earlier run isn't
        // doubled.
        store->setCacheEntry(QStringLiteral("stale_ui_entry"), QString::fromLatin1(ZarnSelfHealingDerivedStore::kCorruptMarker));
        auto capture = [accountId]() { return ZarnProtectedStateSnapshot::capture(protectedValues(accountId)); };
        auto healing = engine->heal(capture, store.get());
        const ZarnSelfHealingResult result = co_await healing;
        if (!self)
            co_return;
        m_lastHealing = result;
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    // Reached after success and after a caught error; otherwise later calls would return at the
    // top. After an error m_lastHealing keeps its former value.
    m_healing = false;
    Q_EMIT changed();
}

} // namespace zarn
