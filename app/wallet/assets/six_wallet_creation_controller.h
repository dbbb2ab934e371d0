#pragma once

#include "wallet/assets/six_wallet_governance_engine.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// State of the governance wallet screen. The phrase and the derived wallet live only
// here and are dropped when the screen closes; nothing is stored.
class ZarnSixWalletCreationController : public QObject {
    Q_OBJECT
public:
    enum class Tab { founder, reserve, liquidity };

    explicit ZarnSixWalletCreationController(QObject *parent = nullptr);
    ~ZarnSixWalletCreationController() override;

    ZarnGovernanceWalletRole selectedRole() const { return m_selectedRole; }
    ZarnGovernanceWalletRole roleForTab(Tab tab) const;
    // The generated words, or empty when there is no generated phrase.
    QStringList generatedWords() const;
    bool hasGeneratedPhrase() const { return generatedWords().size() == 24; }
    const std::optional<ZarnGovernanceWalletDescriptor> &derivedWallet() const { return m_derived; }
    bool isDerivedWalletShown() const { return m_derived.has_value() && m_derivedShown; }
    const std::optional<QString> &walletMessage() const { return m_walletMessage; }
    bool walletMessageIsError() const { return m_walletMessageIsError; }
    const QString &chainId() const { return m_chainId; }
    const std::optional<QString> &configHash() const { return m_configHash; }
    const std::optional<QString> &reserveMessage() const { return m_reserveMessage; }
    bool reserveMessageIsError() const { return m_reserveMessageIsError; }

    // A founder chip: selects the role and drops the generated phrase and wallet.
    void chooseFounderRole(ZarnGovernanceWalletRole role);
    void generate(Tab tab);
    void verify(const QString &word3, const QString &word12, const QString &word24);
    void recover(Tab tab, const QString &phraseText);
    void setChainId(const QString &chainId);
    void prepare(const QString &reserveAddress, const QStringList &founderKeys);

    // Copies only public values; gives the notice to show.
    QString copyAddress();
    QString copyPublicKey();

    // Overwrites and forgets the phrase and the derived wallet.
    void dropSecrets();

Q_SIGNALS:
    void changed();
    // The backup fields are emptied after a new phrase is generated.
    void backupFieldsCleared();

private:
    void setWalletMessage(const QString &text, bool error);
    void clearPhrase();

    ZarnGovernanceWalletRole m_selectedRole = ZarnGovernanceWalletRole::founder1;
    QString m_generatedPhrase;
    std::optional<ZarnGovernanceWalletDescriptor> m_derived;
    bool m_derivedShown = false;
    std::optional<QString> m_walletMessage;
    bool m_walletMessageIsError = false;
    QString m_chainId = QString::fromLatin1(ZarnSixWalletGovernanceEngine::kV5ChainId);
    std::optional<QString> m_configHash;
    std::optional<QString> m_reserveMessage;
    bool m_reserveMessageIsError = false;
};

} // namespace zarn
