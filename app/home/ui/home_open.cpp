/*
 * Opens the pages behind the home's actions, one coroutine per page. Each gathers its inputs from
 * the state, builds the page directly or through a slot of ZarnHomePages, and hands it to
 * pushAndWait, so it resumes once the navigator's wait is over. Steps that follow a wait check the
 * shared alive flag first, because the home may have been destroyed meanwhile. Several pages get
 * callbacks holding the bare state pointer; these must not run after the home, which owns the
 * state, is gone.
 */
#include "home/ui/home.h"

#include "chain/ui/network_status_page.h"
#include "frame/ui/navigator.h"
#include "home/home_coin.h"
#include "home/home_state.h"
#include "home/ui/home_pages.h"
#include "security/ui/trust_approvals_page.h"
#include "signin/ui/account_security_page.h"
#include "signin/ui/vault_session_scope.h"

#include <QPointer>
#include <QVariantList>

namespace zarn {

QCoro::Task<void> ZarnHome::pushAndWait(QWidget *page)
{
    // A null page ends the wait at once, so the caller goes on as if a page had been closed.
    if (!page)
        co_return;
    ZarnNavigator *nav = navigator();
    // With no navigator to take the page over, it is deleted here; the caller has already given it
    // up.
    if (!nav) {
        delete page;
        co_return;
    }
    auto wait = nav->pushAndWait(page);
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openAccountSecurityCenter(int initialTab)
{
    const ZarnHomeServices &services = m_state->services();
    // The page may call back later, so the callback holds a guarded pointer that turns null when
    // the home is destroyed, not a bare this.
    QPointer<ZarnHome> self(this);
    auto openVault = [self] {
        // Started without awaiting: the vault opens while this coroutine is still waiting for the
        // security page.
        if (self)
            self->start(self->openSecureVault(), "account-security-vault");
    };
    auto *centre = new ZarnAccountSecurityPage(m_state->canonicalSyncAccountId(), services.vaultService.get(),
                                               services.biometricGate.get(), services.accountSecurity.get(), m_confirm,
                                               std::move(openVault), m_onLock, initialTab);
    // Written as the settings write it.
    centre->setShownAccountId(m_state->activeAccountId());
    auto wait = pushAndWait(centre);
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openSecureVault()
{
    // Copied into the coroutine before its first wait. The copy keeps the flag readable after the
    // home is gone, when m_alive itself could no longer be read.
    const auto alive = m_alive;
    auto ask = m_state->confirm(QStringLiteral("Güvenli Kasa Girişi"),
                                QStringLiteral("Güvenli Kasa sayfasını açmayı onaylayın. Oturumunuz açıksa şifre yeniden istenmez; süresi "
                                               "dolduysa kasa şifreniz istenir."));
    const bool approved = co_await std::move(ask);
    // Must come before any use of m_state below: a refusal and a destroyed home both end here,
    // without building the page.
    if (!approved || !*alive)
        co_return;
    ZarnHomeState *state = m_state.get();
    ZarnSecureVaultInputs inputs;
    // A pointer, not a copy, so the page reads the state's own balances, which have to outlive it.
    inputs.wallet = &state->balances();
    inputs.walletAmount = [state](const QString &symbol) { return state->walletAmount(symbol); };
    // The coin table's prices: the wallet tab counts the vault with the same ones.
    for (const Coin &coin : builtInCoins())
        inputs.prices.insert(coin.symbol, coin.price);
    inputs.confirm = [state](QString title, QString message) { return state->confirm(std::move(title), std::move(message)); };
    inputs.onChanging = [state] { state->noteLocalChange(); };
    inputs.onChanged = [state] { state->custodyVaultChanged(); };
    inputs.syncAccountId = state->canonicalSyncAccountId();
    inputs.accountName = state->rawActiveAccountName();
    ZarnSecureVaultServices services;
    services.relay = &state->relay();
    services.engine = state->vault().custodyEngine();
    auto wait = pushAndWait(ZarnHomePages::shared().secureVault.make(std::move(inputs), std::move(services)));
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openTrustApprovals()
{
    const auto alive = m_alive;
    // An account without a name is shown by its sync id, so the page gets an empty username only
    // if both are empty.
    QString username = m_state->activeAccountName();
    if (username.isEmpty())
        username = m_state->canonicalSyncAccountId();
    // An injected relay is shared; otherwise the page makes its own client.
    auto wait = pushAndWait(new ZarnTrustApprovalsPage(m_state->canonicalSyncAccountId(), username, m_state->services().relay));
    // The pull waits until the page has closed, and is skipped if the home went with it.
    co_await std::move(wait);
    if (*alive)
        m_state->startPull();
}

QCoro::Task<void> ZarnHome::openWebsiteLogin()
{
    const auto alive = m_alive;
    auto wait = pushAndWait(ZarnHomePages::shared().websiteLogin.make(m_state->canonicalSyncAccountId(),
                                                                        m_state->rawActiveAccountName(), &m_state->relay()));
    co_await std::move(wait);
    // Everything after this line uses m_state, so a destroyed home has to leave here.
    if (!*alive)
        co_return;
    m_state->startPull();
    m_state->rebuild();
}

QCoro::Task<void> ZarnHome::openContacts()
{
    ZarnHomeState *state = m_state.get();
    auto wait = pushAndWait(ZarnHomePages::shared().addressBook.make(
        m_state->contacts(), [state](const DemoContact &c) { state->addContact(c); },
        [state](const DemoContact &c) { state->removeContact(c); }));
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openHistory()
{
    // The live part reads the account's own signing address, never a shared demo account.
    const QString address = m_state->walletAddress();
    // A blank address and the placeholder both count as unknown, and the page then gets an empty
    // string. For example, "  " trims to nothing and is passed on as QString(), while a real
    // address is passed untrimmed.
    const bool known = !address.trimmed().isEmpty() && address != ZarnHomeState::placeholderAddress();
    auto wait = pushAndWait(ZarnHomePages::shared().history.make(m_state->activities(), known ? address : QString()));
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openNetworks()
{
    auto wait = pushAndWait(new DemoNetworkStatusPage);
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openBackups()
{
    ZarnHomeState *state = m_state.get();
    auto wait = pushAndWait(ZarnHomePages::shared().backups.make(m_state->activities(), m_state->contacts(),
                                                                 [state](std::vector<DemoActivity> a, std::vector<DemoContact> c) {
                                                                     // The result goes back to the page, which is how it
                                                                     // learns the outcome of the restore.
                                                                     return state->restoreBackup(std::move(a), std::move(c));
                                                                 }));
    co_await std::move(wait);
}

QCoro::Task<void> ZarnHome::openDappDemo()
{
    // A pointer, because the value is found inside the try block but used after it.
    ZarnObservableValue<bool> *unlocked = nullptr;
    try {
        unlocked = &VaultSessionScope::read(this);
    } catch (const VaultSessionUnavailableError &) {
        // Outside the vault gate the sandbox cannot follow the lock: it does not open.
        co_return;
    }
    auto wait = pushAndWait(ZarnHomePages::shared().dappSandbox.make(*unlocked));
    co_await std::move(wait);
}

} // namespace zarn
