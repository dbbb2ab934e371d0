#pragma once

#include "records/demo_records.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class EncryptedDemoStore;

using ZarnHomeActivity = DemoActivity;
using ZarnHomeContact = DemoContact;

// The relay's form of an activity: the time in UTC, then the texts, then the numbers.
nlohmann::ordered_json activityPushJson(const DemoActivity &activity);
// "KIND · 1.5000 ZARN (details)"; the kind upper-cased by the language-neutral rules.
QString activitySummaryLine(const DemoActivity &activity);

struct ZarnHomeRecords {
    std::vector<ZarnHomeActivity> activities;
    std::vector<ZarnHomeContact> contacts;
};

// A records error with the name of its kind, shown after "Hata türü: ".
class ZarnHomeRecordsError : public std::runtime_error {
public:
    ZarnHomeRecordsError(QString kind, const std::string &message) : std::runtime_error(message), m_kind(std::move(kind)) {}
    const QString &kind() const { return m_kind; }

private:
    QString m_kind;
};

// What the home needs of the local records: a load of both lists and a queued save of
// them. A failed load must leave what is stored untouched.
class ZarnHomeRecordsStore {
public:
    virtual ~ZarnHomeRecordsStore() = default;
    virtual QCoro::Task<ZarnHomeRecords> load() = 0;
    virtual QCoro::Task<void> save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts) = 0;
};

// The encrypted records store, one per home.
class ZarnHomeEncryptedRecordsStore final : public ZarnHomeRecordsStore {
public:
    explicit ZarnHomeEncryptedRecordsStore(std::shared_ptr<EncryptedDemoStore> store = {});
    QCoro::Task<ZarnHomeRecords> load() override;
    QCoro::Task<void> save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts) override;

private:
    std::shared_ptr<EncryptedDemoStore> m_store;
};

// The type name of an error for the error view.
QString zarnRecordsErrorKind(const std::exception &error);

} // namespace zarn
