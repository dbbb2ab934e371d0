#include "chain/public/live_balance_controller.h"

#include "chain/public/native_balance_service.h"
#include "chain/public/rpc_balance_guard.h"
#include "chain/public/rpc_endpoint_guard.h"
#include "chain/public/rpc_response_guard.h"
#include "chain/public/usdt_networks.h"
#include "frame/startup/async_errors.h"
#include "platform/http_transport.h"
#include "platform/platform.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace zarn {
namespace {

QSet<QString> pageHosts()
{
    const auto e = PublicChainEndpoints::current();
    QSet<QString> hosts;
    for (const QString &url : {e.btcExplorer, e.eth, e.bnb, e.sol})
        hosts.insert(QUrl(url).host().toLower());
    return hosts;
}

json solParams(const QString &address) { return json::array({address.toStdString(), json{{"commitment", "finalized"}}}); }
json balanceParams(const QString &address) { return json::array({address.toStdString(), "latest"}); }

// Guarded request: allow-listed host, status 200, bounded strict UTF-8 body, JSON.
QCoro::Task<json> requestJson(QString url, std::optional<QByteArray> body)
{
    validateAllowedRpcHost(url, pageHosts());
    HttpRequest request = publicChainRequest(QUrl(url), body, {std::chrono::seconds(8), std::chrono::seconds(10), std::chrono::seconds(10)});
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    if (!response.transportOk() && response.error != HttpError::BodyTooLarge)
        throw std::runtime_error(httpErrorName(response.error).toStdString());
    const QString text = readValidatedRpcHttpResponse(response);
    json decoded = json::parse(text.toStdString());
    if (decoded.is_object() && decoded.contains("error"))
        throw std::runtime_error("RPC sorgusu reddedildi.");
    co_return decoded;
}

QCoro::Task<json> rpc(QString endpoint, QString method, json params)
{
    const json answer = co_await requestJson(endpoint, publicJsonRpcBody(method.toStdString(), params));
    co_return validateJsonRpcResponse(answer);
}

QString scaled(const boost::multiprecision::cpp_int &amount, int decimals)
{
    const bool negative = amount < 0;
    return (negative ? QStringLiteral("-") : QString())
        + formatTokenAmount(negative ? boost::multiprecision::cpp_int(-amount) : amount, decimals);
}

bool matches(const char *pattern, const QString &text) { return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch(); }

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

QString LiveBalanceController::checkAddress(const QString &network, const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("Adres giriniz.");
    if (network == QLatin1String("BTC")) {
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

QCoro::Task<QString> LiveBalanceController::queryBalance(QString network, QString address)
{
    const auto e = PublicChainEndpoints::current();
    if (network == QLatin1String("BTC")) {
        const json doc = co_await requestJson(e.btcExplorer + QStringLiteral("/api/address/") + address, std::nullopt);
        if (!doc.is_object())
            throw std::runtime_error("Bitcoin response must be an object");
        const BitcoinBalance b = validateBitcoinBalance(doc);
        co_return QStringLiteral("Onaylı BTC: ") + scaled(b.confirmedSatoshis, 8) + QStringLiteral("\nMempool net değişim: ")
            + scaled(b.pendingSatoshis, 8) + QStringLiteral(" BTC");
    }
    if (network == QLatin1String("ETH") || network == QLatin1String("BNB")) {
        const QString endpoint = network == QLatin1String("ETH") ? e.eth : e.bnb;
        const json chain = co_await rpc(endpoint, QStringLiteral("eth_chainId"), json::array());
        const std::string expected = network == QLatin1String("ETH") ? std::string("0x1") : std::string("0x38");
        if (chain != expected)
            throw std::runtime_error("RPC yanlış ağa bağlı.");
        const json balance = co_await rpc(endpoint, QStringLiteral("eth_getBalance"), balanceParams(address));
        co_return network + QStringLiteral(": ") + formatTokenAmount(validateEvmBalance(balance), 18);
    }
    if (network == QLatin1String("SOL")) {
        const json balance = co_await rpc(e.sol, QStringLiteral("getBalance"), solParams(address));
        co_return QStringLiteral("SOL: ") + formatTokenAmount(validateSolBalance(balance), 9);
    }
    throw std::runtime_error("Desteklenmeyen ağ.");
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
        text = co_await queryBalance(network, address);
        isBalance = true;
    } catch (...) {
        text = failureText(); // the reason stays off the screen
    }
    if (!self)
        co_return;
    self->m_result = text;
    self->m_resultIsBalance = isBalance;
    self->m_busy = false;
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
    zarnStartDetached(run(QPointer<LiveUsdtController>(this), m_network, m_address.trimmed()), QStringLiteral("live USDT query"));
}

QCoro::Task<void> LiveUsdtController::run(QPointer<LiveUsdtController> self, QString network, QString address)
{
    std::optional<QString> result;
    std::optional<QString> error;
    try {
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
