#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// Remembers the demo asset the user chose last: the plain id of one catalogue row.
class AssetPreferenceStore {
public:
    static constexpr const char *kKey = "zarn_x_asset_preference_v402";

    AssetPreferenceStore() = default;
    explicit AssetPreferenceStore(SecureKeyValueStore store) : m_store(std::move(store)) {}

    // The stored text, unchecked; nothing when unset. Store failures pass through.
    QCoro::Task<std::optional<QString>> read() const;
    // EngineFormatError "Unsupported asset ID" for an id outside the catalogue, before
    // the store is touched; store failures pass through.
    QCoro::Task<void> write(QString assetId) const;

private:
    SecureKeyValueStore m_store;
};

} // namespace zarn
