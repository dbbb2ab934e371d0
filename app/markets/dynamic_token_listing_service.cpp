/*
 * Keeps in-memory tables of listed tokens, balances and pools, and guards what enters them. A
 * listing checks the id, waits for the node's record, then runs the record through the admission
 * rules and stores it in one stretch without suspension. Pool creation relies on the symbols
 * stored that way, builds an order-independent pair key, and registers the pool with the route
 * planner before recording it. The tables have no lock, so calls from several threads must not
 * overlap.
 */
#include "markets/dynamic_token_listing_service.h"

#include "markets/approved_economic_policy.h"
#include "markets/engine_errors.h"

#include <QCryptographicHash>

#include <cmath>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

// Plain range tests keep letters of other scripts out, which Unicode-aware upper-case tests would
// let through.
bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// 8 to 96 of a-z, A-Z, 0-9, "_", "-", ":".
bool isWellFormedTokenId(const QString &id)
{
    // Size counts UTF-16 units, which equals characters for any id that passes the loop below.
    if (id.size() < 8 || id.size() > 96)
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (!(isAsciiUpper(u) || (u >= u'a' && u <= u'z') || isAsciiDigit(u) || u == u'_' || u == u'-' || u == u':'))
            return false;
    }
    return true;
}

// An upper-case letter, then 1 to 11 upper-case letters or digits.
bool isWellFormedSymbol(const QString &symbol)
{
    // The length is tested first, so symbol[0] is not read on an empty string.
    if (symbol.size() < 2 || symbol.size() > 12 || !isAsciiUpper(symbol[0].unicode()))
        return false;
    for (QChar c : symbol) {
        if (!(isAsciiUpper(c.unicode()) || isAsciiDigit(c.unicode())))
            return false;
    }
    return true;
}

// The comparison is exact, so the symbol must already be upper case.
bool isReservedSymbol(const QString &symbol)
{
    static const QSet<QString> reserved = {QStringLiteral("ZARN"), QStringLiteral("ZARNX"), QStringLiteral("WZARN"),
                                           QStringLiteral("ZARNUSD"), QStringLiteral("NATIVE")};
    return reserved.contains(symbol);
}

// A member as text: a string as it is, an absent or null member as "", anything else
// as its JSON text.
QString memberText(const Json &record, const char *key)
{
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// "decimals" truncated to a whole number, as its text for the refusal; -1 when it is
// absent or no number.
std::pair<qint64, QString> decimalsOf(const Json &record)
{
    auto it = record.find("decimals");
    if (it == record.end() || !it->is_number())
        return {-1, QStringLiteral("-1")};
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        // Capped before narrowing: 18446744073709551615 would otherwise turn into -1. The cap lies
        // beyond the permitted 18, so the value is still refused, and the text keeps the real
        // number for the message.
        return {v > 1000 ? 1000 : qint64(v), QString::number(v)};
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return {v, QString::number(v)};
    }
    // A fraction is dropped, so 6.9 counts as 6. A value of -0.5 truncates to negative zero, whose
    // text "-0" is shown as "0". Large magnitudes of either sign become 1000, which keeps the cast
    // in range and is refused later.
    const double t = std::trunc(it->get<double>());
    const QString text = QString::number(t, 'f', 0);
    return {std::fabs(t) > 1000 ? 1000 : qint64(t), text == QLatin1String("-0") ? QStringLiteral("0") : text};
}

// Zero stands for an absent or unreadable supply, and admitRecord refuses it together with
// negative ones.
ExactInt supplyOf(const Json &record)
{
    auto it = record.find("total_supply_units");
    if (it == record.end())
        return 0;
    if (auto exact = exactFromJson(*it))
        return *exact;
    return parseExactInteger(it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString::fromStdString(it->dump()))
        .value_or(0);
}

// Being noreturn lets callers use it as a guard: the code after it may rely on the condition, such
// as the record being present.
[[noreturn]] void refuseState(const QString &message)
{
    throw EngineStateError(message);
}

// Used for values that are malformed or out of range, whereas the state variant reports conflicts
// and values that the listing or pair rules do not admit.
[[noreturn]] void refuseArgument(const QString &message)
{
    throw EngineArgumentError(message);
}

} // namespace

QString ZarnListedToken::formatUnits(const ExactInt &amount) const
{
    const bool negative = amount < 0;
    // Splitting the magnitude keeps the remainder positive and preserves the sign of small
    // amounts: with 8 decimals, -50000000 has a whole part of 0 but still prints as "-0.50000000".
    const ExactInt magnitude = negative ? ExactInt(-amount) : amount;
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (decimals <= 0)
        return sign + exactText(magnitude);
    const ExactInt scale = boost::multiprecision::pow(ExactInt(10), unsigned(decimals));
    // Padding keeps the leading zeros: with 6 decimals, 5 units give the fraction "000005", not
    // "5".
    const QString fraction = exactText(magnitude % scale).rightJustified(decimals, QLatin1Char('0'));
    // Digits past the eighth are cut, not rounded: with 18 decimals, 1999999999999999999 prints as
    // "1.99999999".
    return sign + exactText(magnitude / scale) + QLatin1Char('.') + fraction.left(8);
}

ZarnDynamicTokenListingService &ZarnDynamicTokenListingService::shared()
{
    static ZarnDynamicTokenListingService service;
    return service;
}

ZarnDynamicTokenListingService::ZarnDynamicTokenListingService()
    : ZarnDynamicTokenListingService(ZarnDexAmmEngine412::shared().pools().values())
{
}

// The seed pools are kept as a copy so that resetForTests can rebuild the planner from them.
ZarnDynamicTokenListingService::ZarnDynamicTokenListingService(const std::vector<ZarnAmmPoolState412> &seedPools)
    : m_seedPools(seedPools), m_routePlanner(seedPools)
{
}

QCoro::Task<ZarnListedToken> ZarnDynamicTokenListingService::verifyAndListTokenViaRpc(Fetch fetch, QString tokenId)
{
    const QString id = tokenId.trimmed();
    // Both tests come before the fetch, so an ill-formed or already listed id causes no node
    // request.
    if (!isWellFormedTokenId(id))
        refuseArgument(QStringLiteral("FAKE_OR_INVALID_TOKEN_ID_FORMAT"));
    if (m_listedPositionById.contains(id))
        refuseState(QStringLiteral("DUPLICATE_TOKEN_ID:") + id);
    auto pending = fetch(id);
    const std::optional<Json> record = co_await std::move(pending);
    if (!record)
        refuseState(QStringLiteral("TOKEN_NOT_FOUND_ON_RPC:") + id);
    // No suspension happens between the admission checks and the store, so another listing on the
    // same thread cannot slip in between them.
    ZarnListedToken token = admitRecord(*record, id);
    co_return token;
}

// The order of the checks decides which code is reported when several rules fail. Each refusal
// throws before store, leaving the tables as they were.
ZarnListedToken ZarnDynamicTokenListingService::admitRecord(const Json &record, const QString &id)
{
    const Json empty = Json::object();
    // A record that is not an object is read as an empty one, so it fails at the chain test. The
    // reference needs "empty" to stay alive for the rest of the method.
    const Json &r = record.is_object() ? record : empty;
    const QString chain = memberText(r, "chain_id");
    if (chain != QLatin1String(kOwnChainId))
        refuseState(QStringLiteral("WRONG_NETWORK_TOKEN_REJECTED:") + chain);
    const QString recordId = memberText(r, "token_id");
    if (recordId != id)
        refuseState(QStringLiteral("FAKE_TOKEN_ID_MISMATCH:") + recordId + QStringLiteral("!=") + id);

    // Trimmed and upper-cased before the tests, so " abc " is checked and stored as "ABC" and the
    // duplicate test does not depend on case.
    const QString symbol = memberText(r, "symbol").trimmed().toUpper();
    const QString name = memberText(r, "name").trimmed();
    const auto [decimals, decimalsText] = decimalsOf(r);
    const QString mintAuthority = memberText(r, "mint_authority").toUpper();
    const ExactInt supply = supplyOf(r);

    if (!isWellFormedSymbol(symbol))
        refuseArgument(QStringLiteral("INVALID_TOKEN_SYMBOL:") + symbol);
    if (isReservedSymbol(symbol))
        refuseState(QStringLiteral("RESERVED_NATIVE_SYMBOL_FORBIDDEN:") + symbol);
    if (m_symbolToId.contains(symbol))
        refuseState(QStringLiteral("DUPLICATE_TOKEN_SYMBOL:") + symbol);
    if (name.size() < 2 || name.size() > 64)
        refuseArgument(QStringLiteral("INVALID_TOKEN_NAME"));
    if (decimals < 0 || decimals > 18)
        refuseArgument(QStringLiteral("INVALID_DECIMALS:") + decimalsText);
    // An absent authority reads as empty text and is refused too; the record has to say "none"
    // explicitly, in any letter case.
    if (mintAuthority != QLatin1String("NONE"))
        refuseState(QStringLiteral("ARBITRARY_MINT_AUTHORITY_FORBIDDEN:") + mintAuthority);
    if (supply <= 0)
        refuseArgument(QStringLiteral("INVALID_TOTAL_SUPPLY"));

    // A listing of the same id that finished while this one waited for the node.
    if (m_listedPositionById.contains(id))
        refuseState(QStringLiteral("DUPLICATE_TOKEN_ID:") + id);
    // The supply is only checked, not kept, and decimals fit an int because the range test has
    // passed.
    ZarnListedToken token{id, symbol, name, int(decimals), QStringLiteral("NONE")};
    store(token, chain);
    return token;
}

void ZarnDynamicTokenListingService::store(const ZarnListedToken &token, const QString &chainId)
{
    // The current size is the index the token is about to take, so this has to run before
    // push_back.
    m_listedPositionById.insert(token.tokenId, m_listed.size());
    m_listed.push_back(token);
    m_symbolToId.insert(token.symbol, token.tokenId);
    m_catalog.upsert(token.symbol, chainId, token);
}

// Matches exact upper-case text, which is why createDynamicLiquidityPool normalises its arguments
// first.
bool ZarnDynamicTokenListingService::isKnownAsset(const QString &symbol) const
{
    return symbol == QLatin1String("ZARN") || symbol == QLatin1String("USDT") || symbol == QLatin1String("BTC")
           || m_symbolToId.contains(symbol);
}

QString ZarnDynamicTokenListingService::dynamicPoolId(const QString &pairKey)
{
    // Expects the sorted pair key; the reverse order would give the same pair a different id.
    const QByteArray digest = QCryptographicHash::hash((QStringLiteral("ZARN_DEX_PAIR_V1::") + pairKey).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex();
    return QStringLiteral("zarnx_pair_") + QString::fromLatin1(digest.left(24));
}

ZarnDynamicPoolCreationResult ZarnDynamicTokenListingService::createDynamicLiquidityPool(const QString &assetA,
                                                                                         const QString &assetB,
                                                                                         qint64 reserveAUnits,
                                                                                         qint64 reserveBUnits)
{
    const QString a = assetA.trimmed().toUpper();
    const QString b = assetB.trimmed().toUpper();
    if (a.isEmpty() || b.isEmpty() || a == b)
        refuseState(QStringLiteral("IDENTICAL_PAIR_TOKENS_REJECTED"));
    if (!isKnownAsset(a) || !isKnownAsset(b))
        refuseState(QStringLiteral("UNLISTED_TOKEN_IN_PAIR:") + a + QLatin1Char('/') + b);
    // Sorting makes the key independent of argument order: ZARN with USDT and USDT with ZARN both
    // give "USDT:ZARN", so the second is refused as a duplicate.
    const QString pairKey = a < b ? a + QLatin1Char(':') + b : b + QLatin1Char(':') + a;
    if (m_pairKeys.contains(pairKey))
        refuseState(QStringLiteral("DUPLICATE_PAIR_REJECTED:") + pairKey);
    const auto lp = ZarnApprovedEconomicPolicy412::initialLiquidity(ExactInt(reserveAUnits), ExactInt(reserveBUnits));
    const QString poolId = dynamicPoolId(pairKey);
    // The pool keeps the caller's order of assets, since each reserve belongs to the asset in the
    // same position.
    ZarnAmmPoolState412 pool(poolId, a, b, reserveAUnits, reserveBUnits, 0);
    // Comes after the liquidity calculation and before the tables change, so an exception from
    // either leaves no pair key or pool recorded.
    m_routePlanner.registerPool(pool);
    m_pairKeys.insert(pairKey);
    m_pools.push_back({poolId, pool, ExactInt(ZarnApprovedEconomicPolicy412::kPermanentlyLockedLp), lp.providerLp});
    return m_pools.back();
}

ZarnDynamicTokenListingService::Amount ZarnDynamicTokenListingService::tokenBalance(const QString &address,
                                                                                    const QString &tokenId) const
{
    // Uses find because indexing would add rows; an unknown owner or token simply reads as 0.
    auto a = m_balances.find(address);
    if (a == m_balances.end())
        return 0;
    auto t = a->second.find(tokenId);
    return t == a->second.end() ? Amount(0) : t->second;
}

// Only the id is checked for duplicates. A repeated symbol points the symbol map and the catalog
// entry at the newer token, while the token list keeps both.
void ZarnDynamicTokenListingService::listToken(ZarnListedToken token)
{
    if (m_listedPositionById.contains(token.tokenId))
        return;
    store(token, QString::fromLatin1(kOwnChainId));
}

void ZarnDynamicTokenListingService::setTokenBalance(const QString &address, const QString &tokenId, Amount amount)
{
    // Replaces the amount rather than adding to it and creates missing rows; a zero is stored as
    // an entry.
    m_balances[address][tokenId] = std::move(amount);
}

void ZarnDynamicTokenListingService::resetForTests()
{
    m_catalog = {};
    m_listed.clear();
    m_listedPositionById.clear();
    m_symbolToId.clear();
    m_balances.clear();
    m_pools.clear();
    m_pairKeys.clear();
    // Rebuilding from the seeds drops the dynamic pools that had been registered with the planner.
    m_routePlanner = ZarnSmartRoutePlanner(m_seedPools);
}

} // namespace zarn
