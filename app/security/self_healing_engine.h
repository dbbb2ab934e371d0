#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

enum class ZarnHealableIssueKind { corruptedCache };

// What a repair must never touch. The order is the order of digests and reports.
enum class ZarnProtectedDomain {
    privateKeys,
    recoveryPhrase24Words,
    userBalances,
    transactionAuthorities,
    vaultSecurity,
    biometricSettings,
    authoritativeBlockchainRecords,
    revokedDeviceKeys,
};

namespace protected_domains {
inline constexpr std::array<ZarnProtectedDomain, 8> kAll = {
    ZarnProtectedDomain::privateKeys,       ZarnProtectedDomain::recoveryPhrase24Words,
    ZarnProtectedDomain::userBalances,      ZarnProtectedDomain::transactionAuthorities,
    ZarnProtectedDomain::vaultSecurity,     ZarnProtectedDomain::biometricSettings,
    ZarnProtectedDomain::authoritativeBlockchainRecords, ZarnProtectedDomain::revokedDeviceKeys,
};
QString memberName(ZarnProtectedDomain domain);
} // namespace protected_domains

QString memberName(ZarnHealableIssueKind kind);

// An insertion-ordered text map.
using ZarnOrderedTextMap = std::vector<std::pair<QString, QString>>;

// Derived, disposable state: the only thing a repair may change.
class ZarnSelfHealingDerivedStore {
public:
    static constexpr char kCorruptMarker[] = "__CORRUPT__";

    // A blank endpoint takes the own test node's preferred endpoint.
    ZarnSelfHealingDerivedStore(QStringList derivedTransactionIds, ZarnOrderedTextMap displayState, ZarnOrderedTextMap cacheEntries,
                                QString activeRpcEndpoint = {});

    QString activeRpcEndpoint;
    ZarnOrderedTextMap cacheEntries;
    QStringList derivedTransactionIds;
    ZarnOrderedTextMap displayState;

    // Sets or replaces a cache entry, keeping its place.
    void setCacheEntry(const QString &key, const QString &value);
    ZarnSelfHealingDerivedStore cloneSnapshot() const { return *this; }
    void restoreFrom(const ZarnSelfHealingDerivedStore &copy);
    // For corruptedCache: no cache value holds the corrupt marker.
    bool isConsistentFor(ZarnHealableIssueKind kind) const;

    bool operator==(const ZarnSelfHealingDerivedStore &) const = default;
};

// SHA-256 digests of the protected domains' values.
class ZarnProtectedStateSnapshot {
public:
    // A missing domain counts as the empty text.
    static QCoro::Task<ZarnProtectedStateSnapshot> capture(std::map<ZarnProtectedDomain, QString> values);
    // Lower-case hex of SHA-256 over UTF-8 of member name + "|" + value.
    static QString digestOf(ZarnProtectedDomain domain, const QString &value);

    const std::map<ZarnProtectedDomain, QString> &digests() const { return m_digests; }
    const QSet<QString> &protectedEntryIds() const { return m_protectedEntryIds; }

    ZarnProtectedStateSnapshot(std::map<ZarnProtectedDomain, QString> digests, QSet<QString> protectedEntryIds)
        : m_digests(std::move(digests)), m_protectedEntryIds(std::move(protectedEntryIds))
    {
    }

private:
    std::map<ZarnProtectedDomain, QString> m_digests;
    QSet<QString> m_protectedEntryIds;
};

struct ZarnIntegrityValidationReport {
    bool passed;
    std::vector<ZarnProtectedDomain> changedDomains; // in domain order
    QStringList missingEntryIds;
};

// Compares the snapshots around a repair; holds no state.
class ZarnIndependentIntegrityValidator {
public:
    ZarnIntegrityValidationReport validate(const ZarnProtectedStateSnapshot &after, const ZarnProtectedStateSnapshot &before,
                                           bool derivedStoreConsistent) const;
};

struct ZarnSelfHealingResult {
    bool protectedStateIntact;
    QString message; // Turkish
};

// Repairs a corrupt cache inside a before/after check of the protected domains; a
// failed check or an error rolls the derived store back. At most three repairs of a
// kind per 300 s (an attempt exactly 300 s old still counts), on the clock seam's UTC.
class ZarnWalletSelfHealingEngine {
public:
    using CaptureOperation = std::function<QCoro::Task<ZarnProtectedStateSnapshot>()>;

    static constexpr int kMaxAttemptsPerWindow = 3;
    static constexpr qint64 kWindowMs = 300'000;

    // An error of the first capture reaches the caller (the attempt stays recorded).
    QCoro::Task<ZarnSelfHealingResult> heal(CaptureOperation captureProtected, ZarnSelfHealingDerivedStore *store);

    std::vector<QDateTime> attempts(ZarnHealableIssueKind kind) const;

private:
    std::map<ZarnHealableIssueKind, std::vector<QDateTime>> m_attemptsByKind;
    ZarnIndependentIntegrityValidator m_validator;
};

} // namespace zarn
