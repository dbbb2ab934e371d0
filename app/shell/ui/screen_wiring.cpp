// Defines the slots through which lower screens show the screens of later subsystems,
// and the coin logo's way to the market logo map. Constant-initialised tables of
// plain functions: nothing runs when the module loads.
#include "chain/node/rpc_service.h"
#include "chain/ui/live_testnet_rpc_panel.h"
#include "home/ui/home_pages.h"
#include "lab/ui/physical_testnet_panel_page.h"
#include "markets/dynamic_token_listing_service.h"
#include "markets/public_market_catalog.h"
#include "markets/ui/dynamic_token_listing_page.h"
#include "mining/ui/mining_qr_connect_page.h"
#include "mining/ui/participation_hub_view.h"
#include "mining/ui/qr_website_login_page.h"
#include "records/ui/address_book_page.h"
#include "records/ui/backup_page.h"
#include "records/ui/dapp_page.h"
#include "records/ui/history_page.h"
#include "records/ui/secure_vault_page.h"
#include "signin/ui/security_centre_screens.h"
#include "wallet/ui/coin_logo.h"

namespace zarn {
namespace {

// Each factory down to testnetLabPage() returns a bare pointer and passes no parent on, so the
// screen that calls through the slot has to place the widget or delete it. Arguments taken by
// value are moved on into the page.
QWidget *secureVaultPage(ZarnSecureVaultInputs inputs, ZarnSecureVaultServices services)
{
    return new ZarnSecureVaultPage(std::move(inputs), std::move(services));
}

// The relay is handed on as a plain pointer; nothing here takes ownership of it.
QWidget *websiteLoginPage(QString accountId, QString username, ZarnCrossDeviceAccountClient *relay)
{
    return new ZarnQrWebsiteLoginPage(std::move(accountId), std::move(username), relay);
}

QWidget *addressBookPage(const std::vector<DemoContact> &contacts, DemoAddressBookPageState::ContactCallback add,
                         DemoAddressBookPageState::ContactCallback remove)
{
    return new DemoAddressBookPage(contacts, std::move(add), std::move(remove));
}

QWidget *historyPage(const std::vector<DemoActivity> &activities, QString ownAddress)
{
    return new DemoHistoryPage(activities, {}, std::move(ownAddress));
}

QWidget *backupPage(const std::vector<DemoActivity> &activities, const std::vector<DemoContact> &contacts,
                    DemoBackupPageState::RestoreCallback restore)
{
    return new DemoBackupPage(activities, contacts, std::move(restore));
}

QWidget *dappSandboxPage(ZarnObservableValue<bool> &vaultUnlocked) { return new DemoDappPage(vaultUnlocked); }

QWidget *miningQrConnectPage(QString walletAddress, std::optional<double> confirmedRewards, double pendingRewards,
                             ZarnMiningQrConnectController::Notify notify)
{
    return new ZarnMiningQrConnectPage(std::move(walletAddress), confirmedRewards, pendingRewards, std::move(notify));
}

// The controller is taken from the view just built, so the two pointers returned belong together
// and the caller need not look the controller up again.
ZarnParticipationHubScreen participationHub(ZarnParticipationHubController::Params params)
{
    auto *view = new ZarnParticipationHubView(std::move(params));
    return ZarnParticipationHubScreen{view, view->controller()};
}

// The own node answers the listing's look-ups and creations.
QWidget *tokenListingPage(std::function<void(QWidget *)> close)
{
    auto lookUp = [](QString tokenId) { return ZarnRpcService::fetchTokenByIdViaRpc(tokenId); };
    auto create = [](ZarnRpcService::TokenCreation request) { return ZarnRpcService::submitTokenCreationViaRpc(request); };
    auto *page = new ZarnDynamicTokenListingPage(ZarnDynamicTokenListingService::shared(), lookUp, create);
    // With the page as both sender and context, the connection ends with the page. The lambda
    // keeps its own copy of close, which is told which widget asked to be closed.
    QObject::connect(page, &ZarnDynamicTokenListingPage::closeRequested, page, [page, close] { close(page); });
    return page;
}

QWidget *testnetLabPage(QString accountId, QString senderAddress)
{
    return new ZarnPhysicalTestnetPanelPage(std::move(accountId), std::move(senderAddress));
}

bool logosLoaded() { return ZarnCoinLogoMap::shared().loaded(); }
std::optional<QString> logoUrl(const QString &ticker) { return ZarnCoinLogoMap::shared().logoUrl(ticker); }
// Runs the callback at most once, and not at all if the context object is destroyed first. It does
// not look at loaded(), so a load that finished before the call goes unnoticed unless the caller
// asks logosLoaded() as well.
void whenLogosLoaded(QObject *context, std::function<void()> then)
{
    QObject::connect(&ZarnCoinLogoMap::shared(), &ZarnCoinLogoMap::finished, context, std::move(then), Qt::SingleShotConnection);
}
// The task is returned without being awaited; the caller decides whether to wait for it.
QCoro::Task<void> loadLogos() { return ZarnCoinLogoMap::shared().ensureLoaded(); }

// Entries are matched to the struct's fields by position, so a new page has to stand where its
// field is declared. With constinit the build fails if an initialiser would need code at start-up,
// which keeps the tables usable from other static initialisers.
constinit const ZarnHomePages kHomePages{secureVaultPage, websiteLoginPage, addressBookPage,    historyPage,
                                         backupPage,      dappSandboxPage,  miningQrConnectPage, participationHub};
constinit const ZarnLiveTestnetRpcPanel::TokenListingSlot kTokenListing{tokenListingPage};
constinit const ZarnSecurityCentreScreens kSecurityCentre{testnetLabPage};
// The order is loaded state, address look-up, completion callback, then the load itself.
constinit const CoinLogo::MarketLogoMap kMarketLogos{logosLoaded, logoUrl, whenLogosLoaded, loadLogos};

} // namespace

// These four accessors are declared by the lower classes but defined here, so those classes need
// no include of the pages they open. The references stay valid for the whole run.
const ZarnHomePages &ZarnHomePages::shared() { return kHomePages; }
const ZarnLiveTestnetRpcPanel::TokenListingSlot &ZarnLiveTestnetRpcPanel::tokenListingScreen() { return kTokenListing; }
const ZarnSecurityCentreScreens &ZarnSecurityCentreScreens::shared() { return kSecurityCentre; }
const CoinLogo::MarketLogoMap &CoinLogo::marketLogoMap() { return kMarketLogos; }

} // namespace zarn
