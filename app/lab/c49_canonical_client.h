#pragma once

#include "lab/isolated_c49_contract_server.h"

#include <QString>

#include <optional>
#include <stdexcept>

#include <boost/multiprecision/cpp_int.hpp>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// A bad account, a non-positive or oversized faucet amount, an empty hash.
class C49ArgumentError : public std::invalid_argument {
public:
    explicit C49ArgumentError(const QString &message)
        : std::invalid_argument(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A refused path, an answer other than 200, a foreign chain, a wrong asset or a malformed value.
class C49StateError : public std::logic_error {
public:
    explicit C49StateError(const QString &message) : std::logic_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

struct ZarnC49BalanceResponse {
    QString address;
    boost::multiprecision::cpp_int balanceBaseUnits;
    qint64 nonce = 0;
    bool isStaticSnapshot = false;
};

struct ZarnC49FaucetResult {
    boost::multiprecision::cpp_int amountUnits;
    bool granted = false;
    QString txHash;
};

enum class ZarnC49TxFinalityState { pending, finalized, rejected };

struct ZarnC49TxReceipt {
    QString txHash;
    QString chainId;
    QString sender;
    QString recipient;
    boost::multiprecision::cpp_int amountUnits;
    boost::multiprecision::cpp_int feeUnits;
    ZarnC49TxFinalityState finality = ZarnC49TxFinalityState::pending;
    std::optional<qint64> blockHeight;
    std::optional<QString> inclusionProofHash;
    bool verified = false;
};

struct ZarnC49ExplorerLinkResult {
    std::optional<QString> link;
    QString reason;
};

// Query client of the lab chain's public interface. Every answer must carry the
// chain's pinned identity, and administrative paths never leave the client.
class ZarnC49CanonicalClient {
public:
    static constexpr const char *kLabAccount = "zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq";

    explicit ZarnC49CanonicalClient(ZarnIsolatedC49ContractServer &server) : m_server(server) {}

    QCoro::Task<ZarnC49BalanceResponse> fetchAccountBalance();
    QCoro::Task<ZarnC49FaucetResult> requestTestZarnFaucet(boost::multiprecision::cpp_int amountUnits);
    QCoro::Task<ZarnC49TxReceipt> fetchTransactionReceipt(QString txHash);
    ZarnC49ExplorerLinkResult buildExplorerTxLink(const QString &txHash) const;

    static void assertChainAndGenesis(const nlohmann::ordered_json &body);
    static void assertPublicUserPathAllowed(const QString &path);
    static ZarnC49TxReceipt parseReceipt(const nlohmann::ordered_json &body);
    // The explorer's base address without trailing slashes.
    static QString explorerBase();

private:
    ZarnIsolatedC49ContractServer &m_server;
};

} // namespace zarn
