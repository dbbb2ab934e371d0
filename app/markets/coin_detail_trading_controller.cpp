/*
 * Holds what the coin detail page shows and signals changed whenever that state moves. Choosing a
 * pair or timeframe starts a candle load, whose answer counts only if it is still the newest. A
 * trade press is priced by quote, checked against the balances, then passed through the session
 * check and the user's approval. Both coroutines can outlast the controller, so they test a shared
 * flag after each wait before touching a member.
 */
#include "markets/coin_detail_trading_controller.h"

#include "markets/dex_amm_engine.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/decimal_text.h"
#include "frame/seams/balance_map.h"

#include <cmath>
#include <limits>

namespace zarn {

namespace {

std::vector<ZarnTimeframe> buildTimeframes()
{
    std::vector<ZarnTimeframe> t;
    // The Turkish chip, and the whole name every language translates ("1s" is an hour
    // in Turkish, "1h" a week: outside Turkish the chips show the codes traders use).
    t.push_back({QStringLiteral("1m"), QStringLiteral("1dk"), QStringLiteral("1 dakika")});
    t.push_back({QStringLiteral("5m"), QStringLiteral("5dk"), QStringLiteral("5 dakika")});
    t.push_back({QStringLiteral("15m"), QStringLiteral("15dk"), QStringLiteral("15 dakika")});
    t.push_back({QStringLiteral("30m"), QStringLiteral("30dk"), QStringLiteral("30 dakika")});
    t.push_back({QStringLiteral("1h"), QStringLiteral("1s"), QStringLiteral("1 saat")});
    t.push_back({QStringLiteral("4h"), QStringLiteral("4s"), QStringLiteral("4 saat")});
    t.push_back({QStringLiteral("1d"), QStringLiteral("1g"), QStringLiteral("1 gün")});
    t.push_back({QStringLiteral("1w"), QStringLiteral("1h"), QStringLiteral("1 hafta")});
    t.push_back({QStringLiteral("1M"), QStringLiteral("1ay"), QStringLiteral("1 ay")});
    return t;
}

// The account is taken by value, so the coroutine keeps its own copy while it waits.
QCoro::Task<ZarnSingleDeviceSessionCheckResult> guardCheck(QString account)
{
    auto checking = ZarnSingleDeviceSessionGuard::shared().requireActiveSessionFailClosed(ZarnSingleDeviceAction::dexTrade,
                                                                                          account);
    co_return co_await std::move(checking);
}

QString fixed4(double v) { return QString::number(v, 'f', 4); }

// The five lines of the approval question, one Turkish text the home's question
// translates whole.
QString confirmText(bool buying, const ZarnTradeQuote &q, const QString &base, const QString &quoteSym)
{
    const QString text = buying ? QString::fromUtf8("AL: {0} {1}\nTutar: {2} {3}\nAlım komisyonu: %0,08 ({4} {3})\n"
                                                    "Komisyon oranı protokol sabitidir; kimse değiştiremez.\n"
                                                    "Testnet işlemidir; gerçek fon kullanılmaz.")
                                : QString::fromUtf8("SAT: {0} {1}\nTutar: {2} {3}\nSatım komisyonu: %0,08 ({4} {3})\n"
                                                    "Komisyon oranı protokol sabitidir; kimse değiştiremez.\n"
                                                    "Testnet işlemidir; gerçek fon kullanılmaz.");
    // The arguments fill {0} to {4} in order; {3}, the quote symbol, appears twice in each text.
    return zarnFill(text, {fixed4(q.quantity), base, fixed4(q.amount), quoteSym, fixed4(q.fee)});
}

} // namespace

const std::vector<ZarnTimeframe> &zarnTimeframes()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const std::vector<ZarnTimeframe> t = buildTimeframes();
    return t;
}

QString ZarnCoinDetailTradingController::loadingMessage()
{
    return QString::fromUtf8("OHLCV verisi yükleniyor... Sahte mum, fiyat veya hacim üretilmez.");
}

ZarnCoinDetailTradingController::ZarnCoinDetailTradingController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_pair(m_options.pair), m_isFavorite(m_options.isFavorite),
      m_message(loadingMessage())
{
    // Callers may leave the service and the session check empty; both are filled here, so later
    // code calls them without a null test.
    if (!m_options.ohlcvService)
        m_options.ohlcvService = std::make_shared<ZarnOhlcvService>();
    if (!m_options.sessionCheck) {
        // The lambda captures a copy of the account rather than this, so it can still run when the
        // controller is gone.
        const QString account = m_options.accountId;
        m_options.sessionCheck = [account] { return guardCheck(account); };
    }
}

// Waiting coroutines hold their own reference to this flag, so it can still be read after the
// members are destroyed.
ZarnCoinDetailTradingController::~ZarnCoinDetailTradingController() { *m_alive = false; }

QString ZarnCoinDetailTradingController::baseSymbol() const
{
    const int slash = m_pair.indexOf(QLatin1Char('/'));
    return slash < 0 ? m_pair : m_pair.left(slash);
}

QString ZarnCoinDetailTradingController::quoteSymbol() const
{
    // "BTC/USDT" splits into BTC and USDT. A pair without a slash is taken whole as the base
    // symbol, and the quote symbol falls back to USDT.
    const int slash = m_pair.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("USDT") : m_pair.mid(slash + 1);
}

QStringList ZarnCoinDetailTradingController::pairItems() const
{
    if (m_options.pairs.contains(m_pair))
        return m_options.pairs;
    // A shown pair that is not in the list is put in front of it, so a selector can always display
    // the current choice.
    return QStringList{m_pair} + m_options.pairs;
}

void ZarnCoinDetailTradingController::setIndicator(const QString &label, bool on)
{
    // The labels are matched as Turkish source text, so a translated label would match nothing. An
    // unknown label leaves every switch as it was, yet changed is still emitted.
    if (label == QLatin1String("MA"))
        showMa = on;
    else if (label == QLatin1String("EMA"))
        showEma = on;
    else if (label == QLatin1String("RSI"))
        showRsi = on;
    else if (label == QLatin1String("MACD"))
        showMacd = on;
    else if (label == QString::fromUtf8("Bollinger Bantları"))
        showBollinger = on;
    else if (label == QLatin1String("Hacim"))
        showVolume = on;
    Q_EMIT changed();
}

void ZarnCoinDetailTradingController::reload()
{
    // Finished loads are dropped so the list does not grow with every tap.
    std::erase_if(m_loads, [](const QCoro::Task<void> &t) { return t.isReady(); });
    m_loads.push_back(loadOhlcv());
}

QCoro::Task<void> ZarnCoinDetailTradingController::loadOhlcv()
{
    if (m_closed)
        co_return;
    // Each load takes a number and counts only while it holds the latest. If the pair changes
    // during load 1, load 2 raises the generation to 2; the answer to load 1 is then dropped, and
    // loading stays true until load 2 ends.
    const quint64 mine = ++m_generation;
    // Copied into the coroutine before the wait, because the controller may be destroyed
    // meanwhile. After the wait the flag has to be tested first: m_closed and m_generation are
    // members and may no longer exist.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<const ZarnOhlcvService> service = m_options.ohlcvService;
    m_loading = true;
    Q_EMIT changed();
    auto fetching = service->fetchOhlcv(m_pair, m_timeframe);
    ZarnOhlcvFetchResult result = co_await std::move(fetching);
    // Gone, closed, or overtaken by a newer pair or timeframe: nothing changes.
    if (!*alive || m_closed || mine != m_generation)
        co_return;
    m_loading = false;
    m_candles = std::move(result.candles);
    m_stats = result.stats;
    m_message = result.message;
    Q_EMIT changed();
}

void ZarnCoinDetailTradingController::selectPair(const QString &pair)
{
    // Choosing the shown pair again does nothing, whereas selectTimeframe reloads even for the
    // same code.
    if (pair == m_pair)
        return;
    m_pair = pair;
    // Emitted before the load starts, so listeners see the new pair while the old candles are
    // still held.
    Q_EMIT changed();
    reload();
}

void ZarnCoinDetailTradingController::selectTimeframe(const QString &code)
{
    m_timeframe = code;
    Q_EMIT changed();
    reload();
}

void ZarnCoinDetailTradingController::toggleFavorite()
{
    m_isFavorite = !m_isFavorite;
    // The switch is flipped and announced before the callback runs; the callback gets the pair but
    // not the new state.
    Q_EMIT changed();
    if (m_options.onToggleFavorite)
        m_options.onToggleFavorite(m_pair);
}

// A running load or trade is not cancelled. It finds the flag after its wait and ends without
// changing anything, and a load started later returns at once.
void ZarnCoinDetailTradingController::close() { m_closed = true; }

QString ZarnCoinDetailTradingController::fmtNum(std::optional<double> value, int decimals)
{
    // Missing, NaN and infinite values all show as a dash. From 1000 on two decimals replace the
    // requested count: 1234.567 gives "1234.57", while 0.5 gives "0.5000" by default.
    if (!value || !std::isfinite(*value))
        return QString::fromUtf8("—");
    return QString::number(*value, 'f', *value >= 1000 ? 2 : decimals);
}

QString ZarnCoinDetailTradingController::priceText() const
{
    if (!m_stats.lastPrice)
        return QString::fromUtf8("— ") + quoteSymbol();
    return fmtNum(m_stats.lastPrice) + QLatin1Char(' ') + quoteSymbol();
}

QString ZarnCoinDetailTradingController::changeText() const
{
    if (!m_stats.changePercent)
        return zarnTrf(QStringLiteral("24s Değişim: {0}"), {QStringLiteral("—")});
    const double c = *m_stats.changePercent;
    return zarnTrf(QStringLiteral("24s Değişim: {0}"), {(c >= 0 ? QStringLiteral("+") : QString()) + zarnPercent(c, 2)});
}

double ZarnCoinDetailTradingController::tradePrice() const
{
    if (m_stats.lastPrice)
        return *m_stats.lastPrice;
    // Without a last price the caller's reference price for the base symbol is used. If that is
    // missing too the result is 0, which submitTrade refuses.
    return m_options.referencePrices.value(baseSymbol(), 0.0);
}

double ZarnCoinDetailTradingController::balanceOf(const QString &symbol) const
{
    // No map and an unknown symbol both count as a balance of 0, so the trade checks refuse rather
    // than assume funds.
    return m_options.balances ? m_options.balances->value(symbol, 0.0) : 0.0;
}

ZarnTradeQuote ZarnCoinDetailTradingController::quote(const QString &amountText, double price)
{
    ZarnTradeQuote q;
    QString text = amountText.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    constexpr int kScale = 18;
    const auto units = parseDecimalUnits(text, kScale);
    // Every early return hands back the untouched quote, whose quantity of 0 submitTrade treats as
    // an invalid amount.
    if (!units)
        return q;
    const double quantity = units->convert_to<double>() / 1e18;
    const double amount = quantity * price;
    // The estimate in 1e-8 units. "1,5" at a price of 2 gives a quantity of 1.5, an amount of 3
    // and 300000000 units.
    const double scaled = std::round(amount * 100000000.0);
    // An estimate that cannot be carried in 64-bit units is no usable amount.
    if (!std::isfinite(quantity) || !std::isfinite(amount) || !std::isfinite(scaled) || scaled >= 9223372036854775808.0
        || scaled < -9223372036854775808.0)
        return q;
    q.quantity = quantity;
    q.amount = amount;
    // The range test above has to come first: converting a double outside the 64-bit range to an
    // integer is undefined.
    q.units = qint64(scaled);
    // An amount below half a unit rounds to 0 units and is quoted without a fee.
    if (q.units > 0) {
        const auto fee = ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(q.units);
        const auto feeIt = fee.find("fee");
        // The fee comes back in the same 1e-8 units and is scaled down to match amount. If the
        // field is absent or not a number, the fee stays 0.
        if (feeIt != fee.end() && feeIt->is_number())
            q.fee = feeIt->get<double>() / 100000000.0;
    }
    return q;
}

QCoro::Task<ZarnCoinDetailTradingController::TradeOutcome>
ZarnCoinDetailTradingController::submitTrade(ZarnTradeSide side, QString amountText, double price)
{
    TradeOutcome out;
    // The quote and the symbols are fixed before the first wait, so the question and the notice
    // describe the pair that was pressed, even if another is selected meanwhile.
    const ZarnTradeQuote q = quote(amountText, price);
    const QString base = baseSymbol(), quoteSym = quoteSymbol(), pair = m_pair;
    const bool buying = side == ZarnTradeSide::buy;
    if (q.quantity <= 0 || !(price > 0)) {
        out.notice = QString::fromUtf8("Geçerli bir miktar girin.");
        co_return out;
    }
    // A buyer must cover the fee on top of the amount: 100 with a fee of 0.08 needs 100.08 of the
    // quote symbol. A seller needs only the quantity in the base symbol.
    if (buying && q.amount + q.fee > balanceOf(quoteSym)) {
        out.notice = QString::fromUtf8("Yetersiz %1 bakiyesi.").arg(quoteSym);
        co_return out;
    }
    if (!buying && q.quantity > balanceOf(base)) {
        out.notice = QString::fromUtf8("Yetersiz %1 bakiyesi.").arg(base);
        co_return out;
    }
    // Quantity and price are both positive here, so this catches a product too small for a double,
    // which becomes 0.
    if (q.amount <= 0) {
        out.notice = QString::fromUtf8("İşlem tutarı sıfırdan büyük olmalıdır.");
        co_return out;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // Copied so that the callable outlives the controller while its task is pending; confirm is
    // copied below for the same reason.
    const SessionCheck check = m_options.sessionCheck;
    auto checking = check();
    const ZarnSingleDeviceSessionCheckResult session = co_await std::move(checking);
    if (!*alive || m_closed)
        co_return out;
    // The session is settled before the user is asked, so a refused session never reaches the
    // question. The check's own message is preferred, with a fixed text when it is empty.
    if (!session.mayProceed()) {
        out.notice = session.message().isEmpty()
            ? QString::fromUtf8("Sunucu oturumu doğrulanamadığı için borsa işlemi engellendi (Fail-Closed).")
            : session.message();
        co_return out;
    }
    const QString title = (buying ? QString::fromUtf8("Alım Onayı · %1") : QString::fromUtf8("Satım Onayı · %1")).arg(pair);
    const QString text = confirmText(buying, q, base, quoteSym);
    const Confirm confirm = m_options.confirm;
    // Without a confirm function nobody can approve, so the press ends here with no notice and the
    // sheet stays open.
    if (!confirm)
        co_return out;
    auto asking = confirm(title, text);
    const bool approved = co_await std::move(asking);
    if (!approved || !*alive || m_closed)
        co_return out;
    // Reached only after approval on a page that is still open. No order is placed and no balance
    // changes even then: the sheet closes and the notice says that local demo trading is switched
    // off.
    out.closeSheet = true;
    out.notice = QString::fromUtf8("Yerel demo alım/satım (%1 · %2) güvenlik nedeniyle kapatıldı; yalnızca gerçek blockchain "
                                   "mutabakatlı işlemler kabul edilir. Bakiyeniz korundu.")
                     .arg(pair, base);
    co_return out;
}

} // namespace zarn
