/*
 * Converts activities and contacts to JSON and back for the backup. Writers and readers use the
 * same literal key names, so a renamed key makes stored backups unreadable. Readers check each
 * field through small helpers and throw at the first bad one, so a single bad entry refuses its
 * whole list rather than being dropped.
 */
#include "records/demo_records.h"

#include "records/record_errors.h"

#include <cmath>
#include <utility>

namespace zarn::demo_record_json {
namespace {

using record_json::fromUtf8;
using record_json::utf8;

// The reference points into the object and is valid only while that object lives. A missing fee
// reads "Activity field missing: fee".
const Json &member(const Json &object, const char *key, const char *what)
{
    auto it = object.find(key);
    if (it == object.end())
        throw RecordFormatError(QStringLiteral("%1 field missing: %2").arg(QLatin1String(what), QLatin1String(key)));
    return *it;
}

// A key that is present but null fails as "not a string", not as missing.
QString text(const Json &object, const char *key, const char *what)
{
    const Json &v = member(object, key, what);
    if (!v.is_string())
        throw RecordFormatError(QStringLiteral("%1 field is not a string: %2").arg(QLatin1String(what), QLatin1String(key)));
    return fromUtf8(v.get_ref<const std::string &>());
}

// Whole numbers are accepted too, so a stored 5 reads as 5.0.
double number(const Json &object, const char *key)
{
    const Json &v = member(object, key, "Activity");
    if (!v.is_number())
        throw RecordFormatError(QStringLiteral("Activity field is not a number: %1").arg(QLatin1String(key)));
    return v.get<double>();
}

double finite(double value, const char *key)
{
    // A JSON writer turns NaN into null, which no reader takes back: refuse it here,
    // before anything is written.
    if (!std::isfinite(value))
        throw RecordFormatError(QStringLiteral("Activity field is not a finite number: %1").arg(QLatin1String(key)));
    return value;
}

} // namespace

// The first eight fields are written even when empty, because the reader demands them.
Json activityToJson(const DemoActivity &a)
{
    Json o = Json::object();
    o["time"] = utf8(a.time.toIsoString());
    o["kind"] = utf8(a.kind);
    o["coin"] = utf8(a.coin);
    o["network"] = utf8(a.network);
    o["details"] = utf8(a.details);
    o["status"] = utf8(a.status);
    o["quantity"] = finite(a.quantity, "quantity");
    o["fee"] = finite(a.fee, "fee");
    // Empty optional texts are left out, and the reader leaves a missing one empty, so the record
    // comes back the same.
    if (!a.txId.isEmpty())
        o["txId"] = utf8(a.txId);
    if (!a.reference.isEmpty())
        o["reference"] = utf8(a.reference);
    if (!a.recipient.isEmpty())
        o["recipient"] = utf8(a.recipient);
    return o;
}

DemoActivity activityFromJson(const Json &value)
{
    if (!value.is_object())
        throw RecordFormatError(QStringLiteral("Activity is not an object"));
    DemoActivity a;
    a.time = DemoTime::parseIso(text(value, "time", "Activity"));
    a.kind = text(value, "kind", "Activity");
    a.coin = text(value, "coin", "Activity");
    a.network = text(value, "network", "Activity");
    a.details = text(value, "details", "Activity");
    a.status = text(value, "status", "Activity");
    a.quantity = number(value, "quantity");
    a.fee = number(value, "fee");
    // Each key is paired with the field it fills. An absent key is fine, but one that is present
    // must hold a string.
    for (auto [key, field] : {std::pair{"txId", &a.txId}, std::pair{"reference", &a.reference}, std::pair{"recipient", &a.recipient}})
        if (value.contains(key))
            *field = text(value, key, "Activity");
    return a;
}

Json contactToJson(const DemoContact &c)
{
    Json o = Json::object();
    o["name"] = utf8(c.name);
    o["network"] = utf8(c.network);
    o["address"] = utf8(c.address);
    return o;
}

DemoContact contactFromJson(const Json &value)
{
    if (!value.is_object())
        throw RecordFormatError(QStringLiteral("Contact is not an object"));
    // The values must follow the member order of DemoContact. All three are strings, so a swap
    // would compile unnoticed.
    return {text(value, "name", "Contact"), text(value, "network", "Contact"), text(value, "address", "Contact")};
}

Json activitiesToJson(const QList<DemoActivity> &activities)
{
    // Starts as an array so that an empty list is written as [] and not null, which a restore
    // would refuse.
    Json list = Json::array();
    for (const DemoActivity &a : activities)
        list.push_back(activityToJson(a));
    return list;
}

Json contactsToJson(const QList<DemoContact> &contacts)
{
    Json list = Json::array();
    for (const DemoContact &c : contacts)
        list.push_back(contactToJson(c));
    return list;
}

// Expects the caller to have checked that the value is an array, as the backup reader does. Order
// and duplicates are kept.
QList<DemoActivity> activitiesFromJson(const Json &list)
{
    QList<DemoActivity> out;
    out.reserve(qsizetype(list.size()));
    for (const Json &v : list)
        out.push_back(activityFromJson(v));
    return out;
}

QList<DemoContact> contactsFromJson(const Json &list)
{
    QList<DemoContact> out;
    out.reserve(qsizetype(list.size()));
    for (const Json &v : list)
        out.push_back(contactFromJson(v));
    return out;
}

} // namespace zarn::demo_record_json
