#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// Rate name -> percentage (0.08 means 0.08 %), in the fixed order of the defaults.
using CommissionRates = std::vector<std::pair<QString, double>>;

// The rate under that name, nothing when the map has none.
std::optional<double> commissionRate(const CommissionRates &rates, const QString &name);

// The product's commission rates. Nothing writes the stored key; a stored record never
// changes the rates, it is only read so a broken store is noticed.
class CommissionStore {
public:
    static constexpr const char *kKey = "zarn_demo_commission_rates_v1";

    CommissionStore() = default;
    explicit CommissionStore(SecureKeyValueStore store) : m_store(std::move(store)) {}

    static CommissionRates defaultRates();

    // A fresh map of the nine defaults; a failed read is an EngineStateError that
    // carries the store's own text.
    QCoro::Task<CommissionRates> readRates() const;

private:
    SecureKeyValueStore m_store;
};

} // namespace zarn
