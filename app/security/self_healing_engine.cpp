/*
 * Clears corrupt entries from a disposable cache and checks by digest that the protected values
 * stayed the same. heal() tests the attempt window, captures digests, copies the store, erases bad
 * entries, captures again and lets the validator compare. If the comparison fails or the repair
 * throws, the store is put back from the copy. Attempt times live in the engine object, so the
 * limit holds per engine. The engine and the store passed in must outlive the returned task.
 */
#include "security/self_healing_engine.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QCryptographicHash>

#include <algorithm>

namespace zarn {

namespace protected_domains {
QString memberName(ZarnProtectedDomain domain)
{
    // Indexed by the enum's value, so the order must follow the enum, and a new domain needs a
    // name here and an entry in kAll. The names go into the digests.
    static const char *const kNames[] = {"privateKeys",       "recoveryPhrase24Words", "userBalances",
                                         "transactionAuthorities", "vaultSecurity",  "biometricSettings",
                                         "authoritativeBlockchainRecords", "revokedDeviceKeys"};
    return QString::fromLatin1(kNames[static_cast<int>(domain)]);
}
} // namespace protected_domains

QString memberName(ZarnHealableIssueKind) { return QStringLiteral("corruptedCache"); }

// The initialisers read the parameters, which hide the members of the same name. Trimming serves
// the blank test alone: " x " is stored with its spaces.
ZarnSelfHealingDerivedStore::ZarnSelfHealingDerivedStore(QStringList derivedTransactionIds, ZarnOrderedTextMap displayState,
                                                         ZarnOrderedTextMap cacheEntries, QString activeRpcEndpoint)
    : activeRpcEndpoint(activeRpcEndpoint.trimmed().isEmpty() ? ZarnTestnetEndpointResolver::preferredEndpoint()
                                                              : std::move(activeRpcEndpoint)),
      cacheEntries(std::move(cacheEntries)),
      derivedTransactionIds(std::move(derivedTransactionIds)),
      displayState(std::move(displayState))
{
}

void ZarnSelfHealingDerivedStore::setCacheEntry(const QString &key, const QString &value)
{
    // Scans a vector because entries keep insertion order: setting b in a, b, c changes the second
    // place, and a new key goes to the end.
    for (auto &[k, v] : cacheEntries) {
        if (k == key) {
            v = value;
            return;
        }
    }
    cacheEntries.emplace_back(key, value);
}

// Copies into the existing object, so whoever holds a pointer to the store sees the rollback. A
// field added to the class must be added here, or it keeps its changed value.
void ZarnSelfHealingDerivedStore::restoreFrom(const ZarnSelfHealingDerivedStore &copy)
{
    activeRpcEndpoint = copy.activeRpcEndpoint;
    cacheEntries = copy.cacheEntries;
    derivedTransactionIds = copy.derivedTransactionIds;
    displayState = copy.displayState;
}

// Looks for the marker anywhere inside a value, not in keys. An empty cache passes, and so do
// empty values, though heal() erases those as well.
bool ZarnSelfHealingDerivedStore::isConsistentFor(ZarnHealableIssueKind) const
{
    return std::none_of(cacheEntries.begin(), cacheEntries.end(),
                        [](const auto &entry) { return entry.second.contains(QLatin1String(kCorruptMarker)); });
}

QString ZarnProtectedStateSnapshot::digestOf(ZarnProtectedDomain domain, const QString &value)
{
    // The name keeps domains apart: the same value in two domains gives different digests.
    const QByteArray bytes = (protected_domains::memberName(domain) + QLatin1Char('|') + value).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<ZarnProtectedStateSnapshot> ZarnProtectedStateSnapshot::capture(std::map<ZarnProtectedDomain, QString> values)
{
    std::map<ZarnProtectedDomain, QString> digests;
    // Goes through kAll instead of the map passed in, so a snapshot has a digest for all eight
    // domains whatever the caller supplied.
    for (const ZarnProtectedDomain domain : protected_domains::kAll) {
        const auto it = values.find(domain);
        digests[domain] = digestOf(domain, it == values.end() ? QString() : it->second);
    }
    ZarnProtectedStateSnapshot snapshot(std::move(digests), {});
    co_return snapshot;
}

ZarnIntegrityValidationReport ZarnIndependentIntegrityValidator::validate(const ZarnProtectedStateSnapshot &after,
                                                                         const ZarnProtectedStateSnapshot &before,
                                                                         bool derivedStoreConsistent) const
{
    ZarnIntegrityValidationReport report{false, {}, {}};
    for (const ZarnProtectedDomain domain : protected_domains::kAll) {
        const auto b = before.digests().find(domain);
        const auto a = after.digests().find(domain);
        const QString beforeDigest = b == before.digests().end() ? QString() : b->second;
        const QString afterDigest = a == after.digests().end() ? QString() : a->second;
        if (beforeDigest != afterDigest)
            report.changedDomains.push_back(domain);
    }
    // A QSet has no fixed order, so sorting gives the report a stable one. Only losses count: an
    // id found just in the later snapshot isn't reported.
    QStringList ids(before.protectedEntryIds().begin(), before.protectedEntryIds().end());
    ids.sort();
    for (const QString &id : ids)
        if (!after.protectedEntryIds().contains(id))
            report.missingEntryIds << id;
    report.passed = derivedStoreConsistent && report.changedDomains.empty() && report.missingEntryIds.isEmpty();
    return report;
}

std::vector<QDateTime> ZarnWalletSelfHealingEngine::attempts(ZarnHealableIssueKind kind) const
{
    const auto it = m_attemptsByKind.find(kind);
    return it == m_attemptsByKind.end() ? std::vector<QDateTime>{} : it->second;
}

QCoro::Task<ZarnSelfHealingResult> ZarnWalletSelfHealingEngine::heal(CaptureOperation captureProtected,
                                                                    ZarnSelfHealingDerivedStore *store)
{
    const ZarnHealableIssueKind kind = ZarnHealableIssueKind::corruptedCache;
    const QDateTime now = Platform::clock().nowUtc();
    auto &attempts = m_attemptsByKind[kind];
    // With attempts at 0, 100 and 200 s, a call at 250 s finds three and stops; at 301 s the first
    // is dropped and the call goes ahead. A clock set back gives negative ages, which are kept.
    std::erase_if(attempts, [&](const QDateTime &t) { return t.msecsTo(now) > kWindowMs; });
    if (static_cast<int>(attempts.size()) >= kMaxAttemptsPerWindow) {
        // A stopped call isn't recorded, so asking again doesn't prolong the wait.
        ZarnSelfHealingResult stopped{true, QString::fromUtf8("Tekrarlayan onarım döngüsü durduruldu. "
                                                              "Varlıklarınız ve anahtarlarınız koruma altındadır.")};
        co_return stopped;
    }
    attempts.push_back(now);

    // Captured before the cache is touched and outside the try, as there is nothing to roll back
    // yet.
    auto beforeTask = captureProtected();
    const ZarnProtectedStateSnapshot before = co_await std::move(beforeTask);
    const ZarnSelfHealingDerivedStore rollback = store->cloneSnapshot();
    std::optional<ZarnSelfHealingResult> result;
    try {
        const auto removed = std::erase_if(store->cacheEntries, [](const auto &entry) {
            return entry.second.isEmpty() || entry.second.contains(QLatin1String(ZarnSelfHealingDerivedStore::kCorruptMarker));
        });
        auto afterTask = captureProtected();
        const ZarnProtectedStateSnapshot after = co_await std::move(afterTask);
        const ZarnIntegrityValidationReport report = m_validator.validate(after, before, store->isConsistentFor(kind));
        if (report.passed) {
            // Said as it happened: a check that found nothing repaired nothing.
            result = ZarnSelfHealingResult{true, removed > 0 ? QString::fromUtf8("Bozuk önbellek kayıtları temizlendi; korunan veriler değişmedi.")
                                                             : QString::fromUtf8("Önbellek tutarlı; onarılacak bir şey bulunmadı.")};
        } else {
            store->restoreFrom(rollback);
            result = ZarnSelfHealingResult{
                report.changedDomains.empty() && report.missingEntryIds.isEmpty(),
                QString::fromUtf8("Bağımsız bütünlük doğrulaması başarısız oldu; yalnızca etkilenen türetilmiş önbellek "
                                  "güvenli durumuna döndürüldü.")};
        }
    } catch (...) {
        store->restoreFrom(rollback);
        result = ZarnSelfHealingResult{true, QString::fromUtf8("Onarım sırasında geçici hata oluştu; yalnızca etkilenen türetilmiş "
                                                               "veri geri alındı, varlıklarınız korundu.")};
    }
    ZarnSelfHealingResult out = *result;
    co_return out;
}

} // namespace zarn
