/*
 * Supplies a fixed table of commission percentages and a lookup by name. Reading the rates still
 * touches the secure store, but only to find out whether the store can be read: the value is
 * thrown away and the defaults are returned.
 */
#include "markets/commission_store.h"

#include "markets/engine_errors.h"

#include <exception>

namespace zarn {

namespace {

QString readFailureText(const std::exception &error)
{
    return QStringLiteral("Komisyon ayarları güvenli depolamadan okunamadı. Mevcut şifreli veriler korunmalı. Hata: ")
           + QString::fromUtf8(error.what());
}

QString commissionKey()
{
    return QString::fromLatin1(CommissionStore::kKey);
}

} // namespace

std::optional<double> commissionRate(const CommissionRates &rates, const QString &name)
{
    // A linear scan where the first match wins; names are compared exactly, including case.
    for (const auto &[key, value] : rates) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

CommissionRates CommissionStore::defaultRates()
{
    return {
        {QStringLiteral("maker"), 0.08},       {QStringLiteral("taker"), 0.08},
        {QStringLiteral("zarn_swap"), 0.08},   {QStringLiteral("wallet_swap"), 0.08},
        {QStringLiteral("router"), 0.08},      {QStringLiteral("liquidity"), 0.0},
        {QStringLiteral("token_create"), 0.08}, {QStringLiteral("nft"), 0.08},
        {QStringLiteral("market"), 0.08},
    };
}

QCoro::Task<CommissionRates> CommissionStore::readRates() const
{
    // Whatever is stored (an object, another value, no JSON at all), the result is
    // the defaults, so the stored text is never decoded.
    bool failed = false;
    QString failure;
    try {
        auto pending = m_store.read(commissionKey());
        (void)co_await std::move(pending);
    } catch (const std::exception &error) {
        failed = true;
        failure = readFailureText(error);
    }
    // The failure is carried out of the handler and rethrown as a single error type, with the
    // store's text inside. An exception not derived from std::exception passes through unchanged.
    if (failed)
        throw EngineStateError(failure);
    CommissionRates rates = defaultRates();
    co_return rates;
}

} // namespace zarn
