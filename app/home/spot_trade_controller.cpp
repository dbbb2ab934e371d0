#include "home/spot_trade_controller.h"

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

ZarnSpotTradeController::~ZarnSpotTradeController() { *m_alive = false; }

QCoro::Task<void> ZarnSpotTradeController::trade(bool buy)
{
    const auto alive = m_alive;
    const double amount = ZarnSwapController::parse(m_amount);
    if (!std::isfinite(amount) || amount <= 0) {
        m_home.notify(QStringLiteral("Sıfırdan büyük geçerli bir miktar girin."));
        co_return;
    }
    const bool limit = m_limitMode;
    const double price = limit ? ZarnSwapController::parse(m_limitPrice) : builtInCoin(QStringLiteral("ZARN")).price;
    if (!std::isfinite(price) || price <= 0) {
        m_home.notify(QStringLiteral("Geçerli limit fiyatı girin."));
        co_return;
    }
    const double gross = price * amount;
    const double grossUnitsD = std::round(gross * 1e8);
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
    const double debit = buy ? gross + fee : amount;
    if (m_home.balances().value(debited) < debit) {
        m_home.notify(QStringLiteral("Demo bakiyesi yetersiz."));
        co_return;
    }
    const QString side = buy ? QStringLiteral("AL") : QStringLiteral("SAT");
    const QString message = fixed(amount, 4) + QStringLiteral(" ZARN · ") + fixed(price, 4) + QStringLiteral(" USDT\nTutar: ") + fixed(gross, 4)
                            + QStringLiteral(" USDT\n") + (buy ? QStringLiteral("Alım komisyonu") : QStringLiteral("Satım komisyonu"))
                            + QStringLiteral(": %0,08 = ") + fixed(fee, 4) + QStringLiteral(" USDT\nLikidite ekleme: %0 · Likidite çıkarma: %0\n")
                            + (limit ? QStringLiteral("Limit emri sadece testnet emir listesine eklenecek.") : QStringLiteral("Testnet bakiyeler güncellenecek."))
                            + QStringLiteral("\nGerçek emir, transfer veya blockchain işlemi yoktur.");
    auto asking = m_home.confirm(buy ? QStringLiteral("ZARN satın al (Testnet)") : QStringLiteral("ZARN sat (Testnet)"), message);
    const bool approved = co_await std::move(asking);
    if (!*alive || !approved)
        co_return;
    ZarnBalanceMap &balances = m_home.balances();
    if (limit) {
        m_home.addOpenOrderLine(side + QStringLiteral(" · ") + fixed(amount, 4) + QStringLiteral(" ZARN @ ") + fixed(price, 4)
                                + QStringLiteral(" USDT · Bekliyor (demo)"));
        m_home.record(QStringLiteral("Limit"), QStringLiteral("ZARN"), QStringLiteral("ZARN X demo"), side + QStringLiteral(" · Bekleyen demo emir"),
                      amount, fee);
    } else {
        if (balances.value(debited) < debit) {
            m_home.notify(QStringLiteral("Bakiye değişti. Lütfen yeniden kontrol edin."));
            co_return;
        }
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
    m_amount.clear();
    m_home.notify(limit ? QStringLiteral("Demo limit emri eklendi; gerçek emir gönderilmedi.") : QStringLiteral("Demo işlem tamamlandı."));
}

} // namespace zarn
