#include "home/home_services.h"

#include "records/asset_vault_engine.h"

namespace zarn {

void ZarnHomeCustodyVaultSync::applySyncedVaultState(const QMap<QString, double> &balances, const std::vector<Json> &history)
{
    ZarnAssetVaultEngine::shared().applySyncedVaultState(balances, history);
}

QMap<QString, double> ZarnHomeCustodyVaultSync::vaultBalances() const { return ZarnAssetVaultEngine::shared().vaultBalances().toMap(); }

std::vector<ZarnHomeVaultSync::Json> ZarnHomeCustodyVaultSync::exportVaultHistoryJson() const
{
    const Json history = ZarnAssetVaultEngine::shared().exportVaultHistoryJson();
    std::vector<Json> out;
    if (history.is_array())
        for (const auto &entry : history)
            out.push_back(entry);
    return out;
}

} // namespace zarn
