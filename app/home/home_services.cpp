/*
 * Passes the home's vault sync calls on to one custody vault engine and turns what it returns into
 * the interface's map and vector.
 */
#include "home/home_services.h"

#include "records/asset_vault_engine.h"

namespace zarn {

ZarnHomeCustodyVaultSync::ZarnHomeCustodyVaultSync(ZarnAssetVaultEngine *engine) : m_engine(engine) {}

// Resolved on each call, so the shared engine is not touched until it is needed.
ZarnAssetVaultEngine &ZarnHomeCustodyVaultSync::engine() const { return m_engine ? *m_engine : ZarnAssetVaultEngine::shared(); }

void ZarnHomeCustodyVaultSync::applySyncedVaultState(const QMap<QString, double> &balances, const std::vector<Json> &history)
{
    engine().applySyncedVaultState(balances, history);
}

QMap<QString, double> ZarnHomeCustodyVaultSync::vaultBalances() const { return engine().vaultBalances().toMap(); }

std::vector<ZarnHomeVaultSync::Json> ZarnHomeCustodyVaultSync::exportVaultHistoryJson() const
{
    const Json history = engine().exportVaultHistoryJson();
    std::vector<Json> out;
    // Anything but a JSON array gives an empty history.
    if (history.is_array())
        for (const auto &entry : history)
            out.push_back(entry);
    return out;
}

} // namespace zarn
