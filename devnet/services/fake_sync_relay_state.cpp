#include "devnet/services/fake_sync_relay.h"
#include "devnet/services/fake_sync_relay_support.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <algorithm>
#include <map>

// What the relay holds, as named entries a server keeps across restarts.
namespace zarn::test {

using Json = FakeSyncRelay::Json;
using namespace relay;

namespace {

Json responseJson(const FakeResponse &r)
{
    return Json{{"status", r.status}, {"body", r.body.toStdString()}};
}

FakeResponse responseFrom(const Json &j)
{
    return FakeResponse::text(QByteArray::fromStdString(j.at("body").get<std::string>()), j.at("status").get<int>(), "application/json");
}

// Shapes of the entries, as persistentState() writes them.
bool hasText(const Json &v, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (!v.contains(k) || !v.at(k).is_string())
            return false;
    return true;
}

bool hasInteger(const Json &v, const char *key, bool required)
{
    if (!v.contains(key))
        return !required;
    return v.at(key).is_number_integer() && v.at(key).get<qint64>() >= 0;
}

bool hasTruth(const Json &v, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (!v.contains(k) || !v.at(k).is_boolean())
            return false;
    return true;
}

bool isNumber(const std::string &text)
{
    return !text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<QString> FakeSyncRelay::checkEntry(const std::string &name, const Json &v)
{
    const std::size_t slash = name.find('/');
    const std::string kind = name.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    bool ok = false;
    if (kind == "account")
        ok = v.is_object() && hasText(v, {"accountId", "name", "totpSecretBase32", "authMode"}) && v.contains("record") && v.at("record").is_object()
            && v.at("accountId").get<std::string>() == rest && !rest.empty();
    else if (kind == "reservation")
        ok = v.is_string() && !rest.empty();
    else if (kind == "session")
        ok = v.is_object() && hasText(v, {"sessionId", "accountKey", "deviceId", "accessToken", "refreshToken"})
            && v.at("sessionId").get<std::string>() == rest && hasInteger(v, "epoch", true) && hasTruth(v, {"revoked", "accessExpired"})
            && hasInteger(v, "accessIssuedAtMs", false) && hasInteger(v, "renewedAtMs", false) && hasInteger(v, "revokedAtMs", false);
    else if (kind == "transfer" || kind == "custody")
        ok = v.is_object() && hasText(v, {"body"}) && v.contains("status") && v.at("status").is_number_integer()
            && v.at("status").get<qint64>() >= 100 && v.at("status").get<qint64>() <= 599;
    else if (kind == "unlock" || kind == "trustRequest")
        ok = v.is_object() && hasText(v, {"requestId", "accountId", "origin", "status"});
    else if (kind == "trustCode" || kind == "qrApproval")
        ok = v.is_object() && isNumber(rest);
    else if (kind == "revokedWebsite")
        ok = v == Json(true) && !rest.empty();
    else if (name == "counters")
        ok = v.is_object() && hasInteger(v, "counter", true) && hasInteger(v, "transfers", true) && hasInteger(v, "custody", true)
            && v.at("counter").get<qint64>() < (1LL << 31) && v.at("transfers").get<qint64>() < (1LL << 31) && v.at("custody").get<qint64>() < (1LL << 31);
    else
        return QStringLiteral("unknown relay entry %1").arg(QString::fromStdString(name.substr(0, 64)));
    if (!ok)
        return QStringLiteral("relay entry %1 is not what the relay writes").arg(QString::fromStdString(name.substr(0, 64)));
    return std::nullopt;
}

Json FakeSyncRelay::persistentState() const
{
    Json out = Json::object();
    for (const auto &a : m_accounts)
        out["account/" + ss(a.accountId)] = Json{{"accountId", ss(a.accountId)}, {"name", ss(a.name)}, {"record", a.record},
                                                 {"totpSecretBase32", ss(a.totpSecretBase32)}, {"authMode", ss(a.authMode)}};
    for (auto it = m_reservations.begin(); it != m_reservations.end(); ++it)
        out["reservation/" + ss(it.key())] = ss(it.value());
    for (const auto &s : m_sessions)
        out["session/" + ss(s.sessionId)] = Json{{"sessionId", ss(s.sessionId)}, {"accountKey", ss(s.accountKey)}, {"deviceId", ss(s.deviceId)},
                                                 {"accessToken", ss(s.accessToken)}, {"refreshToken", ss(s.refreshToken)},
                                                 {"epoch", s.epoch}, {"revoked", s.revoked}, {"accessExpired", s.accessExpired},
                                                 {"accessIssuedAtMs", s.accessIssuedAtMs}, {"renewedAtMs", s.renewedAtMs},
                                                 {"revokedAtMs", s.revokedAtMs}};
    for (auto it = m_transferReplies.begin(); it != m_transferReplies.end(); ++it)
        out["transfer/" + ss(it.key())] = responseJson(it.value());
    for (auto it = m_custodyReplies.begin(); it != m_custodyReplies.end(); ++it)
        out["custody/" + ss(it.key())] = responseJson(it.value());
    auto requestJson = [](const Request &r) {
        return Json{{"requestId", ss(r.requestId)}, {"accountId", ss(r.accountId)}, {"origin", ss(r.origin)}, {"status", ss(r.status)}};
    };
    for (const auto &r : m_unlockRequests)
        out["unlock/" + ss(r.requestId)] = requestJson(r);
    for (const auto &r : m_trustRequests)
        out["trustRequest/" + ss(r.requestId)] = requestJson(r);
    for (std::size_t i = 0; i < m_trustCodes.size(); ++i)
        out["trustCode/" + std::to_string(i)] = m_trustCodes[i];
    for (std::size_t i = 0; i < m_qrApprovals.size(); ++i)
        out["qrApproval/" + std::to_string(i)] = m_qrApprovals[i];
    for (const QString &id : m_revokedWebsiteSessions)
        out["revokedWebsite/" + ss(id)] = true;
    out["counters"] = Json{{"counter", m_counter}, {"transfers", m_transfersBooked}, {"custody", m_custodyBooked}};
    return out;
}

void FakeSyncRelay::restoreState(const Json &entries)
{
    m_accounts.clear();
    m_reservations.clear();
    m_sessions.clear();
    m_transferReplies.clear();
    m_custodyReplies.clear();
    m_unlockRequests.clear();
    m_trustRequests.clear();
    m_trustCodes.clear();
    m_qrApprovals.clear();
    m_revokedWebsiteSessions.clear();
    auto requestFrom = [](const Json &v) {
        return Request{text(v, "requestId"), text(v, "accountId"), text(v, "origin"), text(v, "status")};
    };
    // Numbered entries come back in their order (names sort as text: 10 before 2).
    std::map<std::size_t, Json> trustCodes, qrApprovals;
    for (const auto &[name, value] : entries.items()) {
        const QString key = qs(name);
        const QString rest = key.mid(key.indexOf(QLatin1Char('/')) + 1);
        if (key.startsWith(QLatin1String("account/"))) {
            m_accounts.push_back({text(value, "accountId"), text(value, "name"), value.at("record"), text(value, "totpSecretBase32"),
                                  text(value, "authMode")});
        } else if (key.startsWith(QLatin1String("reservation/"))) {
            m_reservations.insert(rest, qs(value.get<std::string>()));
        } else if (key.startsWith(QLatin1String("session/"))) {
            Session s;
            s.sessionId = text(value, "sessionId");
            s.accountKey = text(value, "accountKey");
            s.deviceId = text(value, "deviceId");
            s.accessToken = text(value, "accessToken");
            s.refreshToken = text(value, "refreshToken");
            s.epoch = value.at("epoch").get<qint64>();
            s.revoked = truth(value, "revoked");
            s.accessExpired = truth(value, "accessExpired");
            // Sessions kept before they had times start their clocks now.
            const qint64 now = Platform::clock().nowUtcMs();
            s.accessIssuedAtMs = value.value("accessIssuedAtMs", now);
            s.renewedAtMs = value.value("renewedAtMs", now);
            s.revokedAtMs = value.value("revokedAtMs", s.revoked ? now : qint64(0));
            m_sessions.push_back(s);
        } else if (key.startsWith(QLatin1String("transfer/"))) {
            m_transferReplies.insert(rest, responseFrom(value));
        } else if (key.startsWith(QLatin1String("custody/"))) {
            m_custodyReplies.insert(rest, responseFrom(value));
        } else if (key.startsWith(QLatin1String("unlock/"))) {
            m_unlockRequests.push_back(requestFrom(value));
        } else if (key.startsWith(QLatin1String("trustRequest/"))) {
            m_trustRequests.push_back(requestFrom(value));
        } else if (key.startsWith(QLatin1String("trustCode/"))) {
            trustCodes[rest.toULongLong()] = value;
        } else if (key.startsWith(QLatin1String("qrApproval/"))) {
            qrApprovals[rest.toULongLong()] = value;
        } else if (key.startsWith(QLatin1String("revokedWebsite/"))) {
            m_revokedWebsiteSessions.insert(rest);
        } else if (key == QLatin1String("counters")) {
            m_counter = value.at("counter").get<int>();
            m_transfersBooked = value.at("transfers").get<int>();
            m_custodyBooked = value.at("custody").get<int>();
        }
    }
    for (const auto &[n, v] : trustCodes)
        m_trustCodes.push_back(v);
    for (const auto &[n, v] : qrApprovals)
        m_qrApprovals.push_back(v);
}

} // namespace zarn::test
