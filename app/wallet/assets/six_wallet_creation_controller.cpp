/*
 * Drives a screen that creates, backs up and restores one governance wallet at a time and prepares
 * the reserve's multisig settings. generate makes a phrase and keeps its wallet hidden until
 * verify accepts three of the words, while recover takes a phrase the user already holds and shows
 * its wallet at once. Phrase, derived wallet and shown flag change together, and the copy methods
 * work only while the wallet is shown. Public operations that change state emit changed(), except
 * dropSecrets, which is silent. prepare is independent of the phrase and reads just the chain id
 * from the state.
 */
#include "wallet/assets/six_wallet_creation_controller.h"

#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/key_errors.h"

namespace zarn {

namespace {

using Role = ZarnGovernanceWalletRole;

// Qt strings are copy-on-write, so fill reaches the original buffer only when text is its sole
// owner; otherwise it detaches and blanks a copy.
void wipe(QString &text)
{
    // Overwrite in place before letting go, so the phrase does not linger in freed memory.
    text.fill(QChar(u'\0'));
    text.clear();
}

} // namespace

ZarnSixWalletCreationController::ZarnSixWalletCreationController(QObject *parent) : QObject(parent) {}

// Overwrites the phrase while the member still exists; the QString destructor by itself would free
// the buffer with the words in it.
ZarnSixWalletCreationController::~ZarnSixWalletCreationController() { dropSecrets(); }

// The founder and reserve tabs both give the selected founder. If the last wallet made was the
// liquidity one, m_selectedRole is no founder and founder1 is used instead: after generate on the
// liquidity tab, the founder tab starts again at founder1.
Role ZarnSixWalletCreationController::roleForTab(Tab tab) const
{
    if (tab == Tab::liquidity)
        return Role::liquidityWallet;
    return ZarnSixWalletGovernanceEngine::isFounder(m_selectedRole) ? m_selectedRole : Role::founder1;
}

// SkipEmptyParts makes an empty phrase give an empty list rather than one empty word, which
// hasGeneratedPhrase relies on when it counts to 24.
QStringList ZarnSixWalletCreationController::generatedWords() const
{
    return m_generatedPhrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void ZarnSixWalletCreationController::setWalletMessage(const QString &text, bool error)
{
    m_walletMessage = text;
    m_walletMessageIsError = error;
}

void ZarnSixWalletCreationController::clearPhrase() { wipe(m_generatedPhrase); }

// A role that is not a founder is ignored without a signal. The phrase and wallet are dropped even
// when the same founder is chosen again, because a wallet is derived for one role's account and
// must not be shown under another.
void ZarnSixWalletCreationController::chooseFounderRole(Role role)
{
    if (!ZarnSixWalletGovernanceEngine::isFounder(role))
        return;
    m_selectedRole = role;
    clearPhrase();
    m_derived.reset();
    m_derivedShown = false;
    Q_EMIT changed();
}

void ZarnSixWalletCreationController::generate(Tab tab)
{
    // Fixed before anything is written, since roleForTab reads m_selectedRole, which is set
    // further down.
    const Role role = roleForTab(tab);
    QString phrase;
    std::optional<ZarnGovernanceWalletDescriptor> wallet;
    try {
        phrase = ZarnBip39::generateMnemonic(Platform::random(), 24);
        // Deriving inside the same try means that a phrase is kept only together with the wallet
        // that belongs to it.
        wallet = ZarnSixWalletGovernanceEngine::derivePublicWalletFrom24Words(phrase, role);
    } catch (const std::exception &e) {
        // A failing random source makes no phrase at all; say so instead of showing stale words.
        wipe(phrase);
        setWalletMessage(QString::fromUtf8(e.what()), true);
        Q_EMIT changed();
        return;
    }
    m_selectedRole = role;
    // Blanks the previous phrase first; a plain assignment would release its buffer with the words
    // still in it.
    clearPhrase();
    m_generatedPhrase = phrase;
    // The assignment above shares one buffer, so fill detaches here and the member keeps its
    // words.
    wipe(phrase);
    m_derived = wallet;
    // The wallet is ready but stays hidden until verify passes, so an address cannot be copied
    // before the backup is checked.
    m_derivedShown = false;
    setWalletMessage(QStringLiteral("24 kelimelik kurtarma ifadesi YALNIZCA bu cihazda yerel olarak oluşturuldu. "
                                    "Sunucuya yüklenmez. Devam etmek için 3., 12. ve 24. kelimeleri doğrulayın."),
                     false);
    Q_EMIT backupFieldsCleared();
    Q_EMIT changed();
}

void ZarnSixWalletCreationController::verify(const QString &word3, const QString &word12, const QString &word24)
{
    // After recover or a role change there is no generated phrase, so there is nothing to check
    // and no message or signal follows.
    if (m_generatedPhrase.isEmpty())
        return;
    // Positions are 1-based, and the engine ignores case and outer spaces in the typed words.
    const bool passed =
        ZarnSixWalletGovernanceEngine::verifyBackupWordsChallenge(m_generatedPhrase, {{3, word3}, {12, word12}, {24, word24}});
    if (passed) {
        m_derivedShown = true;
        setWalletMessage(QStringLiteral("Yedek doğrulaması başarılı! Yalnızca açık anahtar (pubKey) ve ZARN1 adresi "
                                        "paylaşılabilir; özel anahtar ve 24 kelime cihaz dışına çıkmaz."),
                         false);
    } else {
        // A wrong answer also hides a wallet shown by an earlier correct one. m_derived and the
        // phrase stay, so the user can try again.
        m_derivedShown = false;
        setWalletMessage(QStringLiteral("Girilen 3., 12. veya 24. kelime uyuşmuyor. Lütfen kağıda yazdığınız "
                                        "kelimeleri kontrol edin."),
                         true);
    }
    Q_EMIT changed();
}

// An invalid phrase or a failed derivation changes just the message; role, phrase and wallet are
// replaced only after derivation has succeeded.
void ZarnSixWalletCreationController::recover(Tab tab, const QString &phraseText)
{
    const QString phrase = phraseText.trimmed();
    if (!ZarnSixWalletGovernanceEngine::isValid24WordRecoveryPhrase(phrase)) {
        setWalletMessage(QStringLiteral("Geçerli 24 kelimelik BIP39 kurtarma ifadesi girin."), true);
        Q_EMIT changed();
        return;
    }
    const Role role = roleForTab(tab);
    ZarnGovernanceWalletDescriptor wallet;
    try {
        wallet = ZarnSixWalletGovernanceEngine::derivePublicWalletFrom24Words(phrase, role);
    } catch (const std::exception &e) {
        setWalletMessage(QString::fromUtf8(e.what()), true);
        Q_EMIT changed();
        return;
    }
    m_selectedRole = role;
    // A phrase generated earlier does not belong to the recovered wallet. Dropping it also makes a
    // later verify do nothing.
    clearPhrase();
    m_derived = wallet;
    // Shown without a word challenge, because typing all 24 words has already proved that the user
    // holds them.
    m_derivedShown = true;
    setWalletMessage(QStringLiteral("Kurtarma doğrulandı! ") + wallet.label
                         + QStringLiteral(" deterministik adresi geri yüklendi (Testnet alanı, Mainnet anahtarından "
                                          "tamamen ayrı)."),
                     false);
    Q_EMIT changed();
}

void ZarnSixWalletCreationController::setChainId(const QString &chainId)
{
    if (chainId.isEmpty() || chainId == m_chainId)
        return;
    m_chainId = chainId;
    Q_EMIT changed();
}

void ZarnSixWalletCreationController::prepare(const QString &reserveAddress, const QStringList &founderKeys)
{
    // Any chain id other than V5 gets the lab hash here. For an id that is neither of the two, the
    // envelope builder still refuses, since it checks the id itself.
    const QString genesis = ZarnSixWalletGovernanceEngine::pinnedGenesisHash(
        m_chainId == QLatin1String(ZarnSixWalletGovernanceEngine::kV5ChainId)
            ? QString::fromLatin1(ZarnSixWalletGovernanceEngine::kV5ChainId)
            : QString::fromLatin1(ZarnSixWalletGovernanceEngine::kLabChainId));
    const auto result =
        ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(reserveAddress, founderKeys, m_chainId, genesis);
    if (result.value("ok", false)) {
        m_configHash = QString::fromStdString(result["configHash"].get<std::string>());
        m_reserveMessage = QStringLiteral("Zincir seviyesi 3/4 Transfer & 4/4 Harcama çoklu imza zarfı hazırlandı. "
                                          "Doğrulama istemci arayüzünde değil zincir/doğrulayıcı seviyesinde yapılır.");
        m_reserveMessageIsError = false;
    } else {
        // Removes the hash of an earlier success, so the error is not shown beside a hash for
        // other input.
        m_configHash.reset();
        m_reserveMessage = QStringLiteral("Hata (") + QString::fromStdString(result.value("errorCode", std::string()))
                           + QStringLiteral("): 4 farklı kurucu açık anahtarı (64 hex) ve geçerli bir ZARN1 rezerv "
                                            "adresi gereklidir.");
        m_reserveMessageIsError = true;
    }
    Q_EMIT changed();
}

QString ZarnSixWalletCreationController::copyAddress()
{
    // Guarantees that m_derived holds a value before it is dereferenced; an empty result tells the
    // caller that nothing was copied.
    if (!isDerivedWalletShown())
        return {};
    Platform::clipboard().setText(m_derived->address);
    return QStringLiteral("Yalnızca açık ZARN1 adresi kopyalandı.");
}

QString ZarnSixWalletCreationController::copyPublicKey()
{
    if (!isDerivedWalletShown())
        return {};
    Platform::clipboard().setText(m_derived->publicKeyHex);
    return QStringLiteral("Yalnızca açık anahtar (pubKey) kopyalandı.");
}

// Emits no signal, which lets the destructor use it too; another caller has to refresh its own
// view.
void ZarnSixWalletCreationController::dropSecrets()
{
    clearPhrase();
    m_derived.reset();
    m_derivedShown = false;
}

} // namespace zarn
