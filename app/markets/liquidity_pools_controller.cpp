/*
 * Drives the liquidity pool screen on in-memory pool records and a balance map. Each action
 * follows one path: a quote is computed from the typed input, refused input ends it early, the
 * user is asked to confirm, and only then are records changed, the activity and notice callbacks
 * called and changed() emitted. The confirmation suspends the coroutine, so state may move
 * meanwhile and the controller itself may be destroyed; a shared alive flag is checked on
 * resumption before any member is used. Pools are addressed by their index in the records, which
 * visiblePools supplies.
 */
#include "markets/liquidity_pools_controller.h"

#include "frame/l10n/number_format.h"
#include "frame/l10n/search_fold.h"
#include "frame/l10n/zarn_tr.h"
#include "markets/dex_amm_engine.h"
#include "markets/pool_pair_eligibility.h"

#include <cmath>

namespace zarn {
namespace {

const QString kZarnTestnet = QStringLiteral("ZARN Testnet (zarn-testnet-lab-1)");
const QString kPoolsNetwork = QStringLiteral("ZARN Havuzları");

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Infinity passes here, unlike in finitePositive; addLiquidity then stops it at the balance
// comparison when the balance is finite.
bool positive(double v) { return !std::isnan(v) && v > 0; }
// A pool's reserves are real amounts: an infinite one would be stored and shown.
bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// Pools used when the registry offers none; the user owns no LP in either.
std::vector<ZarnUserPoolRecord> fallbackPools()
{
    std::vector<ZarnUserPoolRecord> out;
    out.push_back({QStringLiteral("ZARN-USDT"), QStringLiteral("ZARN"), QStringLiteral("USDT"), 1'000'000, 1'000'000, 1'000'000, 0});
    out.push_back({QStringLiteral("ZARN-BTC"), QStringLiteral("ZARN"), QStringLiteral("BTC"), 1'000'000, 14.2857, 100'000, 0});
    return out;
}

QString addMessage(const ZarnUserPoolRecord &r, const ZarnAddLiquidityQuote &q)
{
    return zarnTrf(QStringLiteral("{0} {1} + {2} {3} havuza eklenecek.\nLP ekleme ücreti: 0 · Testnet işlemi."),
                   {fixed(q.amountA, 2), r.tokenA, fixed(q.amountB, 4), r.tokenB});
}

QString removeMessage(const ZarnUserPoolRecord &r, const ZarnRemoveLiquidityQuote &q)
{
    return zarnTrf(QStringLiteral("{0} {1} + {2} {3} cüzdanınıza dönecek.\nLP çıkarma ücreti: 0"),
                   {fixed(q.outA, 2), r.tokenA, fixed(q.outB, 4), r.tokenB});
}

QString createMessage(const ZarnUniversalCoin &first, const ZarnUniversalCoin &second, const ZarnPoolCreationQuote &q)
{
    // A catalogue coin's network name is kept in Turkish.
    return zarnTrf(QStringLiteral("{0} havuzu oluşturulacak.\n1. Varlık: {1} ({2})\n2. Varlık: {3} ({4})\n"
                                  "Başlangıç rezervleri: {5} {1} + {6} {3}\nOran: {7}\n"
                                  "LP ekleme ücreti: 0 · Minimum LP kilidi: 1000\nSabit takas komisyonu: %0,08 (Değiştirilemez)."),
                   {q.pairId, first.symbol, zarnTr(first.selectedNetwork), second.symbol, zarnTr(second.selectedNetwork),
                    fixed(q.a, 2), fixed(q.b, 4), q.ratioText});
}

} // namespace

// Copies the registry's pools into the records the first time only, so later calls cannot
// overwrite changes made by adding, removing or creating.
void ZarnLiquidityPoolRecords::seedOnce(const ZarnPreviewPoolRegistry &registry)
{
    if (m_seeded)
        return;
    m_seeded = true;
    for (const auto &pool : registry.values()) {
        const double a = pool.reserveA();
        const double b = pool.reserveB();
        // Total liquidity starts as the mean of the two reserves, so 1000 and 3000 give 2000;
        // createPool uses the geometric mean instead. The user's LP starts at 0.
        m_pools.push_back({pool.poolId(), pool.tokenA(), pool.tokenB(), a, b, (a + b) / 2, 0});
    }
    if (m_pools.empty())
        m_pools = fallbackPools();
}

ZarnLiquidityPoolsController::ZarnLiquidityPoolsController(ZarnBalanceMap &balances, ZarnLiquidityPoolRecords &records,
                                                           Confirm confirm, Notify notify, Activity onActivity,
                                                           QObject *parent)
    : QObject(parent), m_balances(balances), m_records(records), m_confirm(std::move(confirm)),
      m_notify(std::move(notify)), m_onActivity(std::move(onActivity))
{
    // Records that were already seeded are taken as they stand, which lets them carry earlier
    // changes into a new controller.
    if (!m_records.seeded())
        m_records.seedOnce(ZarnDexAmmEngine412::shared().pools());
}

// Coroutines still waiting for a confirmation hold their own copy of this pointer and read the
// false value when they resume.
ZarnLiquidityPoolsController::~ZarnLiquidityPoolsController() { *m_alive = false; }

// Accepts a comma as the decimal separator, so "12,5" gives 12.5. With grouping, "1.234,5" turns
// into "1.234.5", which does not parse and gives 0. Negative numbers are returned as they are;
// callers reject them.
double ZarnLiquidityPoolsController::parseAmount(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok)
        return v;
    // A number too large for a double fails the conversion but yields infinity. Keeping it lets
    // the callers' checks see an excessive amount instead of a zero.
    return std::isinf(v) ? v : 0.0;
}

// Knows two coins only: any symbol other than ZARN, in whatever case, yields the USDT entry.
ZarnUniversalCoin ZarnLiquidityPoolsController::defaultCoin(const QString &symbol)
{
    ZarnUniversalCoin c;
    c.logoUrl = QString();
    c.selectedNetwork = kZarnTestnet;
    c.alreadyAdded = true;
    c.tradeableOnTestnet = true;
    c.source = QStringLiteral("Çekirdek Kayıt");
    if (symbol.toUpper() == QStringLiteral("ZARN")) {
        c.id = QStringLiteral("zarn:native");
        c.symbol = QStringLiteral("ZARN");
        c.name = QStringLiteral("ZARN");
        c.networks << kZarnTestnet;
    } else {
        c.id = QStringLiteral("core:usdt");
        c.symbol = QStringLiteral("USDT");
        c.name = QStringLiteral("Tether USD");
        c.networks << kZarnTestnet << QStringLiteral("Ethereum (ERC-20)") << QStringLiteral("BNB Smart Chain (BEP-20)")
                   << QStringLiteral("Solana (SPL)") << QStringLiteral("TRON (TRC-20)");
    }
    return c;
}

// An empty pool gives 0 instead of a division by zero. As an example, 250 LP out of 1000 is 25
// percent.
double ZarnLiquidityPoolsController::sharePercent(const ZarnUserPoolRecord &r)
{
    return r.totalLiquidity > 0 ? r.userLp / r.totalLiquidity * 100 : 0;
}

// Returns indices into the records, not copies, and the other methods take these as their index
// argument. They stay valid while pools are only appended.
std::vector<int> ZarnLiquidityPoolsController::visiblePools(const QString &search, bool showMyPools) const
{
    const QString q = zarnSearchFold(search.trimmed());
    std::vector<int> out;
    const auto &pools = m_records.pools();
    for (int i = 0; i < int(pools.size()); ++i) {
        const auto &r = pools[size_t(i)];
        // Written as a negated comparison so that a NaN holding is hidden as well.
        if (showMyPools && !(r.userLp > 0))
            continue;
        if (!q.isEmpty() && !zarnSearchContains(r.poolId, q) && !zarnSearchContains(r.tokenA, q) && !zarnSearchContains(r.tokenB, q))
            continue;
        out.push_back(i);
    }
    return out;
}

// Units of token B per unit of token A at the current reserves, for example 2000 B against 1000 A
// gives 2. Without a reserve of A the ratio falls back to 1. An index out of range throws, because
// at() is used.
double ZarnLiquidityPoolsController::addRatio(int index) const
{
    const auto &r = m_records.pools().at(size_t(index));
    return r.reserveA > 0 ? r.reserveB / r.reserveA : 1.0;
}

// The ratio comes from the caller, so amount B follows the value passed in rather than the
// reserves at this moment. Balances are captured for display and for the first check in
// addLiquidity.
ZarnAddLiquidityQuote ZarnLiquidityPoolsController::quoteAdd(int index, const QString &amountText, double ratio) const
{
    const auto &r = m_records.pools().at(size_t(index));
    ZarnAddLiquidityQuote q;
    q.amountA = parseAmount(amountText);
    q.amountB = q.amountA * ratio;
    q.balanceA = m_balances.value(r.tokenA, 0);
    q.balanceB = m_balances.value(r.tokenB, 0);
    return q;
}

// Returns true only after the records and balances have been changed; a refusal, a declined
// question or a destroyed controller gives false.
QCoro::Task<bool> ZarnLiquidityPoolsController::addLiquidity(int index, QString amountText, double ratio)
{
    const ZarnAddLiquidityQuote q = quoteAdd(index, amountText, ratio);
    if (!positive(q.amountA) || !positive(q.amountB)) {
        m_notify(zarnTr(QStringLiteral("Geçerli bir miktar girin.")));
        co_return false;
    }
    if (q.amountA > q.balanceA || q.amountB > q.balanceB) {
        m_notify(zarnTr(QStringLiteral("Yetersiz testnet bakiyesi.")));
        co_return false;
    }
    // A copy rather than a reference, because the pool vector may reallocate while the question is
    // open.
    const ZarnUserPoolRecord before = m_records.pools().at(size_t(index));
    const QString title = zarnTrf(QStringLiteral("Likidite Ekle · {0}"), {before.poolId});
    const QString message = addMessage(before, q);
    // Held by the coroutine itself, so the flag can still be read after the controller is gone.
    const std::shared_ptr<bool> alive = m_alive;
    auto asked = m_confirm(title, message);
    const bool yes = co_await std::move(asked);
    // Must precede every use of a member below, since after destruction even m_notify would be
    // invalid.
    if (!yes || !*alive)
        co_return false;

    // The home's pull may have replaced the balances while the question was open.
    const double balanceA = m_balances.value(before.tokenA, 0);
    const double balanceB = m_balances.value(before.tokenB, 0);
    if (q.amountA > balanceA || q.amountB > balanceB) {
        m_notify(zarnTr(QStringLiteral("Yetersiz testnet bakiyesi.")));
        co_return false;
    }
    // Looked up again after the wait; a reference taken earlier could dangle.
    auto &r = m_records.pools().at(size_t(index));
    // LP is minted in proportion to the share of reserve A being added, so it has to be computed
    // before the reserves grow. Adding 1000 to a reserve of 1,000,000 with 100,000 total liquidity
    // mints 1000 / 1,000,000 * 100,000 = 100. A pool without reserve A mints one LP per unit of A.
    const double minted = r.reserveA > 0 ? q.amountA / r.reserveA * r.totalLiquidity : q.amountA;
    r.reserveA += q.amountA;
    r.reserveB += q.amountB;
    r.totalLiquidity += minted;
    r.userLp += minted;
    // Subtracts from the balances re-read after the confirmation, not from those in the quote, so
    // a refresh in between is not undone.
    m_balances.set(r.tokenA, balanceA - q.amountA);
    m_balances.set(r.tokenB, balanceB - q.amountB);
    // Texts are copied out before the callbacks run, so they do not depend on the reference into
    // the vector.
    const QString poolId = r.poolId;
    const QString tokenA = r.tokenA;
    m_onActivity(QStringLiteral("Likidite Ekle"), tokenA, kPoolsNetwork, poolId + QStringLiteral(" havuzuna likidite eklendi"),
                 q.amountA);
    m_notify(zarnTrf(QStringLiteral("{0} havuzuna likidite eklendi."), {poolId}));
    emit changed();
    co_return true;
}

// The percentage applies to the user's own LP, not to the whole pool. With 200 LP of 1000 in
// total, 50 percent burns 100 LP, a tenth of the pool, and a reserve of 5000 A pays out 500 A. A
// pool without liquidity pays out nothing.
ZarnRemoveLiquidityQuote ZarnLiquidityPoolsController::quoteRemove(int index, double percentage) const
{
    const auto &r = m_records.pools().at(size_t(index));
    ZarnRemoveLiquidityQuote q;
    q.lp = r.userLp * percentage / 100;
    if (r.totalLiquidity > 0) {
        q.outA = r.reserveA * (q.lp / r.totalLiquidity);
        q.outB = (q.lp / r.totalLiquidity) * r.reserveB;
    }
    return q;
}

QCoro::Task<bool> ZarnLiquidityPoolsController::removeLiquidity(int index, double percentage)
{
    const ZarnRemoveLiquidityQuote q = quoteRemove(index, percentage);
    const ZarnUserPoolRecord before = m_records.pools().at(size_t(index));
    // Without any LP there is nothing to withdraw, so it ends before asking and without a notice.
    if (!(before.userLp > 0))
        co_return false;
    const QString title = zarnTrf(QStringLiteral("Likidite Çıkar · {0}"), {before.poolId});
    const QString message = removeMessage(before, q);
    const std::shared_ptr<bool> alive = m_alive;
    auto asked = m_confirm(title, message);
    const bool yes = co_await std::move(asked);
    if (!yes || !*alive)
        co_return false;
    auto &r = m_records.pools().at(size_t(index));
    r.reserveA -= q.outA;
    r.reserveB -= q.outB;
    r.totalLiquidity -= q.lp;
    r.userLp -= q.lp;
    // Adds to the balance as it is now, after the wait, so changes made while the question was
    // open are kept.
    m_balances.set(r.tokenA, m_balances.value(r.tokenA, 0) + q.outA);
    m_balances.set(r.tokenB, m_balances.value(r.tokenB, 0) + q.outB);
    const QString poolId = r.poolId;
    const QString tokenA = r.tokenA;
    m_onActivity(QStringLiteral("Likidite Çıkar"), tokenA, kPoolsNetwork,
                 poolId + QStringLiteral(" havuzundan likidite çıkarıldı"), q.outA);
    m_notify(zarnTrf(QStringLiteral("{0} havuzundan likidite çıkarıldı."), {poolId}));
    emit changed();
    co_return true;
}

// Upper-case symbols in a fixed order: first tokens of all pools, then second tokens, then the
// balance map. Repeated symbols are not removed.
QStringList ZarnLiquidityPoolsController::heldSymbols() const
{
    QStringList out;
    for (const auto &r : m_records.pools())
        out << r.tokenA.toUpper();
    for (const auto &r : m_records.pools())
        out << r.tokenB.toUpper();
    for (const auto &s : m_balances.symbols())
        out << s.toUpper();
    return out;
}

// Offers 1500, or everything held if that is less; nothing held gives an empty text.
QString ZarnLiquidityPoolsController::suggestedCreateAmount(const QString &symbol) const
{
    constexpr double kOffered = 1500;
    const double held = m_balances.value(symbol, 0);
    if (!(held > 0))
        return {};
    if (held >= kOffered)
        return QString::number(kOffered, 'f', 0);
    const int places = number_text::coinDecimals(symbol);
    const double scale = std::pow(10.0, places);
    // Rounds down, never to nearest, so the suggestion does not exceed the holding by rounding.
    // With 4 places, 12.34567 is scaled to 123456.7, floored to 123456 and shown as 12.3456.
    QString text = QString::number(std::floor(held * scale) / scale, 'f', places);
    // Zeros are trimmed only after a decimal point; otherwise a whole "100" would shrink to "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A holding smaller than the last shown place floors to zero, and an empty text is offered
    // instead.
    return text == QLatin1String("0") ? QString() : text;
}

// Computes everything the creation form shows, without changing state. Invalid amounts do not
// close the quote: they clear ratioValid and zero the LP figures, while closed reports only that
// the pair itself is refused.
ZarnPoolCreationQuote ZarnLiquidityPoolsController::quoteCreate(const ZarnUniversalCoin &first,
                                                                const ZarnUniversalCoin &second, const QString &aText,
                                                                const QString &bText) const
{
    ZarnPoolCreationQuote q;
    const ZarnPoolPairEligibility eligibility = ZarnPoolPairEligibility::evaluate(first, second);
    q.a = parseAmount(aText);
    q.b = parseAmount(bText);
    q.balanceA = m_balances.value(first.symbol, 0);
    q.balanceB = m_balances.value(second.symbol, 0);
    const bool both = finitePositive(q.a) && finitePositive(q.b);
    q.ratioValid = both;
    q.ratioText = both ? QStringLiteral("1 ") + first.symbol + QStringLiteral(" = ") + fixed(q.b / q.a, 6)
                + QStringLiteral(" ") + second.symbol
                       : QStringLiteral("Geçerli miktar girin");
    // The geometric mean does not depend on which coin is first. Amounts 4000 and 1000 give the
    // square root of 4,000,000, which is 2000, and an estimated share of 1000 after the locked
    // 1000; at 1000 or below the share is 0.
    q.initialLp = both ? std::sqrt(q.a * q.b) : 0;
    q.estimatedShare = q.initialLp > 1000 ? q.initialLp - 1000 : 0;
    q.pairId = first.symbol + QStringLiteral("-") + second.symbol;
    for (const auto &r : m_records.pools()) {
        // A pair counts as existing in either order, so A-B also blocks B-A. The comparison is
        // case-sensitive.
        if ((r.tokenA == first.symbol && r.tokenB == second.symbol) || (r.tokenA == second.symbol && r.tokenB == first.symbol)) {
            q.exists = true;
            break;
        }
    }
    q.closed = !eligibility.eligible || q.exists;
    // An existing pool takes precedence over the eligibility message when both apply.
    if (q.exists)
        q.warning = QStringLiteral("Bu varlık çifti (") + q.pairId + QStringLiteral(") için zaten aktif bir havuz mevcut.");
    else if (q.closed)
        q.warning = eligibility.message;
    return q;
}

// The coins and texts are taken by value, so the coroutine owns them across the confirmation.
QCoro::Task<bool> ZarnLiquidityPoolsController::createPool(ZarnUniversalCoin first, ZarnUniversalCoin second,
                                                           QString aText, QString bText)
{
    const ZarnPoolCreationQuote q = quoteCreate(first, second, aText, bText);
    // A closed pair ends silently here, as its reason is already in the quote's warning; only bad
    // amounts raise a notice.
    if (q.closed)
        co_return false;
    if (!finitePositive(q.a) || !finitePositive(q.b)) {
        m_notify(zarnTr(QStringLiteral("Geçerli başlangıç miktarları girin.")));
        co_return false;
    }
    const QString title = zarnTr(QStringLiteral("Havuz Oluştur · Testnet"));
    const QString message = createMessage(first, second, q);
    const std::shared_ptr<bool> alive = m_alive;
    auto asked = m_confirm(title, message);
    const bool yes = co_await std::move(asked);
    if (!yes || !*alive)
        co_return false;
    // Nothing was paid in, so the user owns no LP: a removal can then pay out nothing.
    // The whole √(a·b) is the pool's liquidity, of which 1000 stay locked.
    ZarnUserPoolRecord record;
    record.poolId = q.pairId;
    record.tokenA = first.symbol;
    record.tokenB = second.symbol;
    record.reserveA = q.a;
    record.reserveB = q.b;
    record.totalLiquidity = q.initialLp;
    record.userLp = 0;
    // Appending keeps the indices of the earlier pools unchanged, but may move the elements, so
    // references into the vector must not be held across this.
    m_records.pools().push_back(record);
    m_onActivity(QStringLiteral("Havuz Oluşturma"), first.symbol, first.selectedNetwork,
                 q.pairId + QStringLiteral(" havuzu oluşturuldu (Minimum 1000 LP kilitli)"), q.a);
    m_notify(zarnTrf(QStringLiteral("{0} havuzu testnet üzerinde eklendi."), {q.pairId}));
    emit changed();
    co_return true;
}

} // namespace zarn
