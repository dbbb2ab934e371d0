#pragma once

#include <QString>

#include <map>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

namespace zarn {

// A listed test token.
struct ZarnListedToken {
    QString tokenId;
    QString symbol; // upper case
    QString name;
    int decimals = 0;

    // Integer part, ".", then the fraction left-padded with zeros and cut to at most
    // 8 digits; the plain integer when decimals is 0.
    QString formatUnits(const boost::multiprecision::cpp_int &amount) const;
};

// The process-wide token listing service: listed tokens in listing order and the
// token balances by address.
class ZarnDynamicTokenListingService {
public:
    using Amount = boost::multiprecision::cpp_int;

    static ZarnDynamicTokenListingService &shared();

    const std::vector<ZarnListedToken> &listedTokens() const { return m_listed; }
    // Lists a token once; a token id already listed is left as it is.
    void listToken(ZarnListedToken token);

    // Balance of a token for an address; 0 when there is no entry.
    Amount tokenBalance(const QString &address, const QString &tokenId) const;
    void setTokenBalance(const QString &address, const QString &tokenId, Amount amount);
    const std::map<QString, std::map<QString, Amount>> &tokenBalances() const { return m_balances; }
    void clearTokenBalances() { m_balances.clear(); }

    // Empty tables (tests).
    void resetForTests();

private:
    std::vector<ZarnListedToken> m_listed;
    std::map<QString, std::map<QString, Amount>> m_balances;
};

} // namespace zarn
