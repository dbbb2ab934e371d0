#pragma once

#include "records/demo_time.h"
#include "records/record_json.h"

#include <QList>
#include <QString>

namespace zarn {

// One local activity; immutable once made.
struct DemoActivity {
    DemoTime time;
    QString kind;
    QString coin;
    QString network;
    QString details;
    QString status;
    double quantity = 0;
    double fee = 0;
    // A chain send's own references, kept beside the shown text so that settling never
    // reads them back out of it: the chain's transfer id once known, the local reference
    // of what was submitted, the recipient. Empty for every other record.
    QString txId;
    QString reference;
    QString recipient;

    friend bool operator==(const DemoActivity &, const DemoActivity &) = default;
};

// One address-book entry.
struct DemoContact {
    QString name;
    QString network;
    QString address;

    friend bool operator==(const DemoContact &, const DemoContact &) = default;
};

struct DemoRecordLists {
    QList<DemoActivity> activities; // newest first
    QList<DemoContact> contacts;
};

// The JSON objects the store, the backup file, the relay push and the history share.
// Writers keep the key order; quantities stay reals (5 is written 5.0). Readers need
// every key with its type and throw RecordFormatError otherwise; a chain send's
// "txId", "reference" and "recipient" are written only when set (records written
// before they existed read as they were).
namespace demo_record_json {

using Json = record_json::Json;

Json activityToJson(const DemoActivity &activity);
DemoActivity activityFromJson(const Json &value);
Json contactToJson(const DemoContact &contact);
DemoContact contactFromJson(const Json &value);

Json activitiesToJson(const QList<DemoActivity> &activities);
Json contactsToJson(const QList<DemoContact> &contacts);
QList<DemoActivity> activitiesFromJson(const Json &list);
QList<DemoContact> contactsFromJson(const Json &list);

} // namespace demo_record_json

} // namespace zarn
