#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>

#include <boost/multiprecision/cpp_int.hpp>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

struct ZarnC49ServerAnswer {
    nlohmann::ordered_json body;
    int statusCode = 200;
};

// The lab chain's public query interface, answered from memory: no socket, nothing
// persisted. Answers are computed at once and handed back on a later turn, as a
// server's would be.
class ZarnIsolatedC49ContractServer {
public:
    static constexpr const char *kFaucetSender = "zarn1tfaucet000000000000000000";

    virtual ~ZarnIsolatedC49ContractServer() = default;

    virtual QCoro::Task<ZarnC49ServerAnswer> getJson(QString path);
    // Every post is a faucet request; the path is not examined.
    virtual QCoro::Task<ZarnC49ServerAnswer> postJson(QString path, nlohmann::ordered_json request);

    // The answers themselves, without the turn of the event loop.
    ZarnC49ServerAnswer answerGet(const QString &path) const;
    ZarnC49ServerAnswer answerPost(const nlohmann::ordered_json &request);

    qint64 headHeight() const { return m_headHeight; }

private:
    nlohmann::ordered_json identity() const;

    qint64 m_headHeight = 101;
    bool m_staticSnapshot = false;
    boost::multiprecision::cpp_int m_recommendedL1Fee = 1000;
    std::map<QString, boost::multiprecision::cpp_int> m_balances;
    QHash<QString, qint64> m_nonces;
    std::map<QString, nlohmann::ordered_json> m_transactions;
    QHash<QString, QStringList> m_transactionsByAddress;
};

} // namespace zarn
