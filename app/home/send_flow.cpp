/*
 * Takes a coin transfer from the form to the test chain or to the relay's ledger. send() lets one
 * runSend() through at a time, which captures the form, checks it, asks for approval, checks
 * again, reserves the amount and hands over to sendOnChain() or sendViaRelay(). Both routes track
 * the reservation in a HeldAmount that gives it back once; an unclear chain result passes it on to
 * holdUntilBalanceRead() instead. Flow and home can both vanish during a wait, so code that
 * resumes has to test them before it touches either. Amounts travel as whole units, with doubles
 * beside them for balances.
 */
#include "home/send_flow.h"

#include "home/home_coin.h"

#include "accounts/relay/cross_device_account_client.h"
#include "accounts/session/single_device_session_guard.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "security/runtime/canonical_precision_accounting_bridge.h"
#include "security/runtime/live_security_runtime.h"
#include "home/home_state.h"
#include "home/home_transfers.h"
#include "markets/asset_preference_store.h"
#include "markets/atomic_amount_guard.h"
#include "markets/demo_asset.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "records/demo_time.h"
#include "security/demo_transaction_security.h"
#include "security/multi_chain_asset_integrity_guard.h"
#include "security/token_risk_policy.h"
#include "security/transfer_preflight_policy.h"
#include "wallet/assets/address_poisoning_and_qr_guard.h"
#include "wallet/assets/demo_address_validator.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/slip10.h"

#include <algorithm>
#include <cmath>

namespace zarn {

using Json = ZarnSendFlow::Json;

namespace {

// Units in one coin, so 1.5 coins are 150,000,000 units. exactAmountText() writes the same figure
// as an integer, and the two must stay equal.
constexpr double kAtomicPerCoin = 100'000'000.0;
// A reserved rest up to this size counts as nothing. It is a tenth of one unit (0.00000001), so it
// swallows the dust of double arithmetic, such as the 0.00000000000000006 left by 0.1 + 0.2 - 0.3,
// but no real unit.
constexpr double kReservationRest = 0.000000001;

// The fallback stands in for a document that is no object, a missing key and null, but not for an
// empty string, which comes back empty. Other values come back as their JSON text, so the number
// 42 gives "42".
QString textOf(const Json &doc, const char *key, const QString &fallback = {})
{
    if (!doc.is_object())
        return fallback;
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Accepts nothing but the JSON boolean: 1 or the text "true" counts as false, so an answer of the
// wrong shape is treated as a refusal.
bool isTrue(const Json &doc, const char *key)
{
    if (!doc.is_object())
        return false;
    const auto it = doc.find(key);
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// A number written as text, such as "5", gives no value, and neither does one that is not finite.
// The caller decides what a missing figure means.
std::optional<double> numberOf(const Json &doc, const char *key)
{
    if (!doc.is_object())
        return std::nullopt;
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A figure in a stored record: the same in every language.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// A figure on a dialog or a notice, as the active language writes numbers.
QString shown(double value, int decimals) { return zarnNumber(value, decimals); }

const QString kUnreachable = QStringLiteral("Testnet ağına ulaşılamadı; bakiyeniz korundu ve transfer iptal edildi.");
const QString kGenesis = QStringLiteral("Yetkili Testnet genesis doğrulaması başarısız; farklı zincir transferi engellendi.");
const QString kNotReceivable =
    QStringLiteral("Alıcı adresi yetkili Testnet zincirinde geçerli değil; bakiyeniz korundu ve transfer iptal edildi.");
const QString kFailClosed =
    QStringLiteral("Sunucu oturumu doğrulanamadığı için gönderim güvenlik nedeniyle engellendi (Fail-Closed).");

// Two codes speak of a wrong chain; any other code, an empty one too, is told as an unreachable
// network.
QString genesisOrUnreachable(const QString &code)
{
    if (code == QLatin1String("GENESIS_MISMATCH_FORBIDDEN") || code == QLatin1String("WRONG_CHAIN_ID_REJECTED"))
        return kGenesis;
    return kUnreachable;
}

// Both preflight rounds of runSend(), before and after the dialogs, fill their input here, so they
// judge the same set of fields and differ only by the values passed in.
TransferPreflightInput preflightInput(const DemoAsset &asset, const QString &recipient, const QString &network, const QString &coin,
                                      double amount, double balance, bool clipboardChanged, bool confirmed, bool unsafe)
{
    TransferPreflightInput in;
    in.recipient = recipient;
    in.assetChainSymbol = asset.chainSymbol;
    in.assetSymbol = asset.symbol;
    in.clipboardChanged = clipboardChanged;
    in.network = network;
    in.transferAmount = amount;
    in.spendableBalance = balance;
    in.price = ZarnSendFlow::demoPrice(coin);
    in.recipientConfirmed = confirmed;
    in.riskyToken = unsafe;
    in.coin = coin;
    return in;
}

} // namespace

ZarnSendFlow::ZarnSendFlow(ZarnHomeState &home, QObject *parent) : QObject(parent), m_home(&home) {}

// Running coroutines hold their own copy of this shared flag. After a wait they read it to learn
// that the flow is gone, without touching the flow itself.
ZarnSendFlow::~ZarnSendFlow() { *m_alive = false; }

bool ZarnSendFlow::homeGone() const { return !m_home; }

// ---- tables ----------------------------------------------------------------

// Precision and price come from the home's coin table; a symbol outside it keeps the
// neutral defaults.
int ZarnSendFlow::displayDecimals(const QString &coin)
{
    for (const Coin &c : builtInCoins())
        if (c.symbol == coin)
            return c.decimals;
    return 6;
}

double ZarnSendFlow::demoPrice(const QString &coin)
{
    for (const Coin &c : builtInCoins())
        if (c.symbol == coin)
            return c.price;
    return 1.0;
}

QString ZarnSendFlow::networkLabel(const QString &network)
{
    if (network == QLatin1String("ZARN"))
        return QStringLiteral("ZARN Testnet (zarn-testnet-lab-1 · Mainnet Kapalı)");
    if (network == QLatin1String("BTC"))
        return QStringLiteral("Bitcoin · örnek");
    if (network == QLatin1String("ETH"))
        return QStringLiteral("Ethereum · örnek");
    if (network == QLatin1String("BNB"))
        return QStringLiteral("BNB Smart Chain · örnek");
    if (network == QLatin1String("SOL"))
        return QStringLiteral("Solana · örnek");
    if (network == QLatin1String("USDT"))
        return QStringLiteral("Ethereum ERC-20 · örnek");
    return network;
}

// Coin and network must both match: ZARN on some other network goes through the relay and pays the
// relay's fee.
bool ZarnSendFlow::signedOnChain(const QString &coin, const QString &network)
{
    return coin == QLatin1String("ZARN") && network == QLatin1String("ZARN");
}

// The fee is given in coins, not units. The chain fee is kept as units, so it is divided here; the
// relay fee is used as it stands.
double ZarnSendFlow::transferFee(const QString &coin, const QString &network)
{
    if (signedOnChain(coin, network))
        return double(ZarnKw6BlockchainRpcClient::kTransferFeeAtomic) / kAtomicPerCoin;
    return ZarnCrossDeviceAccountClient::kTransferFee;
}

// ---- amounts ---------------------------------------------------------------

std::optional<qint64> ZarnSendFlow::parseAmountAtomic(const QString &text)
{
    const ZarnAtomicAmountResult parsed = ZarnAtomicAmountGuard::parseDecimalToAtomicInt(text);
    // Zero and negative amounts are refused like unreadable text, so a returned value is at least
    // one unit.
    if (!parsed.ok || parsed.atomicValue <= 0)
        return std::nullopt;
    return parsed.atomicValue;
}

// Writes units as a decimal text without rounding. minDecimals sets how many places stay when they
// are zeros: 150,000,000 units with 4 give "1.5000", while 123,456,789 units with 4 still give all
// of "1.23456789".
QString ZarnSendFlow::exactAmountText(qint64 atomic, int minDecimals)
{
    const bool negative = atomic < 0;
    // The smallest qint64 has no positive counterpart, so the sign is taken off in unsigned
    // arithmetic, where the subtraction wraps to the right magnitude.
    const quint64 magnitude = negative ? quint64(0) - quint64(atomic) : quint64(atomic);
    // The padding keeps the leading zeros of the fraction. For 105,000,000 units the remainder is
    // 5,000,000, which must read "05000000" to give 1.05 and not 1.5.
    QString fraction = QString::number(magnitude % 100'000'000ULL).rightJustified(8, QLatin1Char('0'));
    const int keep = std::clamp(minDecimals, 0, 8);
    while (fraction.size() > keep && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString out = QString::number(magnitude / 100'000'000ULL);
    // With minDecimals 0 a whole amount loses its whole fraction, and then the point is left out
    // too.
    if (!fraction.isEmpty())
        out += QLatin1Char('.') + fraction;
    return negative ? QLatin1Char('-') + out : out;
}

// Gives the amount with the number of places the coin allows, or nothing when it needs more. For a
// coin with 6 places, 1,230,000 units are "0.0123" and become "0.012300"; 1,234,567 units are
// "0.01234567", need 8 places and give nothing.
std::optional<QString> ZarnSendFlow::authorisationAmountText(qint64 atomic, const QString &coin)
{
    const int decimals = ZarnCanonicalPrecisionAccountingBridge::tryDecimalsForSymbol(coin);
    const QString exact = exactAmountText(atomic, 0);
    if (decimals < 0)
        return exact; // the pricing refuses the symbol with its own message
    const qsizetype point = exact.indexOf(QLatin1Char('.'));
    const qsizetype places = point < 0 ? 0 : exact.size() - point - 1;
    if (places > decimals)
        return std::nullopt;
    return exactAmountText(atomic, decimals);
}

// ---- messages --------------------------------------------------------------

QString ZarnSendFlow::chainErrorMessage(const Json &result)
{
    // An answer without an error code is read as an unreachable chain.
    const QString code = textOf(result, "error_code", QStringLiteral("KW6_RPC_UNREACHABLE"));
    if (code == QLatin1String("INSUFFICIENT_ONCHAIN_BALANCE"))
        return zarnTrf(QStringLiteral("Yetkili Testnet zincirinde harcanabilir bakiye yetersiz (Zincir bakiyesi: {0} ZARN). Senkron "
                                      "defterdeki bakiye blockchain transferinde kullanılamaz."),
                       QStringList(shown(numberOf(result, "onChainZarnBalance").value_or(0), 4)));
    if (code == QLatin1String("DUPLICATE_TRANSFER_IN_FLIGHT"))
        return zarnTr(QStringLiteral("Aynı transfer zaten işlemde; mükerrer gönderim engellendi."));
    if (code == QLatin1String("KW6_RPC_UNREACHABLE") || code == QLatin1String("TX_SUBMIT_UNREACHABLE"))
        return zarnTr(kUnreachable);
    if (code == QLatin1String("RECIPIENT_NOT_RECEIVABLE_ON_AUTHORITATIVE_CHAIN"))
        return zarnTr(kNotReceivable);
    if (code == QLatin1String("SELF_TRANSFER_FORBIDDEN"))
        return zarnTr(QStringLiteral("Kendi hesabınıza transfer yapılamaz; bakiyeniz korundu."));
    if (code == QLatin1String("SHARED_WALLET_ADDRESS_ALIASING_DETECTED"))
        return zarnTr(QStringLiteral("Alıcı adresi başka bir hesapla çakışıyor; transfer güvenlik nedeniyle engellendi."));
    // A catch-all for other codes with this word. It has to stay below the test for
    // INSUFFICIENT_ONCHAIN_BALANCE, which it would match as well and so hide the message with the
    // chain's balance.
    if (code.contains(QLatin1String("INSUFFICIENT")))
        return zarnTr(QStringLiteral("Kullanılabilir bakiye yetersiz; bakiyeniz korundu."));
    if (code == QLatin1String("GENESIS_MISMATCH_FORBIDDEN"))
        return zarnTr(kGenesis);
    return zarnTrf(QStringLiteral("Testnet işlemi reddedildi ({0}); bakiyeniz korundu."), QStringList(code));
}

QString ZarnSendFlow::relayErrorMessage(const QString &code)
{
    if (code == QLatin1String("RECIPIENT_NOT_FOUND_ON_TESTNET"))
        return zarnTr(QStringLiteral("Alıcı Testnet ağı üzerinde bulunamadı; bakiyeniz korundu ve transfer iptal edildi."));
    if (code == QLatin1String("SELF_TRANSFER_FORBIDDEN"))
        return zarnTr(QStringLiteral("Kendi hesabınıza transfer yapılamaz; bakiyeniz korundu."));
    if (code == QLatin1String("INSUFFICIENT_AVAILABLE_BALANCE"))
        return zarnTr(QStringLiteral("Kullanılabilir bakiye yetersiz; bakiyeniz korundu."));
    if (code == QLatin1String("GENESIS_MISMATCH_FORBIDDEN"))
        return zarnTr(kGenesis);
    // This text tells the user that the held amount was given back, so the amount has to be
    // released before it is shown; sendViaRelay() does so as soon as the answer is in.
    return zarnTr(QStringLiteral("Transfer sunucuya ulaştırılamadı; ayrılan bakiye serbest bırakıldı ve bakiye kaybı önlendi."));
}

// ---- form ------------------------------------------------------------------

double ZarnSendFlow::spendable(const QString &coin) const
{
    if (homeGone())
        return 0;
    // Reserved amounts are taken off here and not from the stored balance: with a balance of 10
    // and 3 reserved, 7 can be spent.
    return m_home->balances().value(coin) - m_reserved.value(coin, 0);
}

// Adds to what is already held for the coin, so two holds can overlap. Each must be matched by one
// release() of the same amount.
void ZarnSendFlow::reserve(const QString &coin, double amount)
{
    m_reserved.insert(coin, m_reserved.value(coin, 0) + amount);
    Q_EMIT changed();
    if (m_home)
        m_home->rebuild();
}

void ZarnSendFlow::release(const QString &coin, double amount)
{
    const double rest = m_reserved.value(coin, 0) - amount;
    // Doubles seldom come back to exactly zero, so a tiny rest removes the entry instead of
    // leaving a hold that nobody would release.
    if (rest > kReservationRest)
        m_reserved.insert(coin, rest);
    else
        m_reserved.remove(coin);
    Q_EMIT changed();
    if (m_home)
        m_home->rebuild();
}

// The chosen asset and the recent addresses stay. The confirmation goes with the recipient it was
// given for, so the next send needs a new tick.
void ZarnSendFlow::clearForm()
{
    m_form.recipientText.clear();
    m_form.amountText.clear();
    m_form.clipboardWarning.clear();
    m_form.recipientConfirmed = false;
    Q_EMIT changed();
}

// Moves the address to the front instead of storing it twice: recording "b" in a list of "A", "B"
// gives "b", "A". The list feeds the lookalike checks of runSend() and pasteTransferAddress(). No
// signal is sent here; the callers run clearForm() next, which sends one.
void ZarnSendFlow::recordRecentTransferAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList &list = m_form.recentTransferAddresses;
    list.removeIf([&](const QString &entry) { return entry.compare(trimmed, Qt::CaseInsensitive) == 0; });
    list.prepend(trimmed);
    while (list.size() > kRecentLimit)
        list.removeLast();
}

// The recipient and its confirmation belong to the asset they were entered for, so both are
// dropped with the old choice. The typed amount stays.
void ZarnSendFlow::chooseWalletAsset(const DemoAsset &asset, bool openSend)
{
    if (homeGone())
        return;
    ZarnHomeState &home = *m_home;
    ++home.m_assetPicks;
    home.m_selectedAssetId = asset.id;
    home.m_selectedAssetSymbol = asset.symbol;
    home.m_selectedAssetChain = asset.chainSymbol;
    m_form.recipientConfirmed = false;
    m_form.clipboardWarning.clear();
    m_form.recipientText.clear();
    Q_EMIT changed();
    home.rebuild();
    // Stored in the background: a slow or failing store must not hold the choice.
    const AssetPreferenceStore store(home.m_services.preferences.value_or(SecureKeyValueStore()));
    // The write can outlast the home, so the task gets a pointer that turns null and tests it
    // before it reports a failure.
    const QPointer<ZarnHomeState> guard(&home);
    // The lambda captures nothing and takes all it needs by value. Parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone when this
    // method returns and the write may still be running.
    auto write = [](AssetPreferenceStore s, QString id, QPointer<ZarnHomeState> h) -> QCoro::Task<void> {
        try {
            auto task = s.write(id);
            co_await std::move(task);
        } catch (...) {
            // A failed write is only told to the user; the asset chosen above stays in force for
            // this run.
            if (h)
                h->notify(QStringLiteral("Varlık tercihi kaydedilemedi; kasa kayıtları etkilenmedi."));
        }
    };
    home.startTracked(write(store, asset.id, guard), QStringLiteral("home.assetPreference"));
    if (openSend)
        home.go(2);
}

void ZarnSendFlow::chooseNetwork(const QString &network)
{
    if (homeGone())
        return;
    ZarnHomeState &home = *m_home;
    // An empty network means the one already chosen.
    const QString chosen = network.isEmpty() ? home.m_selectedAssetChain : network;
    for (const DemoAsset &asset : demoAssets()) {
        if (asset.symbol == home.m_selectedAssetSymbol && asset.chainSymbol == chosen) {
            // A known asset for this coin on this network is chosen as a whole, so its id changes
            // along with the chain and the recipient is cleared.
            chooseWalletAsset(asset);
            return;
        }
    }
    // No asset fits the pair, so just the chain changes and the asset id stays. The recipient text
    // is kept but must be confirmed again for the new network.
    home.m_selectedAssetChain = chosen;
    m_form.recipientConfirmed = false;
    Q_EMIT changed();
    home.rebuild();
}

// The caller must know that the home exists, as it is not tested here. A name made of blanks
// counts as none and gives way to the sync account id.
QString ZarnSendFlow::actingAccount() const
{
    const QString name = m_home->activeAccountName().trimmed();
    return name.isEmpty() ? m_home->canonicalSyncAccountId() : name;
}

// ---- the send --------------------------------------------------------------

QCoro::Task<void> ZarnSendFlow::send()
{
    // A second call during a running send ends here, which keeps two sends from working on one
    // form and its reservation.
    if (homeGone() || m_sending)
        co_return;
    m_sending = true;
    Q_EMIT changed();
    // The destructor clears the sending mark on each way out: an early return, an exception or the
    // end of the transfer. It owns a copy of the alive flag, since the flow may be destroyed while
    // the send waits.
    struct Done {
        ZarnSendFlow *flow;
        std::shared_ptr<bool> alive;
        ~Done()
        {
            if (*alive) {
                flow->m_sending = false;
                Q_EMIT flow->changed();
            }
        }
    } done{this, m_alive};
    auto steps = runSend();
    co_await std::move(steps);
}

// Entry for callers that do not wait. The home keeps track of the task, which therefore needs no
// owner here.
void ZarnSendFlow::startSend()
{
    if (homeGone() || m_sending)
        return;
    m_home->startTracked(send(), QStringLiteral("home.send"));
}

void ZarnSendFlow::startPaste()
{
    if (homeGone())
        return;
    m_home->startTracked(pasteTransferAddress(), QStringLiteral("home.sendPaste"));
}

QCoro::Task<void> ZarnSendFlow::runSend()
{
    if (homeGone())
        co_return;
    // Local copies, because the members cannot be read once the flow is destroyed.
    const auto alive = m_alive;
    const QPointer<ZarnHomeState> home = m_home;
    // To be asked after each wait and before any use of h or a member. The alive flag comes first,
    // as it can be read whatever has happened to the flow.
    auto gone = [&] { return !*alive || !home; };
    ZarnHomeState &h = *home;

    // These values are what the user approves and what is sent. The form is read again after the
    // dialogs only to compare it with them.
    Captured c;
    c.recipient = m_form.recipientText.trimmed();
    c.network = h.m_selectedAssetChain;
    c.coin = h.m_selectedAssetSymbol;
    c.amountText = m_form.amountText;

    // Refused by the chain and the relay alike: the real cause, said before anything else
    // is checked or approved.
    if (isOwnRecipient(c.recipient)) {
        h.notify(QStringLiteral("Kendi hesabınıza transfer yapılamaz; bakiyeniz korundu."));
        co_return;
    }
    const ZarnLookalikeCheck poisoning =
        ZarnAddressPoisoningAndQrGuard::detectLookalikeAddressPoisoning(c.recipient, m_form.recentTransferAddresses);
    if (poisoning.blocked) {
        h.notify(zarnTrf(QStringLiteral("Adres zehirleme şüphesi engellendi ({0}). Alıcı adresi tam olarak doğrulayın."),
                         QStringList(poisoning.code)));
        co_return;
    }
    // Used by both address checks below: an address accepted here is not turned down by either of
    // them.
    const bool canonical = ZarnAddressEngine::isValidCanonicalAddress(c.recipient);
    if (const auto invalid = DemoAddressValidator::validate(c.network, c.recipient); invalid && !canonical) {
        h.notify(*invalid);
        co_return;
    }
    if (c.coin == QLatin1String("ZARN") || c.coin == QLatin1String("BTC") || c.coin == QLatin1String("BNB")
        || c.coin == QLatin1String("USDT")) {
        // The guard is asked for the BNB network under the name BEP20; other networks keep their
        // own name.
        const QString guardNetwork = c.network == QLatin1String("BNB") ? QStringLiteral("BEP20") : c.network;
        const ZarnAssetNetworkAddressCheck check =
            ZarnMultiChainAssetIntegrityGuard::validateAssetNetworkAddress(c.recipient, c.coin, guardNetwork);
        if (!check.valid && !canonical) {
            h.notify(zarnTrf(QStringLiteral("Ağ/adres uyuşmazlığı engellendi ({0})."), QStringList(check.code)));
            co_return;
        }
    }
    const std::optional<qint64> atomic = parseAmountAtomic(c.amountText);
    if (!atomic) {
        h.notify(QStringLiteral("Geçerli bir miktar girin."));
        co_return;
    }
    c.atomic = *atomic;
    // Derived from the units for comparison with balances, which are doubles: 150,000,000 units
    // give 1.5. The units stay the exact figure.
    c.amount = double(c.atomic) / kAtomicPerCoin;
    const double available = spendable(c.coin);
    if (c.amount > available) {
        h.notify(QStringLiteral("Yetersiz bakiye"));
        co_return;
    }
    if (!m_form.recipientConfirmed) {
        h.notify(QStringLiteral("Alıcı ve ağ doğrulama kutusunu işaretleyin."));
        co_return;
    }
    // Kept to find out after the dialogs whether another asset was chosen meanwhile.
    const QString assetId = h.m_selectedAssetId;
    std::optional<DemoAsset> asset;
    // An id without an asset throws, and the send is refused before anything is shown for
    // approval.
    try {
        asset = assetById(assetId);
    } catch (const std::exception &) {
        h.notify(QStringLiteral("İşlem güvenliği değişti; onay iptal edildi."));
        co_return;
    }
    const TokenRiskReport report = TokenRiskPolicy::forDemoAsset(assetId);
    const TransferPreflightResult preflight = TransferPreflightPolicy::evaluate(
        preflightInput(*asset, c.recipient, c.network, c.coin, c.amount, available, !m_form.clipboardWarning.isEmpty(),
                       m_form.recipientConfirmed, report.unsafe()));
    // Any reason stops the send, and all of them are shown in one notice.
    if (!preflight.reasons.isEmpty()) {
        h.notify(preflight.reasons.join(QStringLiteral(" · ")));
        co_return;
    }
    // Decides just which recipient line the approval shows; an unknown recipient is not refused
    // here. Network and address must match a contact exactly, letter case included.
    bool known = false;
    for (const auto &contact : h.contacts())
        known = known || (contact.network == c.network && contact.address == c.recipient);

    const QString exactAmount = exactAmountText(c.atomic, displayDecimals(c.coin));
    const bool onChain = signedOnChain(c.coin, c.network);
    const double fee = transferFee(c.coin, c.network);
    const int places = displayDecimals(c.coin);
    // The figures of the approval to the unit where its places would round them: a send
    // below them still shows what it takes from the balance.
    const qint64 feeAtomic = std::llround(fee * kAtomicPerCoin);
    // Rounded to the nearest unit, because the product can land just below a whole number: 0.29
    // times 100,000,000 comes out as 28,999,999.99..., which plain truncation would turn into one
    // unit too few.
    const qint64 availableAtomic = std::llround(available * kAtomicPerCoin);
    QStringList lines;
    // The balance after the send is worked out in whole units so that the lines agree with each
    // other: 10 coins less 3 and a fee of 0.001 are 1,000,000,000 - 300,000,000 - 100,000 =
    // 699,900,000 units, or 6.999. For the network USDT the caution of ETH is shown, in line with
    // its label in networkLabel().
    lines << zarnTrf(QStringLiteral("Coin: {0}"), QStringList{c.coin})
          << zarnTrf(QStringLiteral("Ağ: {0}"), QStringList{zarnTr(networkLabel(c.network))})
          << zarnTrf(QStringLiteral("Miktar: {0} {1}"), QStringList{zarnDecimal(exactAmount), c.coin})
          << zarnTrf(QStringLiteral("Alıcı: {0}"), QStringList{c.recipient})
          << zarnTrf(QStringLiteral("Adres özeti: {0}"), QStringList{DemoTransactionSecurity::fingerprint(c.recipient)})
          << (known ? zarnTr(QStringLiteral("Alıcı durumu: Kayıtlı alıcı")) : zarnTr(QStringLiteral("Alıcı durumu: YENİ / BİLİNMEYEN alıcı")))
          << zarnTrf(QStringLiteral("Ağ ücreti: {0} {1}"), QStringList{zarnDecimal(exactAmountText(feeAtomic, places)), c.coin})
          << zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), QStringList{zarnDecimal(exactAmountText(availableAtomic, places)), c.coin})
          << zarnTrf(QStringLiteral("Gönderimden sonraki bakiye: {0} {1}"),
                     QStringList{zarnDecimal(exactAmountText(availableAtomic - c.atomic - feeAtomic, places)), c.coin})
          << zarnTrf(QStringLiteral("UYARI: {0}"),
                     QStringList{zarnTr(DemoMultiChainSecurity::networkCaution(c.network == QLatin1String("USDT") ? QStringLiteral("ETH") : c.network))});
    for (const QString &warning : DemoTransactionSecurity::tokenWarnings(c.coin, c.network))
        lines << zarnTr(warning);
    lines << zarnTr(QStringLiteral("Gönderim öncesi güvenlik kontrolleri geçti."))
          << zarnTrf(QStringLiteral("Yaklaşık değer: {0} USD (sabit deneme fiyatı)"), QStringList{shown(preflight.valueUsd, 2)})
          << (report.unsafe() ? zarnTr(QStringLiteral("Sözleşme riski: ENGELLENDİ")) : zarnTr(QStringLiteral("Sözleşme riski: Yalnız yerleşik varlık")))
          << (onChain ? zarnTr(QStringLiteral("Bu, test ağında imzalı bir transferdir ve zincire yazılır; gerçek para değildir."))
                      : zarnTr(QStringLiteral("Bu, test ağının senkron defterinde bir transferdir; gerçek para, imza veya blockchain yayını yoktur.")));
    const QString firstTitle = onChain ? QStringLiteral("Transfer onayı · Test ağı") : QStringLiteral("Transfer onayı · Senkron defter");
    const QString firstMessage = lines.join(QLatin1Char('\n'));
    auto first = h.confirm(firstTitle, firstMessage);
    const bool firstYes = co_await std::move(first);
    // The gone test stands first, as after it h may no longer exist. A refusal needs no clean-up,
    // because nothing is reserved yet and the form is left as it was.
    if (gone() || !firstYes)
        co_return;

    // Authorised after the first yes and before a possible second dialog, so a refusal spares the
    // user that dialog.
    const std::optional<QString> authText = authorisationAmountText(c.atomic, c.coin);
    ZarnV24PricedAndAuthorizedTx authorised;
    if (authText) {
        authorised = ZarnV24LiveSecurityRuntime::shared().authorizeAndPriceTransaction(*authText, c.coin, preflight.valueUsd, false);
    } else {
        // More places than the coin has: the pricing refuses it with its own message, never rounded.
        authorised = ZarnV24LiveSecurityRuntime::shared().authorizeAndPriceTransaction(exactAmountText(c.atomic, 0), c.coin,
                                                                                      preflight.valueUsd, false);
    }
    if (!authorised.authorized) {
        h.notify(authorised.message);
        co_return;
    }

    // The second question repeats value, recipient and network. A send below the limit skips it
    // and goes straight to the checks below.
    if (preflight.highValue) {
        QStringList second;
        second << zarnTrf(QStringLiteral("Yaklaşık {0} USD (sabit deneme fiyatı)."), QStringList{shown(preflight.valueUsd, 2)})
               << zarnTrf(QStringLiteral("Alıcı: {0}"), QStringList{c.recipient}) << zarnTrf(QStringLiteral("Ağ: {0}"), QStringList{c.network})
               << (onChain ? zarnTr(QStringLiteral("İkinci onayla imzalı transfer test ağına gönderilir; gerçek para değildir."))
                           : zarnTr(QStringLiteral("İkinci onayla transfer test ağının senkron defterine yazılır; gerçek para değildir.")));
        const QString secondTitle = QStringLiteral("Yüksek tutar · İKİNCİ ONAY");
        const QString secondMessage = second.join(QLatin1Char('\n'));
        auto again = h.confirm(secondTitle, secondMessage);
        const bool secondYes = co_await std::move(again);
        if (gone() || !secondYes)
            co_return;
    }

    // The form stayed editable behind the dialogs.
    const QString nowRecipient = m_form.recipientText.trimmed();
    const std::optional<qint64> nowAtomic = parseAmountAtomic(m_form.amountText);
    // An amount that no longer parses counts as 0 and is left for the checks below to judge.
    const double nowAmount = nowAtomic ? double(*nowAtomic) / kAtomicPerCoin : 0;
    const double balance = h.balances().value(c.coin);
    std::optional<DemoAsset> nowAsset;
    // The empty handler leaves nowAsset without a value, which makes sameAsset false and cancels
    // the approval.
    try {
        nowAsset = assetById(h.m_selectedAssetId);
    } catch (const std::exception &) {
    }
    const bool sameAsset = nowAsset && h.m_selectedAssetId == assetId;
    if (!sameAsset) {
        h.notify(QStringLiteral("İşlem güvenliği değişti; onay iptal edildi."));
        co_return;
    }
    const TransferPreflightResult recheck = TransferPreflightPolicy::evaluate(
        preflightInput(*nowAsset, nowRecipient, c.network, c.coin, nowAmount, balance, !m_form.clipboardWarning.isEmpty(),
                       m_form.recipientConfirmed, TokenRiskPolicy::forDemoAsset(h.m_selectedAssetId).unsafe()));
    // A change of the high-value result in either direction also cancels: the number of questions
    // the user answered would no longer fit the transfer.
    if (!recheck.reasons.isEmpty() || recheck.highValue != preflight.highValue) {
        h.notify(QStringLiteral("İşlem güvenliği değişti; onay iptal edildi."));
        co_return;
    }
    // The approval holds for the captured recipient, coin, network and amount text alone. Past
    // this point the form is not read for the transfer any more; c is what goes out.
    if (!DemoTransactionSecurity::unchanged(nowRecipient, h.m_selectedAssetSymbol, h.m_selectedAssetChain, m_form.amountText, c.recipient,
                                            c.coin, c.network, c.amountText)
        || !m_form.recipientConfirmed) {
        h.notify(QStringLiteral("İşlem bilgileri onay sırasında değişti. Eski onay iptal edildi; yeniden önizleyin."));
        co_return;
    }
    // The balance may have fallen while the dialogs were open, so the comparison from the start is
    // made again with the present figure.
    if (c.amount > balance) {
        h.notify(QStringLiteral("Bakiye değişti. Lütfen yeniden kontrol edin."));
        co_return;
    }

    // Reserved after the last refusal, so no early return above can leave an amount held. Both
    // routes below start by wrapping this hold in a HeldAmount and must give it back or pass it
    // on.
    reserve(c.coin, c.amount);
    if (c.coin == QLatin1String("ZARN") && c.network == QLatin1String("ZARN")) {
        auto onChain = sendOnChain(c);
        co_await std::move(onChain);
    } else {
        auto viaRelay = sendViaRelay(c);
        co_await std::move(viaRelay);
    }
}

// An empty message is replaced by the general fail-closed text. Only a revoked session goes on to
// the lock handler, if one is set; a session that could not be confirmed stops the send but does
// not lock. The home must exist.
void ZarnSendFlow::notifyRevocationOrFailClosed(bool revoked, const QString &message)
{
    m_home->notify(message.isEmpty() ? kFailClosed : message);
    if (revoked && m_home->m_onLock)
        m_home->m_onLock(message.isEmpty() ? kFailClosed : message);
}

bool ZarnSendFlow::HeldAmount::gone() const { return !*alive || !home; }

// Later calls do nothing, so an error handler may call this after the normal path already did. The
// mark is set before release(), which sends signals and could lead back here. With the flow or
// home gone there is no reservation left to correct.
void ZarnSendFlow::HeldAmount::releaseOnce()
{
    if (!released && !gone()) {
        released = true;
        flow->release(coin, amount);
    }
}

// Describes a hold that reserve() has already made; it reserves nothing itself.
ZarnSendFlow::HeldAmount ZarnSendFlow::heldFor(const Captured &c) { return HeldAmount{this, m_alive, m_home, c.coin, c.amount}; }

// A send goes on only while this device holds the account's session; else what it
// holds goes back, and a revocation locks.
QCoro::Task<bool> ZarnSendFlow::sessionAllowsSend(HeldAmount *held)
{
    // The name is read before the wait, so the check is for the account that began the send.
    const QString acting = actingAccount();
    auto sessionTask = m_home->sessionGuard().requireActiveSessionFailClosed(ZarnSingleDeviceAction::sendFunds, acting);
    const ZarnSingleDeviceSessionCheckResult session = co_await std::move(sessionTask);
    // False here means there is nobody left to notify. The held object lives in the caller's
    // frame, which waits for this answer, so it can still be read.
    if (held->gone())
        co_return false;
    // Release and notice both happen here, so a caller that gets false just returns.
    if (!session.mayProceed()) {
        held->releaseOnce();
        notifyRevocationOrFailClosed(session.revoked(), session.message());
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> ZarnSendFlow::sendOnChain(Captured c)
{
    HeldAmount held = heldFor(c);
    const QPointer<ZarnHomeState> home = held.home;
    auto gone = [&] { return held.gone(); };
    auto releaseOnce = [&] { held.releaseOnce(); };
    try {
        ZarnKw6BlockchainRpcClient &client = home->chain();
        // Address and account are read before the first wait, so the whole transfer names those it
        // began with.
        const QString sender = home->m_walletAddress.trimmed();
        const QString accountId = home->canonicalSyncAccountId().trimmed();

        auto handshakeTask = client.fetchAuthoritativeHandshake();
        const Json handshake = co_await std::move(handshakeTask);
        if (gone())
            co_return;
        // Nothing is signed or sent until the chain has confirmed itself. An answer without a true
        // "ok" is a refusal, and one without a code is told as unreachable.
        if (!isTrue(handshake, "ok")) {
            releaseOnce();
            home->notify(genesisOrUnreachable(textOf(handshake, "error_code", QStringLiteral("KW6_RPC_UNREACHABLE"))));
            co_return;
        }
        auto resolveTask = client.resolveRecipientOnChainDetailed(c.recipient);
        const Json resolved = co_await std::move(resolveTask);
        if (gone())
            co_return;
        // Both flags are needed: a lookup can succeed for an address that cannot receive. Without
        // a code the refusal is told as a recipient that cannot receive.
        if (!isTrue(resolved, "ok") || !isTrue(resolved, "receivable")) {
            releaseOnce();
            const QString code = textOf(resolved, "error_code", QStringLiteral("RECIPIENT_NOT_RECEIVABLE_ON_AUTHORITATIVE_CHAIN"));
            if (code == QLatin1String("KW6_RPC_UNREACHABLE"))
                home->notify(kUnreachable);
            else if (code == QLatin1String("GENESIS_MISMATCH_FORBIDDEN"))
                home->notify(kGenesis);
            else
                home->notify(kNotReceivable);
            co_return;
        }
        // Tested before the derivation below, which needs the seed, and before the transfer, which
        // needs the public key.
        if (home->m_signingSeed.empty() || home->m_publicKeyHex.isEmpty()) {
            releaseOnce();
            home->notify(QStringLiteral("Bağımsız cüzdan anahtarı hazır değil; bakiyeniz korundu ve transfer iptal edildi."));
            co_return;
        }
        auto sessionCheck = sessionAllowsSend(&held);
        const bool allowed = co_await std::move(sessionCheck);
        if (!allowed)
            co_return;
        // Derived only now, after every check, and wiped when this scope ends.
        ZarnSlip10Node node = ZarnSlip10::derivePath(home->m_signingSeed.span(), QString::fromLatin1(kSigningPath));
        QByteArray key = node.privateKey.toByteArray();
        node.privateKey.wipe();
        node.chainCode.wipe();
        const QString publicKeyHex = home->m_publicKeyHex;
        const QString account = accountId.isEmpty() ? QStringLiteral("default") : accountId;
        auto transferTask = client.executeAuthorizedDemoBlockchainTransfer(c.atomic, key, publicKeyHex, c.recipient, account, sender);
        std::fill(key.begin(), key.end(), '\0');
        // From here the chain may book it whatever this device learns.
        c.submittedUs = DemoTime::nowLocal(Platform::clock()).usSinceEpoch;
        // Set before the wait, so that recordInFlightAsUnsettled() can write a record while the
        // answer is still open.
        m_inFlight = c;
        Q_EMIT changed();
        const Json result = co_await std::move(transferTask);
        if (gone())
            co_return;
        // Runs before the answer is looked at: it takes away a provisional record made during the
        // wait, so the outcome below is recorded once and not twice.
        endInFlight();

        const QString status = textOf(result, "status");
        const QString txId = textOf(result, "txId");
        const QString code = textOf(result, "error_code");
        const bool ambiguous = code == QLatin1String("TX_SUBMIT_AMBIGUOUS_NETWORK_DROP_NO_DOUBLE_SPEND");
        if (isTrue(result, "ok")) {
            // The hold ends before the chain's own balance is put in place. If it stayed,
            // spendable() would take the sent amount off a balance that already lacks it.
            releaseOnce();
            ZarnHomeState &h = *home;
            h.m_chainConnected = true;
            // Height and balance are optional in the answer; what is missing leaves the known
            // value as it is.
            if (const auto height = numberOf(result, "height"))
                h.m_chainHeight = qint64(*height);
            if (const auto units = numberOf(result, "senderZarnAtomic")) {
                h.m_onChainBalance = *units / kAtomicPerCoin;
                h.applyChainAmount(c.coin, *units / kAtomicPerCoin);
            }
            const QString amount = exactAmountText(c.atomic, 4);
            h.prependHistoryLine(QStringLiteral("ZİNCİR GÖNDER · ") + amount + QLatin1Char(' ') + c.coin + QStringLiteral(" -> ") + c.recipient
                                + QStringLiteral(" (") + txId + QLatin1Char(')'));
            h.record(QStringLiteral("Gönder"), c.coin, QStringLiteral("zarn-testnet-lab-1"),
                     QStringLiteral("Blockchain · Blok #") + QString::number(h.m_chainHeight) + QStringLiteral(" · Alıcı: ") + c.recipient
                         + QStringLiteral(" · Tx: ") + txId + QStringLiteral(" · Explorer: ") + textOf(result, "explorerDetailPath"),
                     c.amount, transferFee(c.coin, c.network), QStringLiteral("Zincirde kesinleşti"), txId, c.recipient);
            recordRecentTransferAddress(c.recipient);
            clearForm();
            h.rebuild();
            h.notify(QStringLiteral("Transfer yetkili Testnet blockchain üzerinde kesinleşti (Explorer doğrulandı)."));
            co_return;
        }
        // One of these signs is enough. A transfer id in an answer that is not "ok" still means
        // that the chain may have accepted the transfer.
        if (ambiguous || !txId.isEmpty() || status == QLatin1String("PENDING_MEMPOOL")) {
            // The transfer may be booked: keep the amount held until the chain says what it holds.
            held.released = true;
            // The hold was marked as released without giving it back, so the handler below cannot
            // return it either. From here holdUntilBalanceRead(), started by chainPending(), is in
            // charge of it.
            chainPending(c, result);
            co_return;
        }
        // What is left is a plain refusal with no sign of a booking, so the amount goes back
        // before the reason is told.
        releaseOnce();
        home->notify(chainErrorMessage(result));
    } catch (...) {
        // The throw may come before or after the submission; both calls do nothing when there is
        // nothing to undo.
        if (!gone())
            endInFlight();
        releaseOnce();
    }
}

// Writes the record of a transfer whose outcome is open. The reference ties it to that transfer:
// endInFlight() looks for it when the answer does arrive.
void ZarnSendFlow::recordUnsettled(const Captured &c, const QString &txId, const QString &reference)
{
    ZarnHomeState &h = *m_home;
    ZarnHomeActivity activity;
    // A submission time of 0 means that none was noted, and the present time is used.
    activity.time = c.submittedUs ? DemoTime::fromUs(c.submittedUs, false) : DemoTime::nowLocal(Platform::clock());
    activity.kind = QStringLiteral("Gönder");
    activity.coin = c.coin;
    activity.network = QStringLiteral("zarn-testnet-lab-1");
    activity.details = home_transfers::unsettledDetails(c.recipient, txId, reference);
    activity.status = home_transfers::unsettledStatus();
    activity.quantity = c.amount;
    activity.fee = 0;
    activity.txId = txId;
    activity.reference = reference;
    activity.recipient = c.recipient;
    // The recent list shows the record's own line, which the settling rewrites.
    h.prependHistoryLine(activitySummaryLine(activity));
    // New records go to the front, so the list runs from newest to oldest.
    h.m_activities.insert(h.m_activities.begin(), activity);
    h.noteLocalChange();
    // Saved and pushed right away, because recordInFlightAsUnsettled() comes here when the program
    // may be about to end.
    h.persistDemoData();
    h.startPush();
}

void ZarnSendFlow::chainPending(const Captured &c, const Json &result)
{
    ZarnHomeState &h = *m_home;
    const QString txId = textOf(result, "txId");
    QString reference = txId;
    // Without a transfer id the first 16 characters of the digest serve as the reference, both in
    // the record and in the notice.
    if (reference.isEmpty())
        reference = textOf(result, "canonicalDigest").left(16);
    recordUnsettled(c, txId, reference);
    recordRecentTransferAddress(c.recipient);
    // The form is emptied so that the same transfer is not sent again by a second press while its
    // result is open.
    clearForm();
    h.rebuild();
    h.notify(zarnTrf(QStringLiteral("Transfer zincire iletildi, sonucu henüz kesin değil ({0}). Sonuç bekleniyor; yeniden göndermeyin."),
                     QStringList(reference)));
    // Runs as a task of its own, so send() can finish and the form is free again while this amount
    // stays reserved.
    h.startTracked(holdUntilBalanceRead(c.coin, c.amount), QStringLiteral("home.sendPending"));
}

// Returns true only when it wrote a record. The reference is set on the first call, so a repeated
// call for the same transfer writes nothing more.
bool ZarnSendFlow::recordInFlightAsUnsettled()
{
    if (homeGone() || !m_inFlight || !m_inFlightReference.isEmpty())
        return false;
    // Before the window closes on it: the next start settles it from the chain by what
    // it sent, as no transfer id came yet.
    m_inFlightReference = QStringLiteral("local-") + QString::number(Platform::clock().nowUtcMs());
    recordUnsettled(*m_inFlight, QString(), m_inFlightReference);
    m_home->rebuild();
    return true;
}

void ZarnSendFlow::endInFlight()
{
    // Lets sendOnChain() call this from its error handler even if it was already called or nothing
    // was submitted.
    if (!m_inFlight)
        return;
    m_inFlight.reset();
    // The window stayed open after all: the answered send records itself as usual.
    if (!m_inFlightReference.isEmpty() && !homeGone()) {
        ZarnHomeState &h = *m_home;
        auto &list = h.m_activities;
        // Reference, empty transfer id and open state must all fit. A record that was settled in
        // the meantime no longer matches and stays in the list.
        const auto it = std::find_if(list.begin(), list.end(), [&](const ZarnHomeActivity &a) {
            return a.reference == m_inFlightReference && a.txId.isEmpty() && home_transfers::isUnsettledSend(a);
        });
        if (it != list.end()) {
            // The line is built from the record, so it must be taken out before the erase makes
            // the iterator invalid.
            h.m_history.removeAll(activitySummaryLine(*it));
            list.erase(it);
            h.noteLocalChange();
            h.persistDemoData();
        }
    }
    // Cleared even when no record was found; a reference left over would make
    // recordInFlightAsUnsettled() refuse the next transfer.
    m_inFlightReference.clear();
    Q_EMIT changed();
}

// Keeps the amount reserved until the chain reports a balance or the attempts run out. It works on
// its own copies of coin and amount, as the send that started it is over by then.
QCoro::Task<void> ZarnSendFlow::holdUntilBalanceRead(QString coin, double amount)
{
    const auto alive = m_alive;
    const QPointer<ZarnHomeState> home = m_home;
    const auto clock = Platform::clockPtr();
    for (int attempt = 0; attempt < kBalanceReadAttempts; ++attempt) {
        if (!*alive || !home)
            co_return;
        // The first read is made at once; the pause stands between attempts and not before the
        // first or after the last.
        if (attempt > 0) {
            auto pause = clock->sleep(std::chrono::milliseconds(ZarnHomeState::kRefreshMs));
            co_await std::move(pause);
            if (!*alive || !home)
                co_return;
        }
        const QString address = home->m_walletAddress.trimmed();
        std::optional<Json> read;
        // A throw counts as a failed attempt: read stays empty and the loop goes on.
        try {
            auto task = home->chain().fetchAuthoritativeBalance(address);
            read = co_await std::move(task);
        } catch (...) {
        }
        // Tested again after the handler, because the flow or home may have gone during the read,
        // whether it succeeded or threw.
        if (!*alive || !home)
            co_return;
        if (read && isTrue(*read, "ok")) {
            if (const auto units = numberOf(*read, "zarnAtomic")) {
                // The chain's figure goes in before the hold is released. With a balance of 10 and
                // 3 held, releasing first would show 10 as spendable for a moment, although 3 of
                // it may be gone.
                home->m_onChainBalance = *units / kAtomicPerCoin;
                home->applyChainAmount(coin, *units / kAtomicPerCoin);
                home->m_chainConnected = true;
            }
            // An "ok" answer ends the hold even when it carries no amount.
            release(coin, amount);
            co_return;
        }
    }
    // The chain did not answer in time; the held amount goes back and the next status read corrects the balance.
    if (*alive && home)
        release(coin, amount);
}

QCoro::Task<void> ZarnSendFlow::sendViaRelay(Captured c)
{
    HeldAmount held = heldFor(c);
    const QPointer<ZarnHomeState> home = held.home;
    auto gone = [&] { return held.gone(); };
    auto releaseOnce = [&] { held.releaseOnce(); };
    try {
        const QString accountId = home->canonicalSyncAccountId();
        auto sessionCheck = sessionAllowsSend(&held);
        const bool allowed = co_await std::move(sessionCheck);
        // The amount was already given back and the user told by sessionAllowsSend().
        if (!allowed)
            co_return;
        // Names a transfer by its content: recipient in lower case, coin and units, for example
        // "abc|USDT|150000000". The same recipient typed in other letter case gives the same name.
        const QString sendKey = c.recipient.toLower() + QLatin1Char('|') + c.coin + QLatin1Char('|') + QString::number(c.atomic);
        // A key still stored means that an earlier send of the same content got no answer. Using
        // it again lets the relay see both as one transfer; a fresh key would make them two.
        QString idempotencyKey = m_relayKeys.value(sendKey);
        if (idempotencyKey.isEmpty()) {
            // Account and present time in microseconds keep the keys of separate transfers apart.
            idempotencyKey = QStringLiteral("tx_") + accountId + QLatin1Char('_') + QString::number(Platform::clock().nowUtcUs());
            m_relayKeys.insert(sendKey, idempotencyKey);
        }
        const QString username = home->services().account.accountName().trimmed();
        auto submit = home->relay().submitKw6V52TestnetTransfer(accountId, username, c.recipient, c.coin, c.amount, idempotencyKey);
        const std::optional<Json> result = co_await std::move(submit);
        if (gone())
            co_return;
        // The reservation covers just the wait for the relay. It ends with any outcome, and the
        // balance is then set from the answer or by the pull below.
        releaseOnce();
        ZarnHomeState &h = *home;
        if (!result) {
            // The relay may have booked it: keep the key for a resend of the same values and ask what it holds.
            h.notify(QStringLiteral("Transfer sonucu bilinmiyor; sunucu yanıt vermedi. Bakiyeniz yenileniyor; aynı transferi yeniden "
                                    "gönderirseniz ikinci kez işlenmez."));
            h.startPull();
            co_return;
        }
        // A real answer, yes or no, ends the use of this key. If the user later sends the same
        // values on purpose, that is a new transfer and gets a new key.
        m_relayKeys.remove(sendKey);
        if (isTrue(*result, "ok")) {
            const QString txId = textOf(*result, "txId");
            // Without a figure from the relay the amount is taken off the known balance, so 10
            // less 3 gives 7; a coin with no known balance becomes 0.
            const double remaining = numberOf(*result, "remainingAvailable")
                                         .value_or(h.m_balances.symbols().contains(c.coin) ? h.m_balances.value(c.coin) - c.amount : 0);
            QString recipientName = textOf(*result, "recipientUsername");
            if (recipientName.isEmpty())
                recipientName = c.recipient;
            const double fee = numberOf(*result, "fee").value_or(0);
            h.m_balances.set(c.coin, remaining);
            h.prependHistoryLine(QStringLiteral("GÖNDER · ") + exactAmountText(c.atomic, 4) + QLatin1Char(' ') + c.coin + QStringLiteral(" -> ")
                                + recipientName + QStringLiteral(" (") + txId + QLatin1Char(')'));
            h.record(QStringLiteral("Gönder"), c.coin, QStringLiteral("zarn-testnet-lab-1"),
                     QStringLiteral("Alıcı: ") + recipientName + QStringLiteral(" · Tx: ") + txId + QStringLiteral(" · Komisyon: ") + fixed(fee, 4),
                     c.amount, fee, QStringLiteral("Senkron defterde işlendi"));
            recordRecentTransferAddress(c.recipient);
            clearForm();
            h.rebuild();
            h.notify(QStringLiteral("Transfer Testnet senkron defterinde işlendi (Yerel JSON kayıt · Canlı blockchain yayını değil)."));
            co_return;
        }
        h.notify(relayErrorMessage(textOf(*result, "error_code", QStringLiteral("NETWORK_UNREACHABLE"))));
    } catch (...) {
        // Does nothing if the amount was already given back. A throw before the answer leaves the
        // key stored, so a resend of the same values uses it again.
        releaseOnce();
    }
}

// ---- form rules ------------------------------------------------------------

double ZarnSendFlow::formSpendable() const
{
    if (homeGone())
        return 0;
    const QString coin = m_home->m_selectedAssetSymbol;
    // ZARN has its own figure in the home; other coins are read from the balance list.
    if (coin == QLatin1String("ZARN"))
        return m_home->walletZarn();
    return m_home->m_balances.value(coin);
}

QString ZarnSendFlow::maxAmountText() const
{
    if (homeGone())
        return {};
    const QString coin = m_home->m_selectedAssetSymbol;
    const int places = displayDecimals(coin);
    // A negative balance is raised to 0 before the conversion to units.
    const ZarnAtomicAmountResult spendableUnits = ZarnAtomicAmountGuard::safeDoubleToAtomicInt(std::max(0.0, formSpendable()));
    const ZarnAtomicAmountResult feeUnits = ZarnAtomicAmountGuard::safeDoubleToAtomicInt(transferFee(coin, m_home->m_selectedAssetChain));
    // The fee is paid in the coin being sent, so it is taken off first. A failed conversion or a
    // fee above the balance gives 0 and not a negative amount.
    qint64 units = spendableUnits.ok && feeUnits.ok ? std::max<qint64>(0, spendableUnits.atomicValue - feeUnits.atomicValue) : 0;
    // The size of the coin's last shown place in units. With 6 places the step is 100, so
    // 123,456,789 units go down to 123,456,700 and read "1.234567". Going down keeps the offered
    // maximum within the balance.
    qint64 step = 1;
    for (int i = places; i < 8; ++i)
        step *= 10;
    units -= units % step;
    QString text = exactAmountText(units, places);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0 && text.size() - point - 1 > places)
        text.truncate(point + 1 + places);
    return text;
}

bool ZarnSendFlow::isOwnRecipient(const QString &recipient) const
{
    if (homeGone())
        return false;
    const QString text = recipient.trimmed();
    if (text.isEmpty())
        return false;
    // An empty address or name of one's own matches nothing, so an account that is not fully set
    // up does not block recipients.
    const auto same = [&](const QString &own) { return !own.isEmpty() && own.compare(text, Qt::CaseInsensitive) == 0; };
    const QString address = m_home->m_walletAddress.trimmed();
    // The placeholder is no real address of this wallet and therefore does not count as one's own.
    if (address.compare(ZarnHomeState::placeholderAddress(), Qt::CaseInsensitive) != 0 && same(address))
        return true;
    for (const QString &known : m_home->m_knownAddresses)
        if (same(known.trimmed()))
            return true;
    // A recipient may also be typed as an account name, so one's own name is refused like one's
    // own address.
    return same(m_home->activeAccountName());
}

// A quick answer for the button, worked out from the form alone. Balance, token risk and lookalike
// addresses are left to runSend(), so an enabled button does not promise a send.
bool ZarnSendFlow::continueEnabled() const
{
    if (homeGone())
        return false;
    if (isOwnRecipient(m_form.recipientText))
        return false;
    const QString coin = m_home->m_selectedAssetSymbol;
    const QString network = m_home->m_selectedAssetChain;
    // A pending clipboard warning keeps the button off. The network must carry the coin's own
    // name, so BNB on BNB can pass but a coin on a foreign network cannot.
    return m_form.clipboardWarning.isEmpty() && m_form.recipientConfirmed && coin != QLatin1String("USDT") && network == coin
        && !DemoAddressValidator::validate(network, m_form.recipientText) && parseAmountAtomic(m_form.amountText).has_value();
}

QCoro::Task<void> ZarnSendFlow::pasteTransferAddress()
{
    if (homeGone())
        co_return;
    const QString pasted = Platform::clipboard().text().trimmed();
    if (homeGone())
        co_return;
    ZarnHomeState &h = *m_home;
    if (pasted.isEmpty()) {
        h.notify(QStringLiteral("Panoda adres bulunamadı."));
        co_return;
    }
    const ZarnLookalikeCheck poisoning = ZarnAddressPoisoningAndQrGuard::detectLookalikeAddressPoisoning(pasted, m_form.recentTransferAddresses);
    // A lookalike warning goes before one about a changed address. The second compares the pasted
    // text with the recipient still in the form, so it must be worked out before the form is
    // overwritten below.
    QString warning;
    if (poisoning.blocked)
        warning = zarnTrf(QStringLiteral("Adres zehirleme saldırısı şüphesi ({0})!"), QStringList(poisoning.code));
    else if (const auto changedWarning = DemoTransactionSecurity::clipboardWarning(m_form.recipientText, pasted))
        warning = *changedWarning;
    m_form.clipboardWarning = warning;
    // The tick was given for the previous recipient and does not carry over to the pasted one.
    m_form.recipientConfirmed = false;
    m_form.recipientText = pasted;
    Q_EMIT changed();
    h.rebuild();
    if (poisoning.blocked)
        h.notify(QStringLiteral("UYARI: Yapıştırılan adres son kullanılan bir adresi taklit ediyor (Adres zehirleme koruması)."));
    else if (!warning.isEmpty())
        h.notify(QStringLiteral("Pano adresi değişikliği tespit edildi; alıcıyı yeniden doğrulayın."));
}

// A whole number gets a decimal part, so "5" becomes "5.0"; a text with a point, such as "1.25",
// stays as it is.
QString ZarnSendFlow::qrAmountText(const QString &exact)
{
    const QString trimmed = exact.trimmed();
    return trimmed.contains(QLatin1Char('.')) ? trimmed : trimmed + QStringLiteral(".0");
}

void ZarnSendFlow::applyQrResult(const QString &address, const std::optional<QString> &amountText)
{
    if (homeGone())
        return;
    m_form.recipientText = address;
    // An amount the user has already typed wins over the one in the code.
    if (amountText && m_form.amountText.trimmed().isEmpty())
        m_form.amountText = qrAmountText(*amountText);
    m_form.clipboardWarning.clear();
    Q_EMIT changed();
    m_home->rebuild();
    m_home->notify(QStringLiteral("QR adres doğrulandı ve alıcı alanına aktarıldı (otomatik transfer yapılmadı)."));
}

// Gives each home one flow, made on first use and found again by its object name among the direct
// children. The home is its parent and deletes it.
ZarnSendFlow &sendFlowFor(ZarnHomeState &home)
{
    const QString name = QStringLiteral("home-send-flow");
    if (auto *found = home.findChild<ZarnSendFlow *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *created = new ZarnSendFlow(home, &home);
    // Without the name the next call would not find this flow and would make a second one, with
    // its own form and reservations.
    created->setObjectName(name);
    return *created;
}

} // namespace zarn
