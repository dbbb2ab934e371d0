/*
 * Converts the relay's account record between JSON and its C++ form, and gathers the account's
 * usable addresses. Reading is strict for the single text fields and the time, where a wrong type
 * throws, and lenient for maps and lists, where unusable entries are left out and the rest is
 * kept. Writing omits a few empty address fields, which reading takes as empty again. The address
 * list draws on several fields of the record and applies its own trimming, validity test and
 * duplicate check.
 */
#include "accounts/relay/cross_device_account_record.h"

#include "accounts/relay/relay_json.h"
#include "wallet/keys/address_engine.h"

#include <QSet>

#include <cmath>
#include <optional>

namespace zarn {

using Json = ZarnCrossDeviceAccountRecord::Json;

namespace {

using relay_json::qs;
using relay_json::ss;
using relay_json::textArray;
using relay_json::textObject;

// A missing or null field reads as an empty string, so callers cannot tell these apart from "".
// Unlike asText, nothing is converted: a number here throws.
QString textField(const Json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw ZarnRelayTypeError(std::string("account field ") + key + " is not text");
    return qs(it->get<std::string>());
}

// A value "converted to text": texts as they are, numbers and truth values in their
// JSON form; null counts as absent.
std::optional<QString> asText(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_string())
        return qs(v.get<std::string>());
    // Objects and arrays come out as their JSON text too, so a nested {"a":1} becomes that literal
    // string rather than being dropped.
    return qs(v.dump());
}

// The member under key when it is of the kind asked for (an object or an array); an
// absent member or one of another kind reads as empty.
const Json *member(const Json &o, const char *key, Json::value_t kind)
{
    const auto it = o.find(key);
    // The pointer refers into o and is valid only while o lives unchanged.
    return it == o.end() || it->type() != kind ? nullptr : &*it;
}

// A value as trimmed text; null and blank values are left out.
std::optional<QString> trimmedText(const Json &v)
{
    const auto text = asText(v);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Values are trimmed but keys are taken as they are. An entry {"X": 5} gives "5", while null or "
// " leaves no entry for its key.
QMap<QString, QString> textMap(const Json &o, const char *key)
{
    QMap<QString, QString> out;
    if (const Json *m = member(o, key, Json::value_t::object))
        for (const auto &[k, v] : m->items())
            if (const auto text = trimmedText(v))
                out.insert(qs(k), *text);
    return out;
}

// Keeps the order and any duplicates of the array; allCanonicalZarnAddresses removes duplicates
// later.
QStringList textList(const Json &o, const char *key)
{
    QStringList out;
    if (const Json *m = member(o, key, Json::value_t::array))
        for (const auto &v : *m)
            if (const auto text = trimmedText(v))
                out << *text;
    return out;
}

// Accepts amounts as JSON numbers or as numeric text. An unreadable amount leaves its symbol out
// instead of storing 0, so a caller can tell unknown from empty.
QMap<QString, double> amountMap(const Json &o, const char *key)
{
    QMap<QString, double> out;
    const Json *m = member(o, key, Json::value_t::object);
    if (!m)
        return out;
    for (const auto &[k, v] : m->items()) {
        if (v.is_number()) {
            out.insert(qs(k), v.get<double>());
        } else if (v.is_string()) {
            bool ok = false;
            const double d = qs(v.get<std::string>()).trimmed().toDouble(&ok);
            if (ok && std::isfinite(d))
                out.insert(qs(k), d);
        }
    }
    return out;
}

// Elements that are not objects are skipped; the others are copied whole, without looking at their
// members.
std::vector<Json> objectList(const Json &o, const char *key)
{
    std::vector<Json> out;
    if (const Json *m = member(o, key, Json::value_t::array))
        for (const auto &v : *m)
            if (v.is_object())
                out.push_back(v);
    return out;
}

} // namespace

ZarnCrossDeviceAccountRecord ZarnCrossDeviceAccountRecord::fromJson(const nlohmann::json &object)
{
    // The explicit conversion selects the ordered overload; passing object on unchanged would call
    // this same function again.
    return fromJson(Json(object));
}

// A throw at any field abandons the whole record, so callers never see one that is partly filled.
ZarnCrossDeviceAccountRecord ZarnCrossDeviceAccountRecord::fromJson(const Json &o)
{
    if (!o.is_object())
        throw ZarnRelayTypeError("account record is not an object");
    ZarnCrossDeviceAccountRecord r;
    r.accountId = textField(o, "accountId");
    r.username = textField(o, "username");
    r.passwordSaltB64 = textField(o, "passwordSaltB64");
    r.passwordVerifierB64 = textField(o, "passwordVerifierB64");
    r.encryptedTotpBlobJson = textField(o, "encryptedTotpBlobJson");
    r.publicZarnAddress = textField(o, "publicZarnAddress");
    r.zarnAddress = textField(o, "zarnAddress");
    r.walletAddresses = textMap(o, "walletAddresses");
    r.legacyAddresses = textList(o, "legacyAddresses");
    r.balances = amountMap(o, "balances");
    r.lockedBalances = amountMap(o, "lockedBalances");
    r.vaultBalances = amountMap(o, "vaultBalances");
    r.vaultHistory = objectList(o, "vaultHistory");
    r.openOrders = objectList(o, "openOrders");
    r.pendingTransactions = objectList(o, "pendingTransactions");
    r.activities = objectList(o, "activities");
    // Settings of another type are ignored, which leaves the default empty object in place.
    if (const auto it = o.find("settings"); it != o.end() && it->is_object())
        r.settings = *it;
    if (const auto it = o.find("updatedAtEpochSec"); it != o.end() && !it->is_null()) {
        // Absent or null leaves the time at 0. The number must be written as an integer:
        // 1700000000 is accepted, while 1700000000.0 and "1700000000" throw.
        if (!it->is_number_integer())
            throw ZarnRelayTypeError("account field updatedAtEpochSec is not an integer");
        r.updatedAtEpochSec = it->get<qint64>();
    }
    return r;
}

// Starts from an object so that an empty map is written as {} and not null. Amounts go out as
// numbers even if they arrived as text. A NaN or infinite amount would be dumped as null, which
// amountMap skips on reading.
Json ZarnCrossDeviceAccountRecord::balancesToJson(const QMap<QString, double> &balances)
{
    Json out = Json::object();
    for (auto it = balances.constBegin(); it != balances.constEnd(); ++it)
        out[ss(it.key())] = it.value();
    return out;
}

Json ZarnCrossDeviceAccountRecord::objectsToJson(const std::vector<Json> &objects)
{
    // Starts from an array so that an empty list is written as [] and not null.
    Json out = Json::array();
    for (const auto &o : objects)
        out.push_back(o);
    return out;
}

Json ZarnCrossDeviceAccountRecord::toJson() const
{
    Json o = Json::object();
    o["accountId"] = ss(accountId);
    o["username"] = ss(username);
    o["passwordSaltB64"] = ss(passwordSaltB64);
    o["passwordVerifierB64"] = ss(passwordVerifierB64);
    o["encryptedTotpBlobJson"] = ss(encryptedTotpBlobJson);
    o["publicZarnAddress"] = ss(publicZarnAddress);
    // These three address fields are left out when empty. The balances and lists below are written
    // even when empty.
    if (!zarnAddress.isEmpty())
        o["zarnAddress"] = ss(zarnAddress);
    if (!walletAddresses.isEmpty())
        o["walletAddresses"] = textObject(walletAddresses);
    if (!legacyAddresses.isEmpty())
        o["legacyAddresses"] = textArray(legacyAddresses);
    o["balances"] = balancesToJson(balances);
    o["lockedBalances"] = balancesToJson(lockedBalances);
    o["vaultBalances"] = balancesToJson(vaultBalances);
    o["vaultHistory"] = objectsToJson(vaultHistory);
    o["openOrders"] = objectsToJson(openOrders);
    o["pendingTransactions"] = objectsToJson(pendingTransactions);
    o["activities"] = objectsToJson(activities);
    // The member is public and can hold any JSON value, so anything but an object is replaced by
    // {}, as fromJson does.
    o["settings"] = settings.is_object() ? settings : Json::object();
    o["updatedAtEpochSec"] = updatedAtEpochSec;
    return o;
}

QStringList ZarnCrossDeviceAccountRecord::allCanonicalZarnAddresses() const
{
    const QString zero = QStringLiteral("zarn1") + QString(40, QLatin1Char('0'));
    // The order sets the priority of the result. A missing "ZARN" entry yields an empty string,
    // which the loop skips.
    QStringList candidates{zarnAddress, walletAddresses.value(QStringLiteral("ZARN")), publicZarnAddress};
    candidates << legacyAddresses;
    QStringList out;
    QSet<QString> seen;
    for (const QString &c : candidates) {
        // Needed because textField does not trim, unlike the map and list readers.
        const QString t = c.trimmed();
        // The zero address, "zarn1" followed by 40 zeros, is excluded by its own test, so its
        // absence does not depend on the validity check.
        if (t.isEmpty() || t.toLower() == zero || !ZarnAddressEngine::isValidCanonicalAddress(t))
            continue;
        if (seen.contains(t.toLower()))
            continue;
        // Duplicates are found without regard to case, but the first spelling is returned. If
        // publicZarnAddress repeats zarnAddress in other letter case, only the zarnAddress form
        // appears.
        seen.insert(t.toLower());
        out << t;
    }
    return out;
}

} // namespace zarn
