/*
 * Keeps the state of two balance pages and runs their queries in detached coroutines. In both
 * controllers a query sets the busy flag, clears the old outcome, emits changed() and starts run;
 * run awaits the service, stores the outcome, clears the flag and emits again. While the flag is
 * set, edits and further queries are ignored, so an outcome belongs to the network and address on
 * display. The native page hides the failure reason behind a generic text, whereas the USDT page
 * shows it.
 */
#include "chain/public/live_balance_controller.h"

#include "chain/public/guarded_balance_service.h"
#include "chain/public/native_balance_service.h"
#include "chain/public/usdt_networks.h"
#include "frame/tasks/async_errors.h"
#include "platform/whole_match.h"

#include <QRegularExpression>

namespace zarn {
namespace {

bool matches(const char *pattern, const QString &text) { return wholeMatch(QRegularExpression(QString::fromLatin1(pattern)), text); }

} // namespace

LiveBalanceController::LiveBalanceController(QObject *parent) : QObject(parent), m_result(notQueriedText()) {}

const QString &LiveBalanceController::notQueriedText()
{
    static const QString t = QStringLiteral("Henüz sorgulama yapılmadı.");
    return t;
}

const QString &LiveBalanceController::queryingText()
{
    static const QString t = QStringLiteral("Blockchain sorgulanıyor...");
    return t;
}

const QString &LiveBalanceController::failureText()
{
    static const QString t = QStringLiteral("Bakiye doğrulanamadı. Adresi, ağı veya RPC bağlantısını kontrol edin.");
    return t;
}

void LiveBalanceController::setNetwork(const QString &code)
{
    if (m_busy)
        return;
    // Any edit also discards the old result, so a balance is not left beside a network or address
    // it was not read for.
    m_network = code.isEmpty() ? QStringLiteral("BTC") : code;
    m_result = notQueriedText();
    m_resultIsBalance = false;
    Q_EMIT changed();
}

void LiveBalanceController::setAddress(const QString &text)
{
    if (m_busy)
        return;
    m_address = text;
    m_result = notQueriedText();
    m_resultIsBalance = false;
    Q_EMIT changed();
}

// Checks length and alphabet only and computes no checksum, so a mistyped address of the right
// shape still passes.
QString LiveBalanceController::checkAddress(const QString &network, const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("Adres giriniz.");
    if (network == QLatin1String("BTC")) {
        // The data part leaves out 1, b, i and o, as Bech32 does, and all-capital spellings are
        // refused. With the prefix the length is 14 to 90; a common 42-character address has 39
        // characters after bc1.
        const bool bech32 = address == address.toLower() && matches("^(bc1)[ac-hj-np-z02-9]{11,87}$", address);
        if (bech32 || matches("^[13][a-km-zA-HJ-NP-Z1-9]{25,34}$", address))
            return {};
        return QStringLiteral("Bitcoin mainnet adres biçimi tanınmadı.");
    }
    if (network == QLatin1String("ETH") || network == QLatin1String("BNB"))
        return matches("^0x[a-fA-F0-9]{40}$", address) ? QString() : QStringLiteral("Geçersiz EVM adres biçimi.");
    if (network == QLatin1String("SOL"))
        return matches("^[1-9A-HJ-NP-Za-km-z]{32,44}$", address) ? QString() : QStringLiteral("Solana adres biçimi tanınmadı.");
    return QStringLiteral("Desteklenmeyen ağ.");
}

void LiveBalanceController::query()
{
    if (m_busy)
        return;
    const QString address = m_address.trimmed();
    const QString problem = checkAddress(m_network, address);
    if (!problem.isEmpty()) {
        m_result = problem;
        m_resultIsBalance = false;
        Q_EMIT changed();
        return;
    }
    // Set before run starts, because a QCoro task runs at once up to its first suspension. If it
    // finished without suspending, setting the flag afterwards would leave the page busy for good.
    m_busy = true;
    m_result = queryingText();
    m_resultIsBalance = false;
    Q_EMIT changed();
    zarnStartDetached(run(QPointer<LiveBalanceController>(this), m_network, address), QStringLiteral("live balance query"));
}

QCoro::Task<void> LiveBalanceController::run(QPointer<LiveBalanceController> self, QString network, QString address)
{
    QString text;
    bool isBalance = false;
    try {
        text = co_await GuardedBalanceService().query(network, address);
        // Reached only when the await did not throw, so a failure text is never marked as a
        // balance.
        isBalance = true;
    } catch (...) {
        text = failureText(); // the reason stays off the screen
    }
    // The controller may be destroyed while the request is pending; the QPointer is then null and
    // the outcome is dropped.
    if (!self)
        co_return;
    self->m_result = text;
    self->m_resultIsBalance = isBalance;
    self->m_busy = false;
    // Emitted last, so that slots see the result and the cleared flag together and may start a new
    // query.
    Q_EMIT self->changed();
}

LiveUsdtController::LiveUsdtController(QObject *parent) : QObject(parent) {}

void LiveUsdtController::setNetwork(const QString &code)
{
    if (m_busy)
        return;
    m_network = code;
    m_result.reset();
    m_error.reset();
    Q_EMIT changed();
}

void LiveUsdtController::setAddress(const QString &text)
{
    if (m_busy)
        return;
    m_address = text;
    if (m_result || m_error) {
        m_result.reset();
        m_error.reset();
    }
    // Emitted even when there was no outcome to clear, since the address itself has changed.
    Q_EMIT changed();
}

void LiveUsdtController::queryBalance()
{
    if (m_busy)
        return;
    m_busy = true;
    m_result.reset();
    m_error.reset();
    Q_EMIT changed();
    // No format check happens on this page; the service refuses a bad address, and its message
    // arrives as the error.
    zarnStartDetached(run(QPointer<LiveUsdtController>(this), m_network, m_address.trimmed()), QStringLiteral("live USDT query"));
}

QCoro::Task<void> LiveUsdtController::run(QPointer<LiveUsdtController> self, QString network, QString address)
{
    std::optional<QString> result;
    std::optional<QString> error;
    try {
        // The service takes the address first and the network second, the reverse of run's own
        // order.
        result = co_await LiveUsdtService().query(address, network);
    } catch (const BalanceServiceException &e) {
        error = e.text();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    self->m_result = result;
    self->m_error = error;
    self->m_busy = false;
    Q_EMIT self->changed();
}

} // namespace zarn
