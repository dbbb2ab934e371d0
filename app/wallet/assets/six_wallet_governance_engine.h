#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zarn {

enum class ZarnGovernanceWalletRole { founder1, founder2, founder3, founder4, commonReserve, liquidityWallet };

// The public side of one governance wallet; never the phrase or the private key.
struct ZarnGovernanceWalletDescriptor {
    ZarnGovernanceWalletRole role;
    QString label;
    QString derivationPath;
    QString publicKeyHex;
    QString address;
};

// Raised for a phrase that is not a valid 24-word recovery phrase.
class ZarnGovernanceArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
    QString message() const { return QString::fromUtf8(what()); }
};

// The six wallets that govern the test network: four founders, the common reserve
// and the liquidity wallet, each from its own phrase on its holder's device.
class ZarnSixWalletGovernanceEngine {
public:
    static constexpr const char kV5ChainId[] = "zarn-testnet-v5-private-4host";
    static constexpr const char kLabChainId[] = "zarn-testnet-lab-1";

    ZarnSixWalletGovernanceEngine() = delete;

    static QList<ZarnGovernanceWalletRole> roles();
    static QString roleName(ZarnGovernanceWalletRole role);
    static QString roleLabel(ZarnGovernanceWalletRole role);
    static int accountNumber(ZarnGovernanceWalletRole role);
    static bool isFounder(ZarnGovernanceWalletRole role);

    // The pinned genesis hash of one of the two accepted chains, else empty.
    static QString pinnedGenesisHash(const QString &chainId);

    static bool isValid24WordRecoveryPhrase(const QString &text);
    static QString derivationPathFor(ZarnGovernanceWalletRole role);
    static QString walletIdForRole(ZarnGovernanceWalletRole role);
    // Throws ZarnGovernanceArgumentError for an invalid phrase, KeyError when derivation fails.
    static ZarnGovernanceWalletDescriptor derivePublicWalletFrom24Words(const QString &phrase,
                                                                        ZarnGovernanceWalletRole role);
    // Challenge entries in their order: 1-based word position → typed word.
    static bool verifyBackupWordsChallenge(const QString &phrase, const QList<QPair<int, QString>> &challenge);
    // {"ok": true, "configHash", "config"} or {"ok": false, "errorCode"}.
    static nlohmann::ordered_json buildChainMultisigConfigEnvelope(const QString &reserveAddress,
                                                                   const QStringList &founderPublicKeys,
                                                                   const QString &chainId,
                                                                   const QString &genesisHash);

private:
    static QStringList words(const QString &text);
};

} // namespace zarn
