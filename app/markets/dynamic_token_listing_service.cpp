#include "markets/dynamic_token_listing_service.h"

#include <algorithm>

namespace zarn {

QString ZarnListedToken::formatUnits(const boost::multiprecision::cpp_int &amount) const
{
    const bool negative = amount < 0;
    const boost::multiprecision::cpp_int magnitude = negative ? -amount : amount;
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (decimals <= 0)
        return sign + QString::fromStdString(magnitude.str());
    const boost::multiprecision::cpp_int scale = boost::multiprecision::pow(boost::multiprecision::cpp_int(10), decimals);
    const boost::multiprecision::cpp_int whole = magnitude / scale;
    const boost::multiprecision::cpp_int rest = magnitude % scale;
    const QString fraction = QString::fromStdString(rest.str()).rightJustified(decimals, QLatin1Char('0'));
    return sign + QString::fromStdString(whole.str()) + QLatin1Char('.') + fraction.left(8);
}

ZarnDynamicTokenListingService &ZarnDynamicTokenListingService::shared()
{
    static ZarnDynamicTokenListingService s;
    return s;
}

void ZarnDynamicTokenListingService::listToken(ZarnListedToken token)
{
    const bool listed = std::any_of(m_listed.begin(), m_listed.end(),
                                    [&](const ZarnListedToken &t) { return t.tokenId == token.tokenId; });
    if (!listed)
        m_listed.push_back(std::move(token));
}

ZarnDynamicTokenListingService::Amount ZarnDynamicTokenListingService::tokenBalance(const QString &address,
                                                                                    const QString &tokenId) const
{
    auto a = m_balances.find(address);
    if (a == m_balances.end())
        return 0;
    auto t = a->second.find(tokenId);
    return t == a->second.end() ? Amount(0) : t->second;
}

void ZarnDynamicTokenListingService::setTokenBalance(const QString &address, const QString &tokenId, Amount amount)
{
    m_balances[address][tokenId] = std::move(amount);
}

void ZarnDynamicTokenListingService::resetForTests()
{
    m_listed.clear();
    m_balances.clear();
}

} // namespace zarn
