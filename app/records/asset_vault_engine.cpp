/*
 * Keeps the vault's balances and history in memory and moves amounts between the vault and a
 * wallet map passed in by the caller. A withdrawal first goes through requiresDualApproval(); if
 * that asks for two approvals, it also needs the biometric flag and a challenge from
 * createSmsChallenge() bound to the same recipient, symbol and amount. Deposits and withdrawals
 * check everything before they change anything, so a thrown error leaves both sides as they were.
 * State from elsewhere replaces the balances through applySyncedVaultState(), and callVaultRpc()
 * fetches an overview without touching that state.
 */
#include "records/asset_vault_engine.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "frame/l10n/number_format.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "records/record_errors.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <cmath>

namespace zarn {
namespace {

using Json = ZarnAssetVaultEngine::Json;

// These words are stored in history entries and exported as they stand, so changing one also
// changes the exported JSON.
const QString kDeposit = QStringLiteral("Yatırma");
const QString kWithdrawal = QStringLiteral("Çekim");
const QString kDepositStatus = QStringLiteral("Tamamlandı (Testnet)");
const QString kDualStatus = QStringLiteral("Çift Onaylı Çekim (Biyometri + Authenticator/ZARN TRUST · Testnet)");
const QString kStandardStatus = QStringLiteral("Standart Onaylı Çekim (Testnet)");

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A missing, zero or negative price gives no value rather than 0, so history can tell "unknown"
// from "worth nothing".
std::optional<double> valueOf(std::optional<double> price, double amount)
{
    if (price && *price > 0)
        return *price * amount;
    return std::nullopt;
}

QString textOr(const Json &object, const char *key, const QString &fallback)
{
    auto it = object.find(key);
    if (it != object.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return fallback;
}

// Built outside the coroutine: GCC 12 miscompiles braced lists of literals in one.
HttpHeaders jsonHeaders() { return {{"Content-Type", "application/json; charset=utf-8"}}; }

} // namespace

// Joins symbol, amount and recipient with '|' and hashes the text. Spaces around symbol and
// recipient and the symbol's case do not count, so " eth " and "ETH" bind alike; the recipient's
// case does count. Creating and checking a challenge both go through here, so the two sides cannot
// drift apart in format.
QString ZarnVaultSmsChallenge::computeBindingDigest(const QString &recipient, const QString &symbol, double amount)
{
    return sha256Hex(symbol.trimmed().toUpper() + QLatin1Char('|') + zarn::amount(amount, 8) + QLatin1Char('|')
                     + recipient.trimmed());
}

bool ZarnVaultSmsChallenge::matchesTransaction(const QString &recipient, const QString &symbol, double amount) const
{
    return bindingDigest == computeBindingDigest(recipient, symbol, amount);
}

ZarnAssetVaultEngine &ZarnAssetVaultEngine::shared()
{
    static ZarnAssetVaultEngine engine;
    return engine;
}

ZarnAssetVaultEngine::ZarnAssetVaultEngine(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)),
      m_balances{{QStringLiteral("ZARN"), 0}, {QStringLiteral("USDT"), 0}, {QStringLiteral("BTC"), 0},
                 {QStringLiteral("ETH"), 0},  {QStringLiteral("BNB"), 0},  {QStringLiteral("SOL"), 0}}
{
}

// Without a clock of its own the engine asks the platform at each call instead of keeping a
// reference, so a platform clock replaced later is picked up.
Clock &ZarnAssetVaultEngine::clock() const { return m_clock ? *m_clock : Platform::clock(); }

double ZarnAssetVaultEngine::balanceOf(const QString &symbol) const { return m_balances.value(symbol, 0); }

double ZarnAssetVaultEngine::cumulativeStandardWithdrawalsUsd() const
{
    double sum = 0;
    for (double v : m_standardWithdrawalsUsd)
        sum += v;
    return sum;
}

double ZarnAssetVaultEngine::totalVaultUsd(const QMap<QString, double> &usdPrices) const
{
    double total = 0;
    for (const auto &[symbol, amount] : m_balances.entries()) {
        // A symbol without a positive price adds nothing, so the total covers only the priced part
        // of the vault.
        const double price = usdPrices.value(symbol, 0);
        if (price > 0)
            total += amount * price;
    }
    return total;
}

// Tells whether a withdrawal needs both approvals, by its own value and by the sum of earlier
// standard withdrawals. If the limit were 100 with 70 already withdrawn, a value of 30 would still
// be standard, as exactly 100 is allowed, and 31 would need both.
bool ZarnAssetVaultEngine::requiresDualApproval(std::optional<double> usdPrice, double amount) const
{
    // A value that cannot be verified fails closed.
    if (!usdPrice || !std::isfinite(*usdPrice) || !(*usdPrice > 0))
        return true;
    // Two finite numbers can still overflow to infinity when multiplied, so the product is tested
    // as well.
    const double value = amount * *usdPrice;
    if (!std::isfinite(value))
        return true;
    if (value > kStandardLimitUsd)
        return true;
    return cumulativeStandardWithdrawalsUsd() + value > kStandardLimitUsd;
}

// Derives a six-digit code from the transaction's digest and a counter. The counter rises with
// each call, so repeating a request for the same transaction moves the code on.
ZarnVaultSmsChallenge ZarnAssetVaultEngine::createSmsChallenge(const QString &recipient, const QString &symbol,
                                                               double amount)
{
    ++m_codeCounter;
    ZarnVaultSmsChallenge challenge;
    challenge.bindingDigest = ZarnVaultSmsChallenge::computeBindingDigest(recipient, symbol, amount);
    // Eight hex digits are 32 bits and always fit. For ffffffff, n is 4294967295, which leaves
    // 167295 modulo 900000; a counter part of 5 would then give 167300 and the code 267300.
    const std::uint64_t n = challenge.bindingDigest.left(8).toULongLong(nullptr, 16);
    // (N + counter × M) mod 900000, reduced step by step so no product overflows.
    const std::uint64_t counter = std::uint64_t(m_codeCounter) % 900000;
    // The sum is reduced to 0..899999 and shifted by 100000, so the code lies between 100000 and
    // 999999 and never needs leading zeros.
    const std::uint64_t code = (n % 900000 + (counter * kCodeMultiplier) % 900000) % 900000 + 100000;
    challenge.code = QString::number(code);
    return challenge;
}

// The time in microseconds is part of the hashed text, so two equal movements get different
// receipts as long as the clock has advanced between them. It is read anew here and may differ
// from the entry's timestamp.
QString ZarnAssetVaultEngine::_makeReceipt(const QString &kindWord, const QString &symbol, double amountValue) const
{
    return sha256Hex(kindWord + QLatin1Char('|') + symbol + QLatin1Char('|') + zarn::amount(amountValue, 8)
                     + QLatin1Char('|') + QString::number(clock().nowUtcUs()));
}

ZarnVaultHistoryEntry ZarnAssetVaultEngine::deposit(const QString &symbol, double amountValue,
                                                    std::optional<double> usdPrice, ZarnBalanceMap &wallet)
{
    // NaN fails both comparisons and infinity fails the first, so neither can reach the balances.
    if (!std::isfinite(amountValue) || !(amountValue > 0))
        throw ZarnVaultArgumentError(QStringLiteral("VAULT_DEPOSIT_AMOUNT_POSITIVE_REQUIRED"));
    const double available = wallet.value(symbol, 0);
    // The small tolerance absorbs rounding of doubles: 0.1 + 0.2 is slightly more than 0.3, yet
    // may be taken from a balance of 0.3. The tiny negative rest is then raised to 0 by std::max.
    if (amountValue > available + 1e-12)
        throw ZarnVaultStateError(QStringLiteral("INSUFFICIENT_WALLET_BALANCE"));
    wallet.set(symbol, std::max(0.0, available - amountValue));
    m_balances.set(symbol, m_balances.value(symbol, 0) + amountValue);

    ZarnVaultHistoryEntry entry;
    entry.timestamp = DemoTime::nowLocal(clock());
    entry.kind = kDeposit;
    entry.symbol = symbol;
    entry.amount = amountValue;
    entry.verifiedUsdValue = valueOf(usdPrice, amountValue);
    entry.dualApprovalUsed = false;
    entry.receiptSha256 = _makeReceipt(QStringLiteral("DEPOSIT"), symbol, amountValue);
    entry.status = kDepositStatus;
    // New entries go to the front, so the history runs from newest to oldest.
    m_history.push_front(entry);
    return entry;
}

// Moves an amount from the vault back to the wallet. The recipient is used only to check the
// challenge's binding; it is not stored in the history entry. The challenge may be null when no
// dual approval is needed.
ZarnVaultHistoryEntry ZarnAssetVaultEngine::withdraw(const QString &symbol, double amountValue,
                                                     std::optional<double> usdPrice, ZarnBalanceMap &wallet,
                                                     const QString &recipient, bool biometricApproved,
                                                     ZarnVaultSmsChallenge *challenge, const QString &typedCode)
{
    if (!std::isfinite(amountValue) || !(amountValue > 0))
        throw ZarnVaultArgumentError(QStringLiteral("VAULT_WITHDRAW_AMOUNT_POSITIVE_REQUIRED"));
    const double held = m_balances.value(symbol, 0);
    if (amountValue > held + 1e-12)
        throw ZarnVaultStateError(QStringLiteral("INSUFFICIENT_VAULT_BALANCE"));
    const bool dual = requiresDualApproval(usdPrice, amountValue);
    if (dual) {
        if (!biometricApproved)
            throw ZarnVaultStateError(QStringLiteral("DUAL_APPROVAL_BIOMETRIC_REQUIRED"));
        if (!challenge)
            throw ZarnVaultStateError(QStringLiteral("DUAL_APPROVAL_SMS_REQUIRED"));
        if (challenge->used)
            throw ZarnVaultStateError(QStringLiteral("SMS_CHALLENGE_ALREADY_USED"));
        if (!challenge->matchesTransaction(recipient, symbol, amountValue))
            throw ZarnVaultStateError(QStringLiteral("SMS_BINDING_MISMATCH_INVALIDATED"));
        if (typedCode.trimmed() != challenge->code)
            throw ZarnVaultStateError(QStringLiteral("SMS_CODE_INVALID"));
        // Set after the last check and before the balances move, so one challenge cannot carry two
        // withdrawals. The caller's object is changed, which is why it comes in as a pointer.
        challenge->used = true;
    }
    m_balances.set(symbol, std::max(0.0, held - amountValue));
    wallet.set(symbol, wallet.value(symbol, 0) + amountValue);
    const std::optional<double> value = valueOf(usdPrice, amountValue);
    // Only standard withdrawals count towards the cumulative limit; one with both approvals leaves
    // the remaining allowance as it was.
    if (!dual && value)
        m_standardWithdrawalsUsd.push_back(*value);

    ZarnVaultHistoryEntry entry;
    entry.timestamp = DemoTime::nowLocal(clock());
    entry.kind = kWithdrawal;
    entry.symbol = symbol;
    entry.amount = amountValue;
    entry.verifiedUsdValue = value;
    entry.dualApprovalUsed = dual;
    entry.receiptSha256 = _makeReceipt(QStringLiteral("WITHDRAW"), symbol, amountValue);
    entry.status = dual ? kDualStatus : kStandardStatus;
    m_history.push_front(entry);
    return entry;
}

// Writes the history in its stored order with times in UTC and an unknown value as null.
// applySyncedVaultState() reads the same keys, so a renamed key has to change in both.
ZarnAssetVaultEngine::Json ZarnAssetVaultEngine::exportVaultHistoryJson() const
{
    Json list = Json::array();
    for (const ZarnVaultHistoryEntry &e : m_history) {
        Json o = Json::object();
        o["timestamp"] = e.timestamp.toUtc().toIsoString().toStdString();
        o["kind"] = e.kind.toStdString();
        o["symbol"] = e.symbol.toStdString();
        o["amount"] = e.amount;
        o["verifiedUsdValue"] = e.verifiedUsdValue ? Json(*e.verifiedUsdValue) : Json(nullptr);
        o["dualApprovalUsed"] = e.dualApprovalUsed;
        o["receiptSha256"] = e.receiptSha256.toStdString();
        o["status"] = e.status.toStdString();
        list.push_back(std::move(o));
    }
    return list;
}

void ZarnAssetVaultEngine::applySyncedVaultState(const QMap<QString, double> &syncedBalances,
                                                 const std::vector<Json> &syncedHistory)
{
    // Clearing first means that a symbol missing from the synced balances ends at 0 instead of
    // keeping its old amount.
    for (const QString &symbol : m_balances.symbols())
        m_balances.set(symbol, 0);
    // Keys are stored in upper case. If the map holds both "ETH" and "eth", the latter sorts after
    // the former and its amount stays.
    for (auto it = syncedBalances.constBegin(); it != syncedBalances.constEnd(); ++it)
        m_balances.set(it.key().toUpper(), it.value());
    // An empty synced history keeps the local entries, although the balances have already been
    // replaced.
    if (syncedHistory.empty())
        return;
    m_history.clear();
    // A missing or wrongly typed field gets a default instead of dropping the entry, and the given
    // order is kept.
    for (const Json &o : syncedHistory) {
        ZarnVaultHistoryEntry e;
        // The current time stands in when the timestamp is missing, is not a string or cannot be
        // parsed.
        e.timestamp = DemoTime::fromUs(clock().nowUtcUs(), true);
        const auto ts = o.find("timestamp");
        if (ts != o.end() && ts->is_string()) {
            try {
                e.timestamp = DemoTime::parseIso(QString::fromStdString(ts->get<std::string>()));
            } catch (const RecordFormatError &) {
            }
        }
        e.kind = textOr(o, "kind", kDeposit);
        e.symbol = textOr(o, "symbol", QStringLiteral("ZARN")).toUpper();
        const auto amount = o.find("amount");
        e.amount = amount != o.end() && amount->is_number() ? amount->get<double>() : 0;
        const auto usd = o.find("verifiedUsdValue");
        if (usd != o.end() && usd->is_number())
            e.verifiedUsdValue = usd->get<double>();
        const auto dual = o.find("dualApprovalUsed");
        // Only the JSON value true counts; a number 1 or the string "true" reads as false.
        e.dualApprovalUsed = dual != o.end() && *dual == Json(true);
        e.receiptSha256 = textOr(o, "receiptSha256", QString());
        e.status = textOr(o, "status", QStringLiteral("Tamamlandı"));
        m_history.push_back(e);
    }
}

// Posts one JSON-RPC call and returns its "result" object. An unusable address, a failed transfer,
// a status other than 200 and a reply of the wrong shape all give nullopt, so the caller cannot
// tell them apart.
QCoro::Task<std::optional<ZarnAssetVaultEngine::Json>> ZarnAssetVaultEngine::callVaultRpc(Json params) const
{
    const QUrl url(ZarnTestnetEndpointResolver::preferredEndpoint(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = 1;
    envelope["method"] = "zarn_getVaultOverview";
    envelope["params"] = std::move(params);

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = QByteArray::fromStdString(envelope.dump());
    request.headers = jsonHeaders();
    request.timeouts.connect = std::chrono::milliseconds(2000);
    request.timeouts.head = std::chrono::milliseconds(2000);
    // The body gets a limit and a cap of its own, as every reply of the node does.
    request.timeouts.body = std::chrono::milliseconds(2000);
    // Less than the 6000 ms the three steps could take together: steps of 1900 ms each would stay
    // within their own limits, but the call ends at 5000 ms.
    request.timeouts.total = std::chrono::milliseconds(5000);
    request.maxBodyBytes = kMaxOverviewBytes;

    // One client for this exchange, closed by the transport on every path.
    const HttpResponse response = co_await Platform::http().send(request);
    // The size is tested here again, so the cap does not depend on the transport in use having
    // kept to maxBodyBytes.
    if (!response.transportOk() || response.status != 200 || response.body.size() > kMaxOverviewBytes)
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    decoder.decode(response.body);
    if (decoder.hasError())
        co_return std::nullopt;
    const Json reply = parseBoundedJson<Json>(response.body, std::size_t(kMaxOverviewBytes));
    if (reply.is_discarded() || !reply.is_object())
        co_return std::nullopt;
    // A JSON-RPC error reply carries "error" in place of "result" and so ends here as well.
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object())
        co_return std::nullopt;
    Json overview = *result;
    co_return overview;
}

} // namespace zarn
