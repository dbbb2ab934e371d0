/*
 * Holds the swap form's pair, amount and slippage, compares demo routes for them and carries out a
 * swap in the home's balance map. Each side has a demo asset id and, optionally, a picked
 * catalogue coin that takes over the displayed symbol. Changes that affect a quote raise
 * m_revision along with changed(); purely visual ones emit the signal alone. executeDirectSwap()
 * validates the form, prices the fee in exact units, asks the user, has the security runtime
 * authorise the amount, and only then moves balances. Coroutines test their copy of m_alive after
 * waiting.
 */
#include "home/swap_controller.h"

#include "security/runtime/live_security_runtime.h"
#include "frame/l10n/zarn_tr.h"
#include "home/home_coin.h"
#include "home/home_state.h"
#include "markets/atomic_amount_guard.h"
#include "markets/dex_amm_engine.h"
#include "markets/engine_errors.h"
#include "markets/exact_integer.h"
#include "markets/smart_route_planner.h"
#include "security/token_risk_policy.h"

#include <cmath>

namespace zarn {

namespace {

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Amounts are counted in units of 1e-8, so 250000000 units are 2.5. A double holds whole numbers
// exactly up to about 9.0e15, so larger unit counts may be rounded here.
double unitsToDouble(const ExactInt &units) { return units.convert_to<double>() / 1e8; }

// Accepts a decimal comma: "1,5" becomes "1.5". Grouping is not understood: "1.234,5" becomes
// "1.234.5", which does not parse as a number.
QString normalisedAmountText(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

} // namespace

ZarnSwapController::ZarnSwapController(ZarnHomeState &home, QObject *parent) : QObject(parent), m_home(home) {}

// Tells a coroutine that is still waiting not to touch this object when it resumes.
ZarnSwapController::~ZarnSwapController() { *m_alive = false; }

double ZarnSwapController::demoPriceFor(const DemoAsset &asset) { return builtInCoin(asset.symbol).price; }

// Ids without a mapping pass through unchanged; applyPickedCoin() then finds out whether the
// result is a demo asset.
QString ZarnSwapController::demoAssetIdForCatalogueId(const QString &catalogueId)
{
    if (catalogueId == QLatin1String("bitcoin"))
        return QStringLiteral("bitcoin:native");
    if (catalogueId == QLatin1String("ethereum"))
        return QStringLiteral("eip155:1/native");
    if (catalogueId == QLatin1String("binancecoin"))
        return QStringLiteral("eip155:56/native");
    if (catalogueId == QLatin1String("solana"))
        return QStringLiteral("solana:mainnet/native");
    if (catalogueId == QLatin1String("tether"))
        return QStringLiteral("eip155:1/usdt");
    return catalogueId;
}

double ZarnSwapController::parse(const QString &text)
{
    bool ok = false;
    const double v = normalisedAmountText(text).toDouble(&ok);
    return ok ? v : 0;
}

const DemoAsset &ZarnSwapController::fromAsset() const { return assetById(m_fromAssetId); }
const DemoAsset &ZarnSwapController::toAsset() const { return assetById(m_toAssetId); }

QString ZarnSwapController::fromSymbol() const { return m_fromCoin ? m_fromCoin->symbol : fromAsset().symbol; }
QString ZarnSwapController::toSymbol() const { return m_toCoin ? m_toCoin->symbol : toAsset().symbol; }

void ZarnSwapController::setFromAssetId(const QString &id)
{
    (void)assetById(id);
    m_fromAssetId = id;
    // A catalogue coin left in place would still decide fromSymbol() and hide the new asset.
    m_fromCoin.reset();
    bump();
}

void ZarnSwapController::setToAssetId(const QString &id)
{
    (void)assetById(id);
    m_toAssetId = id;
    m_toCoin.reset();
    bump();
}

// Judges the demo assets alone and knows nothing of a picked catalogue coin, so callers have to
// check for one separately.
bool ZarnSwapController::pairAllowed() const { return ZarnPoolPolicy::isAllowed(fromAsset().symbol, toAsset().symbol); }

void ZarnSwapController::bump()
{
    // The setters reach this after storing their value, so listeners of changed() read the new
    // state and the new revision together.
    ++m_revision;
    Q_EMIT changed();
}

void ZarnSwapController::setAmount(const QString &text)
{
    m_amount = text;
    bump();
}

void ZarnSwapController::fillMax()
{
    // Cut to whole cents through the exact units: rounding up would fill more than
    // the balance, which the swap then refuses.
    const auto units = ZarnAtomicAmountGuard::safeDoubleToAtomicInt(m_home.balances().value(fromAsset().symbol));
    // One cent is 1000000 units and the division drops the rest: 12.34567891 is 1234567891 units,
    // hence 1234 cents. A balance that cannot be converted fills in zero.
    const qint64 cents = units.ok ? units.atomicValue / 1'000'000 : 0;
    // The remainder is padded to two digits, so 1205 cents read "12.05" and not "12.5".
    m_amount = QString::number(cents / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    bump();
}

void ZarnSwapController::turnDirection()
{
    // Ids and catalogue coins have to change sides together, or a coin would end up covering the
    // wrong asset.
    std::swap(m_fromAssetId, m_toAssetId);
    std::swap(m_fromCoin, m_toCoin);
    bump();
}

void ZarnSwapController::choosePresetSlippage(double pct)
{
    m_customSlippage = false;
    m_customSlippageError.reset();
    m_slippagePercent = pct;
    bump();
}

void ZarnSwapController::chooseCustomSlippage()
{
    m_customSlippage = true;
    m_customSlippageError.reset();
    // The field starts from the percentage in force. That value itself does not change until a
    // valid number is typed, so the revision stays as it is.
    m_customSlippageInput = fixed(m_slippagePercent, 1);
    Q_EMIT changed();
}

void ZarnSwapController::setCustomSlippageInput(const QString &text)
{
    m_customSlippageInput = text;
    bool ok = false;
    const double v = normalisedAmountText(text).toDouble(&ok);
    // The finite test is needed because NaN fails both comparisons and would otherwise be
    // accepted. 50 itself is allowed; 0 and 50.1 are not.
    if (!ok || !std::isfinite(v) || v <= 0 || v > 50) {
        m_customSlippageError = QStringLiteral("Geçersiz değer: %0,05 ile %50,0 arasında olmalıdır.");
    } else if (v < 0.05) {
        // Reached by positive values that are too small, such as 0.03.
        m_customSlippageError = QStringLiteral("En az %0,05 girilebilir.");
    } else {
        m_customSlippageError.reset();
        // Only valid input gets here. After a rejected one the last accepted percentage stays in
        // force for quotes and swaps while the error is shown.
        m_slippagePercent = v;
        ++m_revision;
    }
    Q_EMIT changed();
}

void ZarnSwapController::setAdvancedOpen(bool open)
{
    m_advancedOpen = open;
    Q_EMIT changed();
}

// The rate is in percent and falls back to 0.1 when the home has none for the router. Only the
// route comparison uses it; the direct swap takes its fee from the engine.
double ZarnSwapController::routerCommissionPct() const
{
    return m_home.commissionRates().value(QStringLiteral("router"), 0.1);
}

std::vector<DemoDexQuote> ZarnSwapController::dexQuotes() const
{
    const TokenRiskReport fromReport = TokenRiskPolicy::forDemoAsset(m_fromAssetId);
    const TokenRiskReport toReport = TokenRiskPolicy::forDemoAsset(m_toAssetId);
    // An empty list means the risk policy refused the pair, and no route is computed at all.
    if (!TokenRiskPolicy::routerAllows(catalogueCoinChosen(), fromReport, pairAllowed(), toReport))
        return {};
    const DemoAsset &from = fromAsset();
    const DemoAsset &to = toAsset();
    return DemoDexRouter::compare(from, to, demoPriceFor(from), parse(m_amount), routerCommissionPct(), m_slippagePercent,
                                  demoPriceFor(to));
}

void ZarnSwapController::applyPickedCoin(bool source, const MarketCoin &coin)
{
    // Catalogue and demo assets use different ids, so "bitcoin" has to become "bitcoin:native"
    // before it is looked for among the demo assets.
    const QString id = demoAssetIdForCatalogueId(coin.id);
    bool isDemo = false;
    for (const DemoAsset &a : demoAssets())
        isDemo = isDemo || a.id == id;
    QString &assetId = source ? m_fromAssetId : m_toAssetId;
    std::optional<MarketCoin> &side = source ? m_fromCoin : m_toCoin;
    if (isDemo) {
        assetId = id;
        side.reset();
    } else {
        // The asset id keeps its previous value under the coin, so fromAsset() and toAsset() still
        // have a demo asset to return.
        side = coin;
    }
    bump();
    m_home.rebuild();
}

QCoro::Task<void> ZarnSwapController::chooseDexAsset(bool source)
{
    // Without a picker installed there is nothing to open, and the call ends without a notice.
    if (!m_picker)
        co_return;
    const auto alive = m_alive;
    QStringList held = m_heldKeys ? m_heldKeys() : QStringList();
    auto picking = m_picker(held, source);
    const std::optional<MarketCoin> coin = co_await std::move(picking);
    // No coin means nothing was chosen; the side then stays as it was.
    if (!*alive || !coin)
        co_return;
    applyPickedCoin(source, *coin);
}

QCoro::Task<void> ZarnSwapController::executeDirectSwap()
{
    const auto alive = m_alive;
    if (catalogueCoinChosen()) {
        m_home.notify(QStringLiteral("Katalog varlıklarında takas kapalıdır."));
        co_return;
    }
    // Copies, not references to the current choice: the pair may be changed in the form while the
    // question is open, and the swap must settle the one that was confirmed.
    const DemoAsset from = fromAsset();
    const DemoAsset to = toAsset();
    if (from.symbol == to.symbol) {
        m_home.notify(QStringLiteral("Takas için iki farklı varlık seçin."));
        co_return;
    }
    // The screen says these pools are closed; the swap keeps to that.
    if (!pairAllowed()) {
        m_home.notify(QStringLiteral("ZARN için yalnızca BTC ve USDT havuzları desteklenir. Desteklenmeyen çiftler kapalıdır."));
        co_return;
    }
    // The typed text read exactly; the same text goes to the authorisation.
    const QString amountText = normalisedAmountText(m_amount);
    const ZarnAtomicAmountResult parsed = ZarnAtomicAmountGuard::parseDecimalToAtomicInt(amountText);
    if (!parsed.ok || parsed.atomicValue <= 0) {
        m_home.notify(QStringLiteral("Takas için sıfırdan büyük bir miktar girin."));
        co_return;
    }
    // Taken from the exact units rather than parsed again, so the balance check and the debit use
    // the same number.
    const double amount = unitsToDouble(ExactInt(parsed.atomicValue));
    if (amount > m_home.balances().value(from.symbol)) {
        m_home.notify(QStringLiteral("Yetersiz ") + from.symbol + QStringLiteral(" bakiyesi."));
        co_return;
    }
    const double value = amount * demoPriceFor(from);
    // The small tolerance lets a value of 10 through when floating-point multiplication leaves it
    // a hair below.
    if (value + 0.000000001 < 10) {
        m_home.notify(QStringLiteral("Minimum takas tutarı 10 USDT olmalıdır."));
        co_return;
    }
    const double toPrice = demoPriceFor(to);
    const double grossTarget = toPrice > 0 ? value / toPrice : 0;
    // The gross is in the target asset: a value of 10 USDT at a target price of 4 is 2.5, or
    // 250000000 units.
    const qint64 grossUnits = std::llround(grossTarget * 1e8);
    ExactInt feeUnits;
    ExactInt principalUnits;
    try {
        const auto quote = ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(grossUnits);
        feeUnits = exactFromJson(quote.at("fee")).value_or(ExactInt(0));
        principalUnits = exactFromJson(quote.at("principal")).value_or(ExactInt(0));
    } catch (const std::exception &e) {
        m_home.notify(describeEngineError(e));
        co_return;
    }
    // Fee and principal are both in the target asset, and the principal is what gets credited. The
    // minimum in the question takes the slippage off it: 200 at 0.5 percent reads 199.
    const double fee = unitsToDouble(feeUnits);
    const double received = unitsToDouble(principalUnits);

    // One Turkish text, which the home's question translates whole.
    const QString message = zarnFill(QStringLiteral("Verilecek: {0} {1}\nAlınacak (tahmini): {2} {3}\nMinimum alınacak: {4} {3}\n"
                                           "Takas komisyonu: %0,08 ({5} {3})\nLikidite ekleme: %0 · Likidite çıkarma: %0\n"
                                           "Rota: {1} → {3}\nTestnet takasıdır; gerçek fon kullanılmaz."),
                                     {fixed(amount, 4), from.symbol, fixed(received, 4), to.symbol,
                                      fixed(received * (1 - m_slippagePercent / 100), 4), fixed(fee, 4)});
    auto asking = m_home.confirm(QStringLiteral("Takas Onayı · Testnet"), message);
    const bool approved = co_await std::move(asking);
    if (!*alive || !approved)
        co_return;

    // Comes after the user's consent and before any balance moves, so a refusal shows its message
    // and leaves the balances alone.
    const ZarnV24PricedAndAuthorizedTx auth =
        ZarnV24LiveSecurityRuntime::shared().authorizeAndPriceTransaction(amountText, from.symbol, value, true);
    if (!auth.authorized) {
        m_home.notify(auth.message);
        co_return;
    }
    ZarnBalanceMap &balances = m_home.balances();
    // Checked again because the balance may have changed during the question. Nothing waits
    // between this test and the two writes below.
    if (amount > balances.value(from.symbol)) {
        m_home.notify(QStringLiteral("Bakiye değişti; lütfen tekrar deneyin."));
        co_return;
    }
    // The symbols are known to differ from the check at the top, so the debit and the credit touch
    // separate entries.
    balances.set(from.symbol, balances.value(from.symbol) - amount);
    balances.set(to.symbol, balances.value(to.symbol) + received);
    const QString line = QStringLiteral("TAKAS · ") + fixed(amount, 4) + QLatin1Char(' ') + from.symbol + QStringLiteral(" → ")
                         + fixed(received, 4) + QLatin1Char(' ') + to.symbol;
    m_home.prependHistoryLine(line);
    // The record carries the received amount and the fee, both in the target asset, to match the
    // symbol it is filed under.
    m_home.record(QStringLiteral("Takas"), to.symbol, QStringLiteral("ZARN X Testnet"), line, received, fee);
    m_amount.clear();
    bump();
    m_home.rebuild();
    m_home.notify(zarnFill(QStringLiteral("{0} {1} → {2} {3} testnet takası tamamlandı."), {fixed(amount, 4), from.symbol, fixed(received, 4), to.symbol}));
}

ZarnSwapController &swapControllerFor(ZarnHomeState &home)
{
    const QString name = QStringLiteral("home-swap-controller");
    // Looks for the named child among the home's direct children, so repeated calls share one form
    // and its state. The home owns it as parent.
    if (auto *found = home.findChild<ZarnSwapController *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *created = new ZarnSwapController(home, &home);
    created->setObjectName(name);
    return *created;
}

} // namespace zarn
