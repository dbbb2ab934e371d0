#pragma once

#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace zarn {

struct ZarnTokenAllowanceRecord {
    QString spender; // trimmed
    QString tokenId; // trimmed
    boost::multiprecision::cpp_int amountAtomic;
    bool unlimited;
};

// In-memory register of observed spending allowances, in insertion order. Records are
// never removed, only set to zero, so a revoked record keeps its place.
class ZarnTokenAllowanceGuard {
public:
    using Amount = boost::multiprecision::cpp_int;

    // 10^24 atomic units.
    static const Amount &unlimitedThresholdAtomic();
    // Spender trimmed and lower-cased, "|", token id trimmed.
    static QString _key(const QString &spender, const QString &tokenId);

    void recordObservedAllowance(const QString &spender, const QString &tokenId, const Amount &amountAtomic);
    // The records with an amount above zero, in insertion order.
    std::vector<ZarnTokenAllowanceRecord> activeAllowances() const;
    // (no code, true) on success; ("ALLOWANCE_NOT_FOUND", false) for an unknown pair.
    std::pair<std::optional<QString>, bool> revokeAllowanceInTestEnv(const QString &tokenId, const QString &spender);

    const std::vector<std::pair<QString, ZarnTokenAllowanceRecord>> &records() const { return m_records; }

private:
    void put(const QString &key, ZarnTokenAllowanceRecord record);

    std::vector<std::pair<QString, ZarnTokenAllowanceRecord>> m_records;
};

} // namespace zarn
