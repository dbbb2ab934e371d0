/*
 * Asks each public network for its newest block or slot and turns the answer into a status text.
 * Bitcoin is a plain GET whose body is the number itself; the other networks go through rpc(),
 * which posts a JSON-RPC body and returns the bare result member. Both paths read the reply with
 * strictBody(). Failures leave as exceptions with short internal words, which
 * NetworkStatusController::check() replaces with its own text.
 */
#include "chain/public/network_status_service.h"

#include "chain/public/rpc_response_guard.h"
#include "chain/public/usdt_networks.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "platform/bounded_json.h"
#include "platform/decimal_text.h"
#include "platform/whole_match.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace zarn {
namespace {

const HttpTimeouts kStatusTimeouts{std::chrono::seconds(8), std::chrono::seconds(10), std::chrono::seconds(10)};

// Accepts only a completed transfer with status 200 and valid UTF-8, so the callers parse text
// that has passed these checks.
QString strictBody(const HttpResponse &response)
{
    if (!response.transportOk())
        throw std::runtime_error(httpErrorName(response.error).toStdString());
    if (response.status != 200)
        throw std::runtime_error("status");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(response.body);
    if (decoder.hasError())
        throw std::runtime_error("utf-8");
    return text;
}

// Positional params holding one object: [{"commitment":"finalized"}]. It asks for the latest
// finalized slot instead of one that may still be rolled back.
json slotParams() { return json::array({json{{"commitment", "finalized"}}}); }

QCoro::Task<json> rpc(QString endpoint, QByteArray body)
{
    // The parameters are taken by value and so live in the coroutine frame across the suspension
    // below.
    HttpRequest request = publicChainRequest(QUrl(endpoint), body, kStatusTimeouts);
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    const json answer = parseBoundedJsonOrThrow<json>(strictBody(response).toStdString(), kRpcResponseLimitBytes);
    checkRpcJsonStructure(answer);
    // The presence of an error member is enough to refuse the reply, even if its value is null.
    if (!answer.is_object() || answer.contains("error") || !answer.contains("result"))
        throw std::runtime_error("rpc answer");
    co_return answer["result"];
}

QString heightText(const json &result)
{
    if (!result.is_string())
        throw std::runtime_error("height");
    const QString text = QString::fromStdString(result.get<std::string>());
    static const QRegularExpression hex(QStringLiteral("^0x[0-9a-fA-F]+$"));
    // The pattern is tested first, so mid(2) surely skips "0x": "0x10" gives the digits "10" and
    // the height 16. "0x0" parses but is refused below, because a live chain has a block above
    // zero.
    const auto height = wholeMatch(hex, text) ? parseHexDigits(QStringView(text).mid(2)) : std::nullopt;
    if (!height || *height < 1)
        throw std::runtime_error("height");
    return QStringLiteral("Bağlandı · Son blok: ") + QString::fromStdString(height->str());
}

} // namespace

QCoro::Task<QString> PublicNetworkStatusService::fetchBitcoin()
{
    HttpRequest request = publicChainRequest(QUrl(PublicChainEndpoints::current().btcExplorer + QStringLiteral("/api/blocks/tip/height")),
                                             std::nullopt, kStatusTimeouts);
    const HttpResponse response = co_await Platform::http().send(std::move(request));
    bool ok = false;
    // trimmed() tolerates a line break after the number, so "840000\n" reads as 840000. Empty
    // text, other characters or a number beyond 64 bits leave ok false.
    const qlonglong height = strictBody(response).trimmed().toLongLong(&ok, 10);
    if (!ok || height <= 0)
        throw std::runtime_error("height");
    co_return QStringLiteral("Bağlandı · Son blok: ") + QString::number(height);
}

QCoro::Task<QString> PublicNetworkStatusService::fetchEthereum()
{
    co_return heightText(co_await rpc(PublicChainEndpoints::current().eth, publicJsonRpcBody("eth_blockNumber", json::array())));
}

QCoro::Task<QString> PublicNetworkStatusService::fetchBNB()
{
    // Read once, so that the chain id and the block height are asked of the same endpoint.
    const QString endpoint = PublicChainEndpoints::current().bnb;
    const json chain = co_await rpc(endpoint, publicJsonRpcBody("eth_chainId", json::array()));
    // 0x38 is 56, the chain id of BNB Smart Chain. Other EVM chains answer eth_blockNumber in the
    // same form, so without this test a wrong chain would look connected. The comparison is
    // textual: "0x038" is refused.
    if (chain != json("0x38"))
        throw std::runtime_error("chain id");
    co_return heightText(co_await rpc(endpoint, publicJsonRpcBody("eth_blockNumber", json::array())));
}

QCoro::Task<QString> PublicNetworkStatusService::fetchSolana()
{
    const json slot = co_await rpc(PublicChainEndpoints::current().sol, publicJsonRpcBody("getSlot", slotParams()));
    // A slot given as a string or a fraction is refused, as are zero and negative numbers.
    if (!(slot.is_number_integer() || slot.is_number_unsigned()) || slot.get<qint64>() < 1)
        throw std::runtime_error("slot");
    co_return QStringLiteral("Bağlandı · Son slot: ") + QString::number(slot.get<qint64>());
}

} // namespace zarn
