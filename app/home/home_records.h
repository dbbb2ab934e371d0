#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// One local activity as the home keeps it (newest first in its list).
struct ZarnHomeActivity {
    QDateTime time; // local time when recorded
    QString kind;
    QString coin;
    QString network;
    QString details;
    QString status;
    double quantity = 0;
    double fee = 0;

    bool operator==(const ZarnHomeActivity &) const = default;

    // The relay's form: the time in UTC, then the texts, then the numbers.
    nlohmann::ordered_json toPushJson() const;
    // "KIND · 1.5000 ZARN (details)"; the kind upper-cased by the language-neutral rules.
    QString summaryLine() const;
};

// One address book entry.
struct ZarnHomeContact {
    QString name;
    QString network;
    QString address;

    bool operator==(const ZarnHomeContact &) const = default;
};

struct ZarnHomeRecords {
    std::vector<ZarnHomeActivity> activities;
    std::vector<ZarnHomeContact> contacts;
};

// A records store error with the name of its kind, shown after "Hata türü: ".
class ZarnHomeRecordsError : public std::runtime_error {
public:
    ZarnHomeRecordsError(QString kind, const std::string &message) : std::runtime_error(message), m_kind(std::move(kind)) {}
    const QString &kind() const { return m_kind; }

private:
    QString m_kind;
};

// What the home needs of the encrypted local records: a load of both lists and a
// queued save of them. A failed load must leave what is stored untouched.
class ZarnHomeRecordsStore {
public:
    virtual ~ZarnHomeRecordsStore() = default;
    virtual QCoro::Task<ZarnHomeRecords> load() = 0;
    virtual QCoro::Task<void> save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts) = 0;
};

// Keeps the lists in memory for the life of the process; stands in until the
// encrypted store is wired in.
class ZarnHomeMemoryRecordsStore final : public ZarnHomeRecordsStore {
public:
    QCoro::Task<ZarnHomeRecords> load() override;
    QCoro::Task<void> save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts) override;
};

// The type name of an error for the error view.
QString zarnRecordsErrorKind(const std::exception &error);

} // namespace zarn
