/*
 * Keeps one text under one key of the secure store. A write checks the id against the catalogue
 * first; a read hands back whatever is stored, so its caller has to check it.
 */
#include "markets/asset_preference_store.h"

#include "markets/demo_asset.h"

namespace zarn {

namespace {

QString preferenceKey()
{
    return QString::fromLatin1(AssetPreferenceStore::kKey);
}

} // namespace

QCoro::Task<std::optional<QString>> AssetPreferenceStore::read() const
{
    auto pending = m_store.read(preferenceKey());
    std::optional<QString> value = co_await std::move(pending);
    co_return value;
}

QCoro::Task<void> AssetPreferenceStore::write(QString assetId) const
{
    (void)assetById(assetId);
    auto pending = m_store.write(preferenceKey(), assetId);
    co_await std::move(pending);
}

} // namespace zarn
