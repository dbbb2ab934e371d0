/*
 * Puts the send form's state into words and passes its edits on to the send flow. The fields live
 * in the flow's form state and the chosen coin and network in the home, so the getters read them
 * afresh at each call and no copy has to be kept in step. Setters write into that state and emit
 * changed(), on which a view reads everything again. Texts and notices are derived from the typed
 * amount, the flow's spendable figure and the home's balances. With the home or flow pointer null,
 * getters fall back to empty, false or zero values and actions do nothing.
 */
#include "home/send_form_controller.h"

#include <algorithm>

#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "home/home_coin.h"
#include "home/home_state.h"
#include "home/send_flow.h"
#include "markets/demo_asset.h"
#include "markets/engine_errors.h"
#include "wallet/assets/demo_address_validator.h"
#include "wallet/assets/send_qr_payload_validator.h"

#include <cmath>

namespace zarn {

namespace {

// Scale between a coin amount and the integer units of parseAmountAtomic(): 1.5 coins are
// 150000000 units.
constexpr double kAtomicPerCoin = 100'000'000.0;

// Every figure the form shows, as the active language writes numbers.
QString shown(double value, int decimals) { return zarnNumber(value, decimals); }

// The fee and the total to at least four places and to the unit where needed: a fee
// below 0.0001 must not read as zero.
QString exactFigure(qint64 atomic) { return zarnDecimal(ZarnSendFlow::exactAmountText(atomic, 4)); }
// Rounds to the nearest unit instead of truncating: a decimal fee has no exact double, so the
// product may land just below the whole number and a cast would lose one unit.
qint64 feeAtomic(const QString &coin, const QString &network)
{
    return std::llround(ZarnSendFlow::transferFee(coin, network) * kAtomicPerCoin);
}

} // namespace

ZarnSendFormController::ZarnSendFormController(ZarnHomeState &home, ZarnSendFlow &flow, QObject *parent)
    : QObject(parent), m_home(&home), m_flow(&flow)
{
    // Both sources feed the one signal, so a view needs a single connection to follow
    // reservations, form changes and rebuilt balances.
    connect(&flow, &ZarnSendFlow::changed, this, &ZarnSendFormController::changed);
    connect(&home, &ZarnHomeState::rebuilt, this, &ZarnSendFormController::changed);
}

QStringList ZarnSendFormController::coinSymbols()
{
    QStringList symbols;
    for (const Coin &c : builtInCoins())
        symbols << c.symbol;
    return symbols;
}

std::vector<std::pair<QString, QString>> ZarnSendFormController::networks()
{
    std::vector<std::pair<QString, QString>> rows;
    for (const char *symbol : {"ZARN", "BTC", "ETH", "BNB", "SOL", "USDT"}) {
        const QString network = QString::fromLatin1(symbol);
        rows.emplace_back(network, ZarnSendFlow::networkLabel(network));
    }
    return rows;
}

QString ZarnSendFormController::coin() const { return m_home ? m_home->selectedAssetSymbol() : QString(); }
QString ZarnSendFormController::network() const { return m_home ? m_home->selectedAssetChain() : QString(); }
QString ZarnSendFormController::recipient() const { return m_flow ? m_flow->form().recipientText : QString(); }
QString ZarnSendFormController::amount() const { return m_flow ? m_flow->form().amountText : QString(); }
bool ZarnSendFormController::recipientConfirmed() const { return m_flow && m_flow->form().recipientConfirmed; }
QString ZarnSendFormController::clipboardWarning() const { return m_flow ? m_flow->form().clipboardWarning : QString(); }

QString ZarnSendFormController::spendableText() const
{
    if (!m_flow)
        return {};
    const QString c = coin();
    const QString amount = shown(m_flow->formSpendable(), ZarnSendFlow::displayDecimals(c));
    // One name for what a send may spend, on every coin and on the approval; what the
    // chain holds beside it is the caption's to explain.
    return zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), QStringList{amount, c});
}

// The order of the cases matters: the vault sentence comes first, then silence when there is no
// local entry or it merely mirrors the chain, and only then the off-chain sentence. With 10 on
// chain and 3 in the vault while connected, the first applies. With 10 on chain, no vault and a
// local entry of 10, nothing is shown; a local entry of 12 differs by 2 and gets the last
// sentence.
std::optional<QString> ZarnSendFormController::localDemoCaption() const
{
    if (!m_home || coin() != QLatin1String("ZARN"))
        return std::nullopt;
    const double local = m_home->balances().value(QStringLiteral("ZARN"));
    const double vaulted = m_home->vaultHeld(QStringLiteral("ZARN"));
    const auto chain = m_home->onChainBalance();
    // The chain holds more than may be sent: the custody vault's part stays at the address.
    if (chain && vaulted > 0 && m_home->chainConnected())
        return zarnTrf(QStringLiteral("Zincirde {0} ZARN; kasadaki {1} ZARN gönderilemez."),
                       QStringList{zarnCoinNumber(*chain, QStringLiteral("ZARN")), zarnCoinNumber(vaulted, QStringLiteral("ZARN"))});
    if (!(local > 0))
        return std::nullopt;
    // The entry holds the chain's own figure once the chain was read: that is no record
    // beside it, and saying so twice would call the chain balance off-chain.
    if (chain && std::abs(*chain - vaulted - local) < 0.00005)
        return std::nullopt;
    return zarnTrf(QStringLiteral("Bu cihazın kayıtlarındaki ZARN: {0} (zincirde değil; gönderilemez)"),
                   QStringList(zarnCoinNumber(local, QStringLiteral("ZARN"))));
}

bool ZarnSendFormController::zeroFundingNoticeShown() const
{
    return m_flow && coin() == QLatin1String("ZARN") && !(m_flow->formSpendable() > 0);
}

bool ZarnSendFormController::usdtWarningShown() const { return coin() == QLatin1String("USDT"); }

bool ZarnSendFormController::networkMismatchShown() const { return network() != coin(); }

// An empty field is not an error, so an untouched form shows none. The check follows the selected
// network, not the coin, so the same text can change its verdict when the network changes.
std::optional<QString> ZarnSendFormController::recipientError() const
{
    const QString text = recipient();
    if (text.isEmpty())
        return std::nullopt;
    return DemoAddressValidator::validate(network(), text);
}

std::optional<QString> ZarnSendFormController::ownAddressNotice() const
{
    if (!m_flow || !m_flow->isOwnRecipient(recipient()))
        return std::nullopt;
    const QString c = coin();
    return zarnTrf(QStringLiteral("Bu sizin kendi adresiniz. Kendi hesabınıza gönderim yapılamaz; bakiyeniz {0} {1} olarak kalır."),
                   QStringList{shown(m_flow->formSpendable(), ZarnSendFlow::displayDecimals(c)), c});
}

// Zero and unreadable amounts both arrive as 0 and give no message here. With 5 available, 5
// passes and 5.1 is reported; a negative available figure is shown as 0.
std::optional<QString> ZarnSendFormController::amountError() const
{
    if (!m_flow)
        return std::nullopt;
    const double amount = parsedAmount();
    const double available = m_flow->formSpendable();
    if (!(amount > 0) || amount <= available)
        return std::nullopt;
    const QString c = coin();
    return zarnTrf(QStringLiteral("Bu tutar kullanılabilir bakiyeyi aşıyor ({0} {1})."),
                   QStringList{shown(std::max(0.0, available), ZarnSendFlow::displayDecimals(c)), c});
}

QString ZarnSendFormController::amountLabel() const
{
    return zarnTrf(QStringLiteral("Gönderilecek miktar ({0})"), QStringList(coin()));
}

// Text that the parser refuses gives 0, the same as a typed zero, so callers cannot tell the two
// apart. "1,5" becomes 150000000 units and then 1.5.
double ZarnSendFormController::parsedAmount() const
{
    const std::optional<qint64> atomic = ZarnSendFlow::parseAmountAtomic(amount());
    return atomic ? double(*atomic) / kAtomicPerCoin : 0;
}

QString ZarnSendFormController::feeText() const
{
    return exactFigure(feeAtomic(coin(), network())) + QLatin1Char(' ') + coin();
}

// Adds in whole units so that no floating-point error reaches the shown sum: 1.5 with a fee of
// 0.0001 is 150000000 + 10000, shown as 1.5001. Without a readable amount the total is 0, not the
// bare fee.
QString ZarnSendFormController::totalText() const
{
    const std::optional<qint64> typed = ZarnSendFlow::parseAmountAtomic(amount());
    const qint64 total = typed ? *typed + feeAtomic(coin(), network()) : 0;
    return exactFigure(total) + QLatin1Char(' ') + coin();
}

bool ZarnSendFormController::continueEnabled() const { return m_flow && !m_flow->sending() && m_flow->continueEnabled(); }

bool ZarnSendFormController::sending() const { return m_flow && m_flow->sending(); }
bool ZarnSendFormController::transferInFlight() const { return m_flow && m_flow->transferInFlight(); }

// An empty symbol chooses the current coin again, which puts its default asset back.
void ZarnSendFormController::chooseCoin(const QString &symbol)
{
    if (!m_flow)
        return;
    const QString chosen = symbol.isEmpty() ? coin() : symbol;
    try {
        m_flow->chooseWalletAsset(defaultAsset(chosen));
    } catch (const EngineFormatError &) {
        // Every built-in coin has a demo asset; an unknown symbol changes nothing.
    }
}

void ZarnSendFormController::chooseNetwork(const QString &network)
{
    if (m_flow)
        m_flow->chooseNetwork(network);
}

// The confirmation belongs to one exact text, so any edit withdraws it, and does so before
// changed() is emitted: no listener sees a new address still marked as confirmed. Setting the same
// text again keeps the confirmation and emits nothing, which also stops a view that writes back on
// changed() from looping.
void ZarnSendFormController::setRecipient(const QString &text)
{
    if (!m_flow || text == m_flow->form().recipientText)
        return;
    m_flow->form().recipientText = text;
    m_flow->form().recipientConfirmed = false;
    Q_EMIT changed();
}

// Keeps the text as typed, even when it does not parse; it is read as a number only when a figure
// is asked for.
void ZarnSendFormController::setAmount(const QString &text)
{
    if (!m_flow || text == m_flow->form().amountText)
        return;
    m_flow->form().amountText = text;
    Q_EMIT changed();
}

void ZarnSendFormController::setRecipientConfirmed(bool on)
{
    if (!m_flow || on == m_flow->form().recipientConfirmed)
        return;
    m_flow->form().recipientConfirmed = on;
    Q_EMIT changed();
}

void ZarnSendFormController::fillMax()
{
    if (!m_flow)
        return;
    m_flow->form().amountText = m_flow->maxAmountText();
    Q_EMIT changed();
}

void ZarnSendFormController::paste()
{
    if (m_flow)
        m_flow->startPaste();
}

QStringList ZarnSendFormController::recentRecipients() const
{
    return m_flow ? m_flow->form().recentTransferAddresses : QStringList();
}

void ZarnSendFormController::applyQrResult(const ZarnSendQrScanResult &result)
{
    if (!m_flow || !result.ok || result.address.isEmpty())
        return;
    m_flow->applyQrResult(result.address, result.amount);
}

// True means the send was started, not that it succeeded; the outcome comes later through the
// flow. continueEnabled() is false without a flow, so the pointer needs no check of its own below.
bool ZarnSendFormController::submit()
{
    if (!continueEnabled())
        return false;
    m_flow->startSend();
    return true;
}

// Gives each home one controller, created on first use and owned by the home as its parent. The
// search covers direct children only, so an object of the same name deeper in the tree is not
// picked up.
ZarnSendFormController &sendFormControllerFor(ZarnHomeState &home)
{
    const QString name = QStringLiteral("home-send-form-controller");
    if (auto *found = home.findChild<ZarnSendFormController *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *created = new ZarnSendFormController(home, sendFlowFor(home), &home);
    // The name is what the next call searches for; without it every call would add another
    // controller.
    created->setObjectName(name);
    return *created;
}

} // namespace zarn
