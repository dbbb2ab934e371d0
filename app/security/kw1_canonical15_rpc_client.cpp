/*
 * Holds the current account and network and counts the changes of each in its own epoch, starting
 * from the constructor's numbers. Selecting the current values again changes nothing.
 */
#include "security/kw1_canonical15_rpc_client.h"

namespace zarn {

ZarnKw1Canonical15RpcClient::ZarnKw1Canonical15RpcClient(int accountEpoch, int networkEpoch, QString accountId,
                                                         QString chainId, QString genesisId)
    : m_accountEpoch(accountEpoch), m_networkEpoch(networkEpoch), m_accountId(std::move(accountId)),
      m_chainId(std::move(chainId)), m_genesisId(std::move(genesisId))
{
}

void ZarnKw1Canonical15RpcClient::switchAccount(const QString &accountId)
{
    if (accountId == m_accountId)
        return;
    m_accountId = accountId;
    ++m_accountEpoch;
}

void ZarnKw1Canonical15RpcClient::switchNetwork(const QString &chainId, const QString &genesisId)
{
    // Both ids have to match to skip the switch: the same chain id with another genesis id is a
    // different network and moves the epoch.
    if (chainId == m_chainId && genesisId == m_genesisId)
        return;
    m_chainId = chainId;
    m_genesisId = genesisId;
    ++m_networkEpoch;
}

} // namespace zarn
