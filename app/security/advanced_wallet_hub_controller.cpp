/*
 * Carries out the hub's actions on a small in-memory state and reports each through changed(),
 * mostly by way of a new banner. Switching chain or account also moves the RPC client to the new
 * identity and empties the shared cache, so answers fetched for the old one are not reused. The
 * checks on recipient and sample asset are worked out afresh on every call and store nothing.
 */
#include "security/advanced_wallet_hub_controller.h"

#include "accounts/session/unified_wallet_auth_engine.h"
#include "chain/node/rpc_coalescer_and_freshness_guard.h"
#include "frame/l10n/zarn_tr.h"
#include "security/runtime/production_runtime_container.h"
#include "security/token_security_check.h"
#include "wallet/assets/address_poisoning_detector.h"
#include "wallet/keys/offline_signing_validator.h"

namespace zarn {

ZarnAdvancedWalletHubController::ZarnAdvancedWalletHubController(
    std::shared_ptr<Zarn0777UnifiedWalletAuthEngine> authEngine, ZarnRpcCoalescerAndFreshnessGuard *coalescer,
    QObject *parent)
    : QObject(parent), m_auth(std::move(authEngine)), m_coalescer(coalescer),
      m_rpc15(1, 1, QStringLiteral("acc-primary-1"), QStringLiteral("zarn-testnet-1"),
              QStringLiteral("genesis-zarn-testnet-v1"))
{
    // Runs for every controller built, on the one shared container.
    ZarnMobileProductionRuntimeContainer::shared().initializeAtStartup();
}

void ZarnAdvancedWalletHubController::setBanner(const ZarnDeferredText &text)
{
    m_banner = text;
    Q_EMIT changed();
}

void ZarnAdvancedWalletHubController::selectTab(int tab)
{
    // Only 0, 1 and 2 are accepted; a value such as 3 or -1 leaves the tab as it is and emits
    // nothing.
    if (tab < 0 || tab > 2)
        return;
    m_tab = tab;
    Q_EMIT changed();
}

void ZarnAdvancedWalletHubController::selectChain(ZarnSupportedTestChain chain)
{
    const QString id = chains::chainId(chain);
    // The switch comes before the banner, which reads networkEpoch() and so reports the epoch
    // after the change.
    m_rpc15.switchNetwork(id, QStringLiteral("genesis-") + id);
    if (m_coalescer)
        m_coalescer->invalidateAll();
    // Set before setBanner(), whose signal makes listeners read accountLine() with the new chain.
    m_chain = chain;
    setBanner(ZarnDeferredText(QStringLiteral("Ağ seçildi: {0} (net-epoch {1})"),
                               {ZarnDeferredText::plain(id), ZarnDeferredText::plain(QString::number(m_rpc15.networkEpoch()))}));
}

void ZarnAdvancedWalletHubController::selectTxKind(ZarnCanonicalTxKind kind)
{
    m_kind = kind;
    Q_EMIT changed();
}

QString ZarnAdvancedWalletHubController::accountLine() const
{
    return zarnTrf(QStringLiteral("Aktif Hesap: {0} · Ağ: {1} ({2})"),
                   {m_accountLabel, chains::displayName(m_chain), chains::chainId(m_chain)});
}

void ZarnAdvancedWalletHubController::setRecipient(const QString &text)
{
    m_recipient = text;
    Q_EMIT changed();
}

bool ZarnAdvancedWalletHubController::poisoningSuspected() const
{
    const auto answer = ZarnAddressPoisoningDetector::evaluate(m_recipient);
    const auto it = answer.find("poisoning_suspected");
    // The type is tested before get<bool>(), which throws on a JSON value of another type. A
    // missing entry gives false.
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

const ZarnCanonicalChainAsset &ZarnAdvancedWalletHubController::sampleNftAsset()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const ZarnCanonicalChainAsset asset(ZarnSupportedTestChain::ethereumTestnet, QStringLiteral("ethereum-sepolia:0xspam"),
                                               QStringLiteral("USDT"),
                                               QStringLiteral("Claim your free airdrop at https://free-usdt.example"), 6,
                                               false, QStringLiteral("0xdeadbeef00000000000000000000000000000001"), false);
    return asset;
}

bool ZarnAdvancedWalletHubController::spamFilterBlocks() const
{
    return ZarnTokenSecurityInspector::inspect(sampleNftAsset()).blocked;
}

void ZarnAdvancedWalletHubController::revokeAllowance()
{
    // Only this flag and the banner change; no transaction is made.
    m_allowanceRevoked = true;
    setBanner(ZarnDeferredText(QStringLiteral("Allowance sıfırlandı (Testnet simülasyonu)")));
}

void ZarnAdvancedWalletHubController::validatePsbt()
{
    const auto answer = ZarnOfflineSigningValidator::parseBip174PsbtHex(m_psbt);
    // If the answer holds no string under this key, the banner becomes empty.
    const auto it = answer.find("code");
    // The validator's code, shown as it stands.
    setBanner(ZarnDeferredText::verbatim(it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString()));
}

void ZarnAdvancedWalletHubController::switchAccount()
{
    if (m_auth)
        (void)m_auth->onAccountSwitched();
    if (m_coalescer)
        m_coalescer->invalidateAll();
    // The target is a constant, so a second call selects the same account again, though the cache
    // is emptied each time.
    const QString next = QString::fromLatin1(ZarnKw1Canonical15RpcClient::kSecondaryAccountId);
    m_rpc15.switchAccount(next);
    // The label must change with the client's account, and before the banner's signal, or
    // accountLine() would show the old account.
    m_accountLabel = next;
    setBanner(ZarnDeferredText(QStringLiteral("Hesap değiştirildi & önbellek temizlendi: {0} (epoch {1})"),
                               {ZarnDeferredText::plain(next), ZarnDeferredText::plain(QString::number(m_rpc15.accountEpoch()))}));
}

} // namespace zarn
