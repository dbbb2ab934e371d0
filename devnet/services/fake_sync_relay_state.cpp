/*
 * Turns the relay's holdings into named JSON entries and back. persistentState() writes the full
 * set, while takeChanges() writes the names collected in m_dirty, with null for what is gone;
 * applyChanges() reads either form, and restoreState() does the same after emptying the lists. A
 * name is a kind, a slash and a key, as in "session/sess_7"; "counters" stands alone.
 * checkEntry(), entry(), persistentState() and applyChanges() must agree on kinds and fields, so a
 * new one has to be added to them together.
 */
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

// Status and body are what a kept reply consists of; responseFrom() supplies the content type, so
// a reply stored here comes back as application/json.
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

// An absent key passes when it is not required, but a present one must be a whole number from 0
// up: a missing "revokedAtMs" passes, -1 does not.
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
    // At most 18 digits, which fit in 64 bits, so the later toULongLong() cannot overflow. Signs,
    // spaces and an empty text fail.
    return !text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Tests the shapes applyChanges() relies on, where at() and get() would throw. A null fails for
// each known kind, so the removals that takeChanges() reports do not pass as entries.
std::optional<QString> FakeSyncRelay::checkEntry(const std::string &name, const Json &v)
{
    // Splits at the first slash, so a key may contain further ones. With no slash, kind is the
    // whole name and rest is empty, which is how "counters" gets through to the last test.
    const std::size_t slash = name.find('/');
    const std::string kind = name.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    bool ok = false;
    // The id inside must equal the one in the name, because applyChanges() searches by the name
    // but stores the id from the value; if they differed, a later change would miss the account.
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

// The field names are a storage format: checkEntry() requires them and applyChanges() reads them
// back. The record goes in whole.
Json FakeSyncRelay::accountEntry(const Account &a)
{
    return Json{{"accountId", ss(a.accountId)}, {"name", ss(a.name)}, {"record", a.record}, {"totpSecretBase32", ss(a.totpSecretBase32)},
                {"authMode", ss(a.authMode)}};
}

// Both tokens and the three UTC stamps are kept, so a device's tokens still work after a restart
// and go on ageing from when they were issued.
Json FakeSyncRelay::sessionEntry(const Session &s)
{
    return Json{{"sessionId", ss(s.sessionId)}, {"accountKey", ss(s.accountKey)}, {"deviceId", ss(s.deviceId)},
                {"accessToken", ss(s.accessToken)}, {"refreshToken", ss(s.refreshToken)},
                {"epoch", s.epoch}, {"revoked", s.revoked}, {"accessExpired", s.accessExpired},
                {"accessIssuedAtMs", s.accessIssuedAtMs}, {"renewedAtMs", s.renewedAtMs}, {"revokedAtMs", s.revokedAtMs}};
}

namespace {

Json requestEntry(const FakeSyncRelay::Request &r)
{
    return Json{{"requestId", ss(r.requestId)}, {"accountId", ss(r.accountId)}, {"origin", ss(r.origin)}, {"status", ss(r.status)}};
}

} // namespace

Json FakeSyncRelay::countersEntry() const
{
    return Json{{"counter", m_counter}, {"transfers", m_transfersBooked}, {"custody", m_custodyBooked}};
}

// Looks up one name as things stand now; no value means nothing is held under it. For a held item
// it must give the same JSON as persistentState(), or changes and full state would disagree.
std::optional<Json> FakeSyncRelay::entry(const std::string &name) const
{
    const std::size_t slash = name.find('/');
    const std::string kind = name.substr(0, slash);
    const QString rest = slash == std::string::npos ? QString() : qs(name.substr(slash + 1));
    auto *self = const_cast<FakeSyncRelay *>(this);
    if (kind == "account") {
        if (const Account *a = self->findById(rest))
            return accountEntry(*a);
    } else if (kind == "reservation") {
        if (m_reservations.contains(rest))
            return Json(ss(m_reservations.value(rest)));
    } else if (kind == "session") {
        if (const Session *s = self->findSession(rest))
            return sessionEntry(*s);
    } else if (kind == "transfer" || kind == "custody") {
        const auto &replies = kind == "transfer" ? m_transferReplies : m_custodyReplies;
        if (replies.contains(rest))
            return responseJson(replies.value(rest));
    } else if (kind == "unlock" || kind == "trustRequest") {
        for (const Request &r : kind == "unlock" ? m_unlockRequests : m_trustRequests)
            if (r.requestId == rest)
                return requestEntry(r);
    } else if (kind == "trustCode" || kind == "qrApproval") {
        const auto &list = kind == "trustCode" ? m_trustCodes : m_qrApprovals;
        // A null in the list is a gap left by place() and counts as gone.
        const std::size_t i = rest.toULongLong();
        if (i < list.size() && !list[i].is_null())
            return list[i];
    } else if (kind == "revokedWebsite") {
        if (m_revokedWebsiteSessions.contains(rest))
            return Json(true);
    } else if (name == "counters") {
        return countersEntry();
    }
    return std::nullopt;
}

Json FakeSyncRelay::persistentState() const
{
    Json out = Json::object();
    for (const auto &a : m_accounts)
        out["account/" + ss(a.accountId)] = accountEntry(a);
    for (auto it = m_reservations.begin(); it != m_reservations.end(); ++it)
        out["reservation/" + ss(it.key())] = ss(it.value());
    for (const auto &s : m_sessions)
        out["session/" + ss(s.sessionId)] = sessionEntry(s);
    for (auto it = m_transferReplies.begin(); it != m_transferReplies.end(); ++it)
        out["transfer/" + ss(it.key())] = responseJson(it.value());
    for (auto it = m_custodyReplies.begin(); it != m_custodyReplies.end(); ++it)
        out["custody/" + ss(it.key())] = responseJson(it.value());
    for (const auto &r : m_unlockRequests)
        out["unlock/" + ss(r.requestId)] = requestEntry(r);
    for (const auto &r : m_trustRequests)
        out["trustRequest/" + ss(r.requestId)] = requestEntry(r);
    // The position is the name, so items of these two lists must not shift while stored entries
    // refer to them.
    for (std::size_t i = 0; i < m_trustCodes.size(); ++i)
        out["trustCode/" + std::to_string(i)] = m_trustCodes[i];
    for (std::size_t i = 0; i < m_qrApprovals.size(); ++i)
        out["qrApproval/" + std::to_string(i)] = m_qrApprovals[i];
    for (const QString &id : m_revokedWebsiteSessions)
        out["revokedWebsite/" + ss(id)] = true;
    out["counters"] = countersEntry();
    return out;
}

// Several touches of one name give one entry with its latest value. A session revoked by
// establish() and then pruned comes out as {"session/sess_3": null}, and applying that where it is
// already absent does nothing.
Json FakeSyncRelay::takeChanges()
{
    Json puts = Json::object();
    for (const std::string &name : m_dirty) {
        const std::optional<Json> value = entry(name);
        puts[name] = value ? *value : Json();
    }
    m_dirty.clear();
    return puts;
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
    applyChanges(entries);
    // The state now equals what was handed in, so marks from before would report changes that did
    // not happen. applyChanges() itself sets no marks.
    m_dirty.clear();
}

// Replaces a known item in place, so list order stays, and appends a new one. Nothing is rolled
// back if an entry throws halfway, so shapes should be checked first. Names of an unknown kind are
// passed over.
void FakeSyncRelay::applyChanges(const Json &puts)
{
    // Fills the first four members in their declared order; reordering them in Request would
    // silently swap strings here.
    auto requestFrom = [](const Json &v) {
        return Request{text(v, "requestId"), text(v, "accountId"), text(v, "origin"), text(v, "status")};
    };
    auto upsertRequest = [&](std::vector<Request> &list, const QString &id, const Json &value) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const Request &r) { return r.requestId == id; });
        if (value.is_null()) {
            if (it != list.end())
                list.erase(it);
        } else if (it != list.end()) {
            *it = requestFrom(value);
        } else {
            list.push_back(requestFrom(value));
        }
    };
    // Numbered entries go in by number (names sort as text: 10 before 2).
    std::map<std::size_t, Json> trustCodes, qrApprovals;
    for (const auto &[name, value] : puts.items()) {
        const QString key = qs(name);
        const QString rest = key.mid(key.indexOf(QLatin1Char('/')) + 1);
        if (key.startsWith(QLatin1String("account/"))) {
            const auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.accountId == rest; });
            // Handled before the fields are read, because at() on a null throws.
            if (value.is_null()) {
                if (it != m_accounts.end())
                    m_accounts.erase(it);
                continue;
            }
            Account a{text(value, "accountId"), text(value, "name"), value.at("record"), text(value, "totpSecretBase32"), text(value, "authMode")};
            if (it != m_accounts.end())
                *it = std::move(a);
            else
                m_accounts.push_back(std::move(a));
        } else if (key.startsWith(QLatin1String("reservation/"))) {
            if (value.is_null())
                m_reservations.remove(rest);
            else
                m_reservations.insert(rest, qs(value.get<std::string>()));
        } else if (key.startsWith(QLatin1String("session/"))) {
            const auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session &s) { return s.sessionId == rest; });
            if (value.is_null()) {
                if (it != m_sessions.end())
                    m_sessions.erase(it);
                continue;
            }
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
            // value() falls back when the key is absent, which checkEntry() allows. A live session
            // without stamps thus gets a full idle lifetime from now and revokedAtMs 0, a revoked
            // one is kept for a day from now.
            s.accessIssuedAtMs = value.value("accessIssuedAtMs", now);
            s.renewedAtMs = value.value("renewedAtMs", now);
            s.revokedAtMs = value.value("revokedAtMs", s.revoked ? now : qint64(0));
            if (it != m_sessions.end())
                *it = s;
            else
                m_sessions.push_back(s);
        } else if (key.startsWith(QLatin1String("transfer/")) || key.startsWith(QLatin1String("custody/"))) {
            auto &replies = key.startsWith(QLatin1String("transfer/")) ? m_transferReplies : m_custodyReplies;
            if (value.is_null())
                replies.remove(rest);
            else
                replies.insert(rest, responseFrom(value));
        } else if (key.startsWith(QLatin1String("unlock/"))) {
            upsertRequest(m_unlockRequests, rest, value);
        } else if (key.startsWith(QLatin1String("trustRequest/"))) {
            upsertRequest(m_trustRequests, rest, value);
        } else if (key.startsWith(QLatin1String("trustCode/"))) {
            trustCodes[rest.toULongLong()] = value;
        } else if (key.startsWith(QLatin1String("qrApproval/"))) {
            qrApprovals[rest.toULongLong()] = value;
        } else if (key.startsWith(QLatin1String("revokedWebsite/"))) {
            if (value.is_null())
                m_revokedWebsiteSessions.remove(rest);
            else
                m_revokedWebsiteSessions.insert(rest);
        } else if (key == QLatin1String("counters") && !value.is_null()) {
            // Read as int, which is why checkEntry() demands values below 2^31; 2147483647 still
            // fits. A null for the counters leaves them as they are.
            m_counter = value.at("counter").get<int>();
            m_transfersBooked = value.at("transfers").get<int>();
            m_custodyBooked = value.at("custody").get<int>();
        }
    }
    // Writes by number, growing the list with nulls where there is a gap. With two items and {3:
    // v} the list gets size 4, with null at 2 and v at 3. A null in the middle stays, so later
    // items keep their numbers.
    auto place = [](std::vector<Json> &list, const std::map<std::size_t, Json> &numbered) {
        for (const auto &[n, v] : numbered) {
            if (n >= list.size())
                list.resize(n + 1);
            list[n] = v;
        }
        // Takes back appended items without leaving empty slots: after a following {3: null},
        // slots 3 and 2 both go and the size is 2 again. A null for a number past the end grows
        // the list and is trimmed here likewise.
        while (!list.empty() && list.back().is_null())
            list.pop_back();
    };
    place(m_trustCodes, trustCodes);
    place(m_qrApprovals, qrApprovals);
}

} // namespace zarn::test
