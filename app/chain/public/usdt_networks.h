#pragma once

#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

namespace zarn {

// Errors of the public balance services; the text is what the screen shows.
class BalanceServiceException : public std::runtime_error {
public:
    enum class Kind { Format, State, Argument, Plain };
    BalanceServiceException(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString text() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

struct UsdtNetwork {
    QString code;
    QString label;
    QString contractOrMint;
    int decimals;
};

const std::vector<UsdtNetwork> &usdtNetworks();
std::optional<UsdtNetwork> usdtNetworkByCode(const QString &code);

// Atomic units as decimal text with exactly `decimals` fraction digits.
QString formatTokenAmount(const boost::multiprecision::cpp_int &amount, int decimals);

// The public endpoints the balance services read; tests point them at fakes.
struct PublicChainEndpoints {
    QString btcExplorer;
    QString eth;
    QString bnb;
    QString sol;

    static PublicChainEndpoints builtIn();
    static PublicChainEndpoints &current();
};

} // namespace zarn
