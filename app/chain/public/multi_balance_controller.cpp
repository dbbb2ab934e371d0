/*
 * Looks up the native coin and USDT for one address side by side and publishes both outcomes
 * together. query takes the inputs and starts run, which wraps each service call in lookup so that
 * a failed call becomes an error text beside the other's value. The loading flag spans the whole
 * run and blocks a second query.
 */
#include "chain/public/multi_balance_controller.h"

#include "chain/public/native_balance_service.h"
#include "chain/public/usdt_networks.h"
#include "frame/tasks/async_errors.h"

namespace zarn {
namespace {

QCoro::Task<BalanceLookupResult> lookup(QCoro::Task<QString> call)
{
    // No co_await inside a braced initializer: GCC 12 miscompiles that.
    BalanceLookupResult result;
    // run awaits two lookups in turn, so an exception from the first would lose the second outcome
    // and leave the loading flag set.
    try {
        QString value = co_await std::move(call);
        result.value = value;
    } catch (const BalanceServiceException &e) {
        result.error = e.text();
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    co_return result;
}

// Stands in for the USDT call on Bitcoin; its empty result makes present() false.
QCoro::Task<BalanceLookupResult> none() { co_return BalanceLookupResult{}; }

} // namespace

MultiBalanceController::MultiBalanceController(QObject *parent) : QObject(parent) {}

void MultiBalanceController::setNetwork(const QString &code)
{
    if (m_loading)
        return;
    // Assigned before clearResults, which emits changed() for the setter.
    m_network = code;
    clearResults();
}

void MultiBalanceController::setAddress(const QString &text)
{
    m_address = text;
    clearResults();
}

void MultiBalanceController::clearResults()
{
    m_native = {};
    m_usdt = {};
    Q_EMIT changed();
}

QString MultiBalanceController::nativeTitle() const
{
    return m_network == QLatin1String("BTC") ? QStringLiteral("Bitcoin BTC") : m_network + QStringLiteral(" ana coin");
}

QString MultiBalanceController::usdtTitle() const { return QStringLiteral("USDT - ") + m_network; }

void MultiBalanceController::query()
{
    if (m_loading)
        return;
    const QString address = m_address.trimmed();
    if (address.isEmpty()) {
        // The first member is the error, so this text appears as a failure; swapping the fields in
        // the struct would turn it into a value.
        m_native = {QStringLiteral("Lutfen genel cuzdan adresi girin."), std::nullopt};
        m_usdt = {};
        Q_EMIT changed();
        return;
    }
    m_loading = true;
    m_native = {};
    m_usdt = {};
    Q_EMIT changed();
    zarnStartDetached(run(QPointer<MultiBalanceController>(this), m_network, address), QStringLiteral("multi-balance query"));
}

QCoro::Task<void> MultiBalanceController::run(QPointer<MultiBalanceController> self, QString network, QString address)
{
    // Both start before either is awaited, so they run side by side.
    auto nativeCall = lookup(NativeBalanceService().query(address, network));
    // The service objects are temporaries that end with their statement while their coroutines may
    // still be suspended, so query must not touch its members after an await.
    auto usdtCall = network == QLatin1String("BTC") ? none() : lookup(LiveUsdtService().query(address, network));
    // Awaiting in turn adds no delay: with replies after 3 and 5 seconds, both are ready after
    // about 5.
    BalanceLookupResult nativeResult = co_await std::move(nativeCall);
    BalanceLookupResult usdtResult = co_await std::move(usdtCall);
    if (!self)
        co_return;
    self->m_native = nativeResult;
    self->m_usdt = usdtResult;
    self->m_loading = false;
    Q_EMIT self->changed();
}

} // namespace zarn
