/*
 * Holds two in-memory pools and executes signed swaps against the first one. executeSignedSwap has
 * signatureHolds check the signature and the paired key, then ties the signed envelope to the
 * unsigned one by recomputing its hash, then matches the payload with the requested trade.
 * Reserves, history and the executed ids change only after the last refusal point, so they move
 * together or not at all.
 */
#include "markets/shared_native_dex_bridge.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "wallet/keys/ed25519.h"

#include <cstdint>

namespace zarn {

namespace {

constexpr const char *kSwapPool = "pool_zarn_usdt";

// Exactly 2 * size lower-case hexadecimal digits.
std::optional<QByteArray> lowerHex(const QString &text, int size)
{
    if (text.size() != 2 * size)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, so they have to be rejected
    // here or a malformed text would yield fewer bytes than size.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

std::span<const std::uint8_t> bytes(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())};
}

// Every answer names the envelope's tx id, so the caller knows which one was refused.
ZarnNativeDexSwapResult refused(const QString &txId, const char *code, qint64 fee = 0)
{
    ZarnNativeDexSwapResult r;
    r.txId = txId;
    r.errorCode = QString::fromLatin1(code);
    r.feeAtomic = fee;
    return r;
}

bool payloadText(const nlohmann::ordered_json &payload, const char *key, const char *expected)
{
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() && it->get<std::string>() == expected;
}

// Only a JSON integer matches; the same amount written as a string or with a decimal point is
// refused.
bool payloadAmount(const nlohmann::ordered_json &payload, qint64 expected)
{
    auto it = payload.find("amount_in");
    return it != payload.end() && it->is_number_integer() && exactFromJson(*it) == ExactInt(expected);
}

} // namespace

ZarnSharedNativeDexBridge::ZarnSharedNativeDexBridge(SessionKeyLookup sessionKeys, std::shared_ptr<Clock> clock)
    : m_sessionKeys(std::move(sessionKeys)), m_clock(std::move(clock))
{
    // One whole token is 100,000,000 units, so 500,000 tokens are held as 50,000,000,000,000.
    const ExactInt scale = 100'000'000;
    // The swap pool has to stay first, because executeSignedSwap takes m_pools.front() instead of
    // searching by id.
    m_pools.push_back({QString::fromLatin1(kSwapPool), QStringLiteral("tZARN"), QStringLiteral("tUSDT"),
                       500'000 * scale, 500'000 * scale, 0});
    m_pools.push_back({QStringLiteral("pool_zarn_eth"), QStringLiteral("tZARN"), QStringLiteral("SepoliaETH"),
                       320'000 * scale, 100 * scale, 0});
}

const ZarnSharedLiquidityPool *ZarnSharedNativeDexBridge::pool(const QString &poolId) const
{
    for (const auto &p : m_pools) {
        if (p.poolId == poolId)
            return &p;
    }
    return nullptr;
}

bool ZarnSharedNativeDexBridge::signatureHolds(const ZarnSignedNativeDexEnvelope &s) const
{
    const auto publicKey = lowerHex(s.signerPubkeyHex, int(ZarnEd25519::kPublicKeySize));
    const auto signature = lowerHex(s.signatureHex, int(ZarnEd25519::kSignatureSize));
    if (!publicKey || !signature)
        return false;
    const QByteArray message = ZarnNativeDexProtocolSpec::desktopSigningMessage(s.sessionId, s.action, s.unsignedTxHash);
    if (!ZarnEd25519::verify(bytes(*publicKey), bytes(message), bytes(*signature)))
        return false;
    // The key must be the one the paired session holds, not one the envelope brings along.
    const std::optional<QString> pairedKey = m_sessionKeys ? m_sessionKeys(s.sessionId, s.signerWallet) : std::nullopt;
    // The envelope's key is already known to be lower case, as lowerHex accepts nothing else, so
    // only the paired key needs folding.
    return pairedKey && pairedKey->toLower() == s.signerPubkeyHex;
}

ZarnNativeDexSwapResult ZarnSharedNativeDexBridge::executeSignedSwap(qint64 amountInAtomic,
                                                                     const ZarnUnsignedNativeDexEnvelope &envelope,
                                                                     const ZarnSignedNativeDexEnvelope &signedEnvelope)
{
    if (!signatureHolds(signedEnvelope))
        return refused(signedEnvelope.txId, "INVALID_ENVELOPE_SIGNATURE");
    // The signature covers the unsigned hash only: the envelope executed must be the one hashed.
    const QString recomputed = ZarnUnsignedNativeDexEnvelope::canonicalHash(
        envelope.action(), envelope.signerWallet(), envelope.chainId(), envelope.nonce(), envelope.payload());
    // The transaction id must derive from the recomputed hash. The same content therefore cannot
    // return under a fresh id and slip past the m_executedTxIds test below.
    if (recomputed != envelope.unsignedHash() || recomputed != signedEnvelope.unsignedTxHash
        || signedEnvelope.action != envelope.action() || signedEnvelope.signerWallet != envelope.signerWallet()
        || signedEnvelope.txId != ZarnSignedNativeDexEnvelope::txIdFor(recomputed))
        return refused(signedEnvelope.txId, "ENVELOPE_PAYLOAD_MISMATCH");
    if (signedEnvelope.action != QLatin1String("SWAP"))
        return refused(signedEnvelope.txId, "ACTION_MISMATCH_EXPECTED_SWAP");
    if (amountInAtomic <= 0)
        return refused(signedEnvelope.txId, "INVALID_TRADE_AMOUNT");
    const auto &payload = envelope.payload();
    if (!payloadAmount(payload, amountInAtomic) || !payloadText(payload, "pool_id", kSwapPool)
        || !payloadText(payload, "token_in", "tZARN") || !payloadText(payload, "token_out", "tUSDT"))
        return refused(signedEnvelope.txId, "ENVELOPE_PAYLOAD_MISMATCH");
    if (m_executedTxIds.contains(signedEnvelope.txId))
        return refused(signedEnvelope.txId, "ENVELOPE_ALREADY_EXECUTED");

    ZarnSharedLiquidityPool &p = m_pools.front();
    const ExactInt amountIn = amountInAtomic;
    // The fee is 0.08 percent, rounded down. An input of 1249 units gives 9992 / 10000 = 0 and is
    // refused below; 1250 is the smallest that pays a fee, of 1 unit.
    const ExactInt fee = amountIn * 8 / 10'000;
    if (fee <= 0)
        return refused(signedEnvelope.txId, "ZERO_TRADING_FEE_FORBIDDEN");
    const ExactInt net = amountIn - fee;
    // Constant-product output, rounded down in the pool's favour. On the seeded pool an input of
    // 100,000,000 has a fee of 80,000 and a net of 99,920,000, and returns 99,919,800. The product
    // of reserve and net is far beyond qint64 here, hence ExactInt.
    const ExactInt amountOut = p.quoteReserveAtomic * net / (p.baseReserveAtomic + net);
    if (amountOut <= 0)
        return refused(signedEnvelope.txId, "INSUFFICIENT_LIQUIDITY", fee.convert_to<qint64>());

    // The whole input enters the reserve, fee included, while the output was priced on the net
    // amount, so the product of the reserves never falls. accruedFeesAtomic is a running tally of
    // the fees.
    p.baseReserveAtomic += amountIn;
    p.quoteReserveAtomic -= amountOut;
    p.accruedFeesAtomic += fee;
    // Recorded only for a completed swap; an envelope refused earlier does not use up its id.
    m_executedTxIds.insert(signedEnvelope.txId);
    const Clock &clock = m_clock ? *m_clock : Platform::clock();
    m_history.push_back({QStringLiteral("SWAP ") + p.pair() + QStringLiteral(" in=") + exactText(amountIn)
                             + QStringLiteral(" out=") + exactText(amountOut),
                         clock.nowUtc()});
    ZarnNativeDexSwapResult result;
    result.ok = true;
    // Fits qint64: the output is below the quote reserve, which starts at 50,000,000,000,000 and
    // only shrinks.
    result.amountOutAtomic = amountOut.convert_to<qint64>();
    result.feeAtomic = fee.convert_to<qint64>();
    result.txId = signedEnvelope.txId;
    return result;
}

} // namespace zarn
