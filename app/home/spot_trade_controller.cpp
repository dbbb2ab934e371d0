/*
 * Runs the form for spot orders of ZARN against USDT and settles them in the home's balance map.
 * The setters keep the typed text as it is and emit changed(); preview() and trade() parse it when
 * they run. trade() validates, asks the home for a confirmation, then adds a pending line for a
 * limit order or moves balances for a market order. Cancelling a synced order goes through the
 * relay instead and edits no balance here. Both coroutines hold their own copy of m_alive and test
 * it after each wait, before they touch the controller again.
 */
#include "home/spot_trade_controller.h"

#include "accounts/relay/cross_device_account_client.h"
#include "frame/l10n/zarn_tr.h"
#include "home/home_coin.h"
#include "home/home_state.h"
#include "home/swap_controller.h"
#include "markets/dex_amm_engine.h"
#include "markets/exact_integer.h"

#include <cmath>

namespace zarn {

namespace {
QString fixed(double v, int d) { return QString::number(v, 'f', d); }
} // namespace

ZarnSpotTradeController::ZarnSpotTradeController(ZarnHomeState &home, QObject *parent) : QObject(parent), m_home(home) {}

// A coroutine may still be waiting when the controller goes. Its copy of the shared flag outlives
// this object, so it reads false and stops before using a member.
ZarnSpotTradeController::~ZarnSpotTradeController() { *m_alive = false; }

void ZarnSpotTradeController::setLimitMode(bool on)
{
    m_limitMode = on;
    Q_EMIT changed();
}

void ZarnSpotTradeController::setLimitPrice(const QString &t)
{
    m_limitPrice = t;
    Q_EMIT changed();
}

void ZarnSpotTradeController::setAmount(const QString &t)
{
    m_amount = t;
    Q_EMIT changed();
}

ZarnSpotTradeController::Preview ZarnSpotTradeController::preview() const
{
    // Text that is no number parses to 0, so an empty or half-typed field gives a preview of zeros
    // rather than an error.
    const double amount = ZarnSwapController::parse(m_amount);
    // Market mode uses a constant 1.0, while trade() takes the built-in ZARN price; preview and
    // order agree as long as that price is 1.
    const double factor = m_limitMode ? ZarnSwapController::parse(m_limitPrice) : 1.0;
    Preview p;
    if (std::isfinite(amount) && std::isfinite(factor) && amount > 0 && factor > 0)
        p.total = amount * factor;
    // Two finite factors can still overflow to infinity when multiplied; that shows as zero too.
    if (!std::isfinite(p.total))
        p.total = 0;
    // The fee is 0.08 percent of the total. With amount 100 and limit price 1.03 the total is 103,
    // the fee 0.0824 and the net 102.9176.
    p.fee = 0.08 * p.total / 100;
    p.net = std::max(p.total - p.fee, 0.0);
    return p;
}

const std::array<ZarnSpotTradeController::BookRow, 6> &ZarnSpotTradeController::sampleOrderBook()
{
    // Sell rows come first, then buy rows, with prices falling throughout. The array is static, so
    // the returned reference stays valid.
    static const std::array<BookRow, 6> rows{{
        {"SAT", "1.0300", "120"},
        {"SAT", "1.0200", "90"},
        {"SAT", "1.0100", "65"},
        {"AL", "0.9900", "150"},
        {"AL", "0.9800", "110"},
        {"AL", "0.9700", "75"},
    }};
    return rows;
}

QCoro::Task<void> ZarnSpotTradeController::trade(bool buy)
{
    // Copied into the coroutine's frame before the first wait, since m_alive itself dies with the
    // controller.
    const auto alive = m_alive;
    const double amount = ZarnSwapController::parse(m_amount);
    if (!std::isfinite(amount) || amount <= 0) {
        m_home.notify(QStringLiteral("Sıfırdan büyük geçerli bir miktar girin."));
        co_return;
    }
    // Mode, price and amount are read once, before the question. Edits made in the form while it
    // is open cannot change the order the user is approving.
    const bool limit = m_limitMode;
    const double price = limit ? ZarnSwapController::parse(m_limitPrice) : builtInCoin(QStringLiteral("ZARN")).price;
    if (!std::isfinite(price) || price <= 0) {
        m_home.notify(QStringLiteral("Geçerli limit fiyatı girin."));
        co_return;
    }
    const double gross = price * amount;
    // Whole units are 1e-8 USDT: a gross of 2.5 becomes 250000000.
    const double grossUnitsD = std::round(gross * 1e8);
    // Keeps the cast to qint64 in range, whose top is about 9.22e18. Written as a negation so that
    // a NaN would be turned away as well.
    if (!(grossUnitsD < 9.0e18))
        co_return;
    double fee = 0;
    try {
        const auto quote = ZarnDexAmmEngine412::quoteApprovedGrossFloorFee(qint64(grossUnitsD));
        fee = exactFromJson(quote.at("fee")).value_or(ExactInt(0)).convert_to<double>() / 1e8;
    } catch (const std::exception &) {
        co_return; // no whole unit to trade: nothing to say
    }
    const QString debited = buy ? QStringLiteral("USDT") : QStringLiteral("ZARN");
    // A buyer pays the fee on top in USDT; a seller gives up just the ZARN and has the fee taken
    // from the proceeds. For a gross of 100 and a fee of 0.08, buying debits 100.08 USDT and
    // selling credits 99.92.
    const double debit = buy ? gross + fee : amount;
    // Limit orders have to pass this check too, although they debit nothing below.
    if (m_home.balances().value(debited) < debit) {
        m_home.notify(QStringLiteral("Yetersiz bakiye"));
        co_return;
    }
    const QString side = buy ? QStringLiteral("AL") : QStringLiteral("SAT");
    // Whole lines, each a Turkish text the home's question translates on its own.
    const QString message =
        QStringList{fixed(amount, 4) + QStringLiteral(" ZARN · ") + fixed(price, 4) + QStringLiteral(" USDT"),
                    zarnFill(QStringLiteral("Tutar: {0} USDT"), {fixed(gross, 4)}),
                    zarnFill(buy ? QStringLiteral("Alım komisyonu: %0,08 = {0} USDT") : QStringLiteral("Satım komisyonu: %0,08 = {0} USDT"),
                             {fixed(fee, 4)}),
                    QStringLiteral("Likidite ekleme: %0 · Likidite çıkarma: %0"),
                    limit ? QStringLiteral("Limit emri sadece testnet emir listesine eklenecek.") : QStringLiteral("Testnet bakiyeler güncellenecek."),
                    QStringLiteral("Gerçek emir, transfer veya blockchain işlemi yoktur.")}
            .join(QLatin1Char('\n'));
    auto asking = m_home.confirm(buy ? QStringLiteral("ZARN satın al (Testnet)") : QStringLiteral("ZARN sat (Testnet)"), message);
    const bool approved = co_await std::move(asking);
    // The flag is tested first: after the wait m_home may be used only if the controller still
    // exists.
    if (!*alive || !approved)
        co_return;
    ZarnBalanceMap &balances = m_home.balances();
    if (limit) {
        m_home.addOpenOrderLine(side + QStringLiteral(" · ") + fixed(amount, 4) + QStringLiteral(" ZARN @ ") + fixed(price, 4)
                                + QStringLiteral(" USDT · Bekliyor (demo)"));
        m_home.record(QStringLiteral("Limit"), QStringLiteral("ZARN"), QStringLiteral("ZARN X demo"), side + QStringLiteral(" · Bekleyen demo emir"),
                      amount, fee);
    } else {
        // The balance may have moved while the question was open, so the first check no longer
        // counts. Nothing waits between here and the debit.
        if (balances.value(debited) < debit) {
            m_home.notify(QStringLiteral("Bakiye değişti. Lütfen yeniden kontrol edin."));
            co_return;
        }
        // The debit is the amount worked out before the question, so what leaves the balance
        // matches the price and fee the user saw.
        balances.set(debited, balances.value(debited) - debit);
        if (buy)
            balances.set(QStringLiteral("ZARN"), balances.value(QStringLiteral("ZARN")) + amount);
        else
            balances.set(QStringLiteral("USDT"), balances.value(QStringLiteral("USDT")) + gross - fee);
        m_home.prependHistoryLine(side + QStringLiteral(" · ") + fixed(amount, 4) + QStringLiteral(" ZARN · Ücret ") + fixed(fee, 4)
                                  + QStringLiteral(" USDT (demo)"));
        m_home.record(buy ? QStringLiteral("Al") : QStringLiteral("Sat"), QStringLiteral("ZARN"), QStringLiteral("ZARN X demo"),
                      QStringLiteral("Spot piyasa"), amount, fee);
    }
    m_home.rebuild();
    // Cleared only once an order has gone through; the early returns above leave the typed amount
    // for another try.
    m_amount.clear();
    Q_EMIT changed();
    m_home.notify(limit ? QStringLiteral("Demo limit emri eklendi; gerçek emir gönderilmedi.") : QStringLiteral("Demo işlem tamamlandı."));
}

// Strings come back without quotes, other values as their JSON text: 1.5 gives "1.5" and true
// gives "true".
QString ZarnSpotTradeController::orderField(const Json &order, const char *key)
{
    if (!order.is_object())
        return QStringLiteral("null");
    const auto it = order.find(key);
    if (it == order.end() || it->is_null())
        return QStringLiteral("null");
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString ZarnSpotTradeController::orderTitle(const Json &order)
{
    // Missing members do not shorten the title: an order without a limitPrice reads like "AL 5
    // ZARN @ $null".
    return orderField(order, "side") + QLatin1Char(' ') + orderField(order, "quantity") + QLatin1Char(' ') + orderField(order, "baseSymbol")
           + QStringLiteral(" @ $") + orderField(order, "limitPrice");
}

QString ZarnSpotTradeController::lockedBalancesSummary() const
{
    QStringList parts;
    const auto &locked = m_home.lockedBalances();
    // Zero entries are skipped, so 12.5 USDT and 0 ZARN list just "12.5000 USDT".
    for (auto it = locked.constBegin(); it != locked.constEnd(); ++it)
        if (it.value() > 0)
            parts << fixed(it.value(), 4) + QLatin1Char(' ') + it.key();
    return parts.isEmpty() ? QString() : QStringLiteral("Emirlerde Kilitli Bakiye: ") + parts.join(QStringLiteral(" · "));
}

// The order is taken by value because the coroutine outlives the call: a reference could dangle
// during the waits.
QCoro::Task<void> ZarnSpotTradeController::cancelSyncedOpenOrder(Json order)
{
    const auto alive = m_alive;
    QString orderId;
    // The id may arrive as a string or a number; a number is sent as its JSON text, so 42 becomes
    // "42". Other types leave it empty, and the cancel ends before asking.
    if (order.is_object())
        if (const auto it = order.find("orderId"); it != order.end() && (it->is_string() || it->is_number()))
            orderId = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    if (orderId.trimmed().isEmpty())
        co_return;
    // Worded before the waits and used in both the question and the closing notice, so the two
    // name the same amount.
    const QString locked = orderField(order, "lockedAmount") + QLatin1Char(' ') + orderField(order, "lockedAsset");
    auto asking = m_home.confirm(QStringLiteral("Emir İptal Onayı"),
                                 zarnFill(QStringLiteral("{0} emri iptal edilecek ve kilitli {1} kullanılabilir bakiyenize iade edilecektir."),
                                          {orderTitle(order), locked}));
    const bool approved = co_await std::move(asking);
    if (!*alive || !approved)
        co_return;
    auto cancelling = m_home.relay().cancelTestnetExchangeOrder(m_home.canonicalSyncAccountId(), orderId, m_home.activeAccountName().trimmed());
    const std::optional<Json> reply = co_await std::move(cancelling);
    if (!*alive)
        co_return;
    // Only a JSON boolean true counts as success. The type is tested before get<bool>(), which
    // throws on other types, so no reply, a missing "ok" or the string "true" all end in the
    // failure notice.
    const bool ok = reply && reply->is_object() && reply->contains("ok") && reply->at("ok").is_boolean() && reply->at("ok").get<bool>();
    if (!ok) {
        m_home.notify(QStringLiteral("Emir iptal edilemedi. Sunucu bağlantısını kontrol edin."));
        co_return;
    }
    // No local balance is credited for the released amount; the pull is what fetches the portfolio
    // after the cancel.
    auto pulling = m_home.pullLiveCrossDevicePortfolio();
    co_await std::move(pulling);
    if (!*alive)
        co_return;
    m_home.notify(zarnFill(QStringLiteral("Emir iptal edildi ({0}). Kilitli {1} kullanılabilir bakiyeye iade edildi."), {orderId, locked}));
}

void ZarnSpotTradeController::removeLocalOrderLine(int index)
{
    // A stale index, from a list that has since become shorter, is ignored and causes no push.
    if (index < 0 || index >= m_home.openOrderLines().size())
        return;
    m_home.removeOpenOrderLine(index);
    m_home.startPush();
}

ZarnSpotTradeController &spotTradeControllerFor(ZarnHomeState &home)
{
    const QString name = QStringLiteral("home-spot-trade-controller");
    // The object name is the key of this look-up: without setObjectName() below, the next call
    // would build a second form with its own state. The home is the parent and deletes it.
    if (auto *found = home.findChild<ZarnSpotTradeController *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *created = new ZarnSpotTradeController(home, &home);
    created->setObjectName(name);
    return *created;
}

} // namespace zarn
