#pragma once

#include <QString>

namespace zarn {

// Account and network epochs of the advanced wallet hub: every real switch of the
// account or the network moves its epoch on, so answers of the old one can be told
// apart.
class ZarnKw1Canonical15RpcClient {
public:
    static constexpr const char kSecondaryAccountId[] = "acc-secondary-2";

    ZarnKw1Canonical15RpcClient(int accountEpoch, int networkEpoch, QString accountId, QString chainId,
                                QString genesisId);
    virtual ~ZarnKw1Canonical15RpcClient() = default;

    void switchAccount(const QString &accountId = QString::fromLatin1(kSecondaryAccountId));
    void switchNetwork(const QString &chainId, const QString &genesisId);

    int accountEpoch() const { return m_accountEpoch; }
    int networkEpoch() const { return m_networkEpoch; }
    QString accountId() const { return m_accountId; }
    QString chainId() const { return m_chainId; }
    QString genesisId() const { return m_genesisId; }

private:
    int m_accountEpoch;
    int m_networkEpoch;
    QString m_accountId;
    QString m_chainId;
    QString m_genesisId;
};

} // namespace zarn
